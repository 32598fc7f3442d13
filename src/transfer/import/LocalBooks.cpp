#include "transfer/import/LocalBooks.h"

#include "foundation/db/BookTB.h"
#include "foundation/paths/AppPaths.h"
#include "foundation/util/FileHelper.h"
#include "foundation/util/Utils.h"
#include "platform/core/FileCopy.h"
#include "platform/device/Device.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Image.h"
#include "reading/epub/EpubBook.h"
#include "reading/local/LocalCovers.h"
#include "reading/txt/TxtFile.h"
#include "reading/umd/UmdFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <system_error>

namespace pw {

namespace fs = std::filesystem;

namespace {

std::string lowerText(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The UMD book's title, author and cover; a refusal's word otherwise.
struct UmdDetails {
    std::string title, author;
    std::optional<core::Bytes> cover;
};
std::optional<UmdDetails> readUmd(const std::string& path, std::string* word) {
    try {
        UmdFile umd;
        umd.loadUmdFile(path);
        // What the shelf's opening refuses, and nothing else: a book taken
        // always opens.
        if (const auto why = umd.unreadable()) {
            switch (*why) {
            case UmdFile::Unreadable::NotUmd:
                *word = "不是有效的 UMD格式";
                break;
            case UmdFile::Unreadable::NotText: // a book of pictures
                *word = "仅支持纯文本的 UMD格式";
                break;
            case UmdFile::Unreadable::Damaged:
                *word = "解析 UMD格式 书籍出错";
                break;
            }
            return std::nullopt;
        }
        UmdDetails d{umd.title(), umd.author(), std::nullopt};
        umd.getCoverImageData(d.cover);
        return d;
    } catch (const std::exception&) {
        *word = "解析 UMD格式 书籍出错";
        return std::nullopt;
    }
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const auto size = fs::file_size(a, ec);
    if (ec || fs::file_size(b, ec) != size || ec)
        return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
    }
    return fa.eof() && fb.eof();
}

// The shelf row of a file name, matched as the import screen marks its rows:
// by the name alone, in any letter case; of several rows the last counts.
std::optional<int64_t> shelfRowOf(const std::string& fileName) {
    const auto shelf = BookTB::getAllLocalBooksFilePathAndIds();
    if (!shelf)
        return std::nullopt;
    std::optional<int64_t> found;
    const std::string wanted = lowerText(fileName);
    for (const auto& book : *shelf)
        if (const auto stored = book["file"].asString(); stored && lowerText(getFileName(*stored)) == wanted)
            found = book["bid"].asInt();
    return found;
}

} // namespace

std::string LocalBooks::typeOfFile(std::string_view fileName) {
    const std::string ext = fs::path(std::string(fileName)).extension().string();
    if (ext.size() < 2)
        return {};
    switch (getBookFormatByType(std::string_view(ext).substr(1))) {
    case BookFormatUMD:
        return BookTypeName::UMD;
    case BookFormatTXT:
        return BookTypeName::TXT;
    case BookFormatEPUB:
        return BookTypeName::EPUB;
    default:
        return {};
    }
}

std::optional<int64_t> LocalBooks::addLocalBook(const std::string& filePath, std::string* word) {
    std::string ignored;
    if (!word)
        word = &ignored;
    auto book = checkBook(filePath, word);
    if (!book || !readByWorkers(*book, word))
        return std::nullopt;
    return shelve(*book, word);
}

bool LocalBooks::Arriving::awaitsWorker() const {
    return type == BookTypeName::EPUB || (umdCover && !umdCover->empty());
}

std::optional<LocalBooks::Arriving> LocalBooks::checkBook(const std::string& filePath, std::string* word) {
    std::string ignored;
    if (!word)
        word = &ignored;
    Arriving book;
    book.filePath = filePath;
    book.fileName = getFileName(filePath);
    book.type = typeOfFile(book.fileName);
    book.bookName = getFileNameWithoutExtension(book.fileName);
    switch (getBookFormatByType(book.type)) {
    case BookFormatUMD: {
        auto umd = readUmd(filePath, word);
        if (!umd)
            return std::nullopt;
        book.bookName = umd->title;
        book.author = umd->author;
        // The row names the cover whether or not the book has a picture.
        book.cover = FileHelper::umdCoverPath(filePath).string();
        book.umdCover = std::move(umd->cover);
        break;
    }
    case BookFormatTXT: {
        // The checks the shelf's opening makes, made before the book is on
        // the shelf rather than on every tap after.
        TxtFile txt;
        txt.loadTxtFile(filePath);
        if (txt.totalLength() == 0) {
            *word = kUnreadable;
            return std::nullopt;
        }
        if (!txt.canDecode()) {
            *word = kUndecodable;
            return std::nullopt;
        }
        break;
    }
    case BookFormatEPUB:
        // All of it is read by workers.
        break;
    default:
        *word = kUnsupported;
        return std::nullopt;
    }
    return book;
}

bool LocalBooks::readByWorkers(Arriving& book, std::string* word) {
    std::string ignored;
    if (!word)
        word = &ignored;
    if (book.type == BookTypeName::EPUB) {
        // The package alone: title, author and the cover; no chapter is
        // read here.
        std::string error;
        const auto epub = EpubBook::open(book.filePath, &error);
        if (!epub) {
            *word = error.empty() ? EpubBook::kNotEpub : error;
            return false;
        }
        book.bookName = epub->title();
        book.author = epub->author();
        book.cover = FileHelper::epubCoverPath(book.filePath).string();
        LocalCovers::makeFromBook(*epub, book.cover);
        return true;
    }
    if (book.umdCover && !book.umdCover->empty())
        saveCover(*book.umdCover, book.cover);
    // The picture's bytes are no longer needed: a cover of 8 MB is not kept
    // while the book waits for its row.
    book.umdCover.reset();
    return true;
}

std::optional<int64_t> LocalBooks::shelve(const Arriving& book, std::string* word) {
    int64_t bookId = 0;
    if (BookTB::addLocalBookWithBookName(book.bookName, book.cover, book.fileName, book.type, book.author, &bookId) !=
        0) {
        if (word)
            *word = kAddFailed;
        return std::nullopt;
    }
    return bookId;
}

void LocalBooks::saveCover(const core::Bytes& data, const fs::path& coverPath) {
    LocalCovers::makeFromBytes(data, coverPath);
}

std::optional<LocalBooks::Taken> LocalBooks::takeBookFile(const fs::path& source, std::string* word) {
    std::string ignored;
    if (!word)
        word = &ignored;
    const std::string name = source.filename().string();
    if (typeOfFile(name).empty()) {
        *word = kUnsupported;
        return std::nullopt;
    }
    std::error_code ec;
    if (!fs::is_regular_file(source, ec) || !std::ifstream(source, std::ios::binary)) {
        *word = kUnreadable;
        return std::nullopt;
    }
    const fs::path docs = AppPaths::importFolder();
    fs::create_directories(docs, ec);

    // The names already in Documents, told apart as the shelf tells them: in
    // any letter case. The same bytes under the name (in any case) are this
    // book already; other bytes keep their name, and the book takes the
    // first free one.
    std::set<std::string> taken;
    std::optional<std::string> same;
    for (fs::directory_iterator it(docs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        taken.insert(lowerText(entry));
        if (!same && lowerText(entry) == lowerText(name) && sameBytes(it->path(), source))
            same = entry;
    }
    std::string stored;
    bool copied = false;
    if (same) {
        stored = *same;
        if (const auto row = shelfRowOf(stored))
            return Taken{*row, stored};
    } else {
        stored = name;
        const std::string stem = fs::path(name).stem().string();
        const std::string ext = fs::path(name).extension().string();
        for (int n = 2; taken.count(lowerText(stored)); ++n)
            stored = stem + " (" + std::to_string(n) + ")" + ext;
        // Copied beside under a name no scan lists, then renamed: the
        // import screen never lists half a book.
        // A sparse file's holes stay holes: a book of a gigabyte of NUL bytes
        // the file system never stored takes no gigabyte of the device here.
        const fs::path partial = docs / ("." + stored + ".part");
        if (!core::copyFileKeepingHoles(source, partial))
            ec = std::make_error_code(std::errc::io_error);
        if (!ec)
            fs::rename(partial, docs / stored, ec);
        if (ec) {
            fs::remove(partial, ec);
            *word = kAddFailed;
            return std::nullopt;
        }
        copied = true;
    }
    const auto bookId = addLocalBook((docs / stored).string(), word);
    if (!bookId) {
        if (copied)
            fs::remove(docs / stored, ec);
        return std::nullopt;
    }
    return Taken{*bookId, stored};
}

} // namespace pw
