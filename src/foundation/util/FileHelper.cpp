/*
 * Builds the on-disk paths of covers, cached pictures and the side files of imported books, checks
 * whether such a picture is present and usable, removes files, copies bundle resources and reads
 * one stored chapter from the book database. The path builders only join names onto AppPaths
 * folders. Every existence check goes through isImageAt, and every removal goes through
 * removeIfPresent, which treats an absent entry as success. Nothing is kept between calls.
 */
#include "foundation/util/FileHelper.h"
#include "foundation/paths/AppPaths.h"

#include "foundation/db/BookDB.h"
#include "foundation/util/Utils.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/gfx/OutsidePictures.h"

#include <system_error>

namespace pw {

namespace fs = std::filesystem;

namespace {

// A cover or picture kept from the network is a file of the app's own making
// (its pixels decoded by a confined worker); one of any other making is not
// one the screens may show, and is fetched or made again.
bool isImageAt(const fs::path& path) {
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    return gfx::isOwnPicture(path);
}

bool removeIfPresent(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as present and the
    // link itself is removed.
    if (!fs::exists(fs::symlink_status(path, ec)))
        return true;
    // fs::remove answers false when nothing was removed, and ec catches a failed attempt; either
    // case gives false.
    return fs::remove(path, ec) && !ec;
}

} // namespace

fs::path FileHelper::bookCoverPath(std::int64_t rzBookId) {
    return AppPaths::coverFile(rzBookId);
}

fs::path FileHelper::cacheBookCoverPath(std::int64_t rzBookId) {
    // The cached cover is "<id>.jpg" directly in the store cache, e.g. id 42 gives
    // storeCache()/"42.jpg".
    return AppPaths::storeCache() / (std::to_string(rzBookId) + ".jpg");
}

fs::path FileHelper::cacheImagePath(std::string_view fileName) {
    return AppPaths::storeCache() / std::string(fileName);
}

fs::path FileHelper::umdCoverPath(std::string_view bookFilePath) {
    // Only the book file's name without extension is used, e.g. "/x/Story.umd" gives
    // umdCoverFolder()/"Story.jpg".
    return AppPaths::umdCoverFolder() / (getFileNameWithoutExtension(bookFilePath) + ".jpg");
}

fs::path FileHelper::epubCoverPath(std::string_view bookFilePath) {
    return AppPaths::epubCoverFolder() / (getFileNameWithoutExtension(bookFilePath) + ".jpg");
}

fs::path FileHelper::txtIndexPath(std::string_view bookFilePath) {
    // The index sits beside the book file under its full name plus ".index", e.g. "a/b.txt" gives
    // "a/b.txt.index".
    return fs::path(std::string(bookFilePath) + ".index");
}

bool FileHelper::isBookCoverImageExistByRZBookId(std::int64_t rzBookId) {
    return isImageAt(bookCoverPath(rzBookId));
}

bool FileHelper::isCacheBookCoverImageExistByRZBookId(std::int64_t rzBookId) {
    return isImageAt(cacheBookCoverPath(rzBookId));
}

bool FileHelper::isCacheImageExistByName(std::string_view fileName) {
    // A name is one file of the cache, never a way out of it.
    if (fileName.empty() || fileName.find('/') != std::string_view::npos || fileName == "." || fileName == "..")
        return false;
    return isImageAt(cacheImagePath(fileName));
}

bool FileHelper::deleteBookCoverFileByRZBookId(std::int64_t rzBookId) {
    return removeIfPresent(bookCoverPath(rzBookId));
}

int FileHelper::loadRZBookTitleAndChapterContent(std::int64_t rzBookId, std::int64_t chapterId, bool isVip,
                                                 const core::Value& userId, std::string& chapterTitle,
                                                 std::string& chapterContent) {
    // Only the VIP query takes the user id; both answer one row or none.
    std::optional<core::Value::Array> row = isVip
                                                ? BookDB::getVipChapterContentWithRZBookId(rzBookId, chapterId, userId)
                                                : BookDB::getChapterContentWithRZBookId(rzBookId, chapterId);
    // The row must hold at least the title column and the content column.
    if (!row || row->size() < 2)
        return ChapterLoadResultNotStored;

    std::optional<std::string> title = (*row)[0].asString();
    std::optional<std::string> text;
    const core::Value& stored = (*row)[1];
    // Content stored as a blob is taken only when it is valid UTF-8; otherwise text stays empty
    // and the answer becomes Unreadable.
    if (const core::Bytes* bytes = stored.bytesPtr()) {
        std::string_view raw = core::asStringView(*bytes);
        if (core::text::isValidUtf8(raw))
            text = std::string(raw);
    } else {
        // asString gives no value for a non-text value, which also ends as Unreadable.
        text = stored.asString();
    }
    if (!title || !text || text->empty())
        return ChapterLoadResultUnreadable;

    // The outs are written only after every check has passed, so a failed load leaves the caller's
    // strings as they were.
    chapterTitle = std::move(*title);
    chapterContent = std::move(*text);
    return ChapterLoadResultLoaded;
}

bool FileHelper::deleteLocalBookByFilePath(std::string_view filePath, int bookFormat) {
    // RZ books and unknown formats match no branch and nothing is removed.
    if (bookFormat == BookFormatUMD)
        removeIfPresent(umdCoverPath(filePath));
    else if (bookFormat == BookFormatTXT)
        removeIfPresent(txtIndexPath(filePath));
    else if (bookFormat == BookFormatEPUB)
        removeIfPresent(epubCoverPath(filePath));
    return true;
}

bool FileHelper::copyResource(std::string_view name, std::string_view extension, const fs::path& toPath) {
    // An empty name is refused before any lookup in the bundle.
    if (name.empty())
        return false;
    std::string file(name);
    // E.g. name "cover" and extension "png" give "cover.png"; an empty extension gives the bare
    // name.
    if (!extension.empty())
        file += "." + std::string(extension);
    fs::path from = core::Paths::resource(file);
    std::error_code ec;
    if (!fs::is_regular_file(from, ec))
        return false;
    // With copy_options::none an existing toPath is an error, so ec is set and the answer is
    // false.
    return fs::copy_file(from, toPath, fs::copy_options::none, ec) && !ec;
}

bool FileHelper::deleteFileAtPath(const fs::path& path) {
    return removeIfPresent(path);
}

} // namespace pw
