#include "reading/epub/EpubBook.h"

#include "reading/epub/EpubArchive.h"
#include "reading/epub/EpubChapterText.h"
#include "reading/epub/EpubContents.h"
#include "reading/epub/EpubPackage.h"
#include "reading/epub/EpubPaths.h"
#include "reading/epub/EpubPictureSize.h"
#include "reading/epub/EpubXml.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <span>
#include <unordered_map>

namespace pw {

namespace {

using namespace epub;

// The word for a spine item that cannot be read at all.
constexpr const char* kChapterUnreadable = "读取章节失败";
// The line that marks where a damaged item stops being readable.
constexpr char16_t kDamageNote[] = u"（此处内容已损坏，无法读取）";
// Contents and navigation documents beyond this are no book's.
constexpr uint64_t kMaxContentsBytes = 16ull << 20;
// How much of a spine item names it for contents made from headings.
constexpr uint64_t kNamingBytes = 16 * 1024;
// How much of a picture tells its size (a JPEG's EXIF may push its frame
// header further; then the whole picture is read).
constexpr uint64_t kPictureHeadBytes = 64 * 1024;

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isPictureType(const std::string& mediaType) {
    return lowered(mediaType).rfind("image/", 0) == 0;
}

// A prefix of UTF-8 cut inside a character loses the cut character, so the
// rest still reads as UTF-8.
void trimCutCharacter(std::string& bytes) {
    size_t back = 0;
    while (back < 3 && back < bytes.size() &&
           (static_cast<unsigned char>(bytes[bytes.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - back]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length > back + 1)
            bytes.resize(bytes.size() - 1 - back);
    }
}

std::optional<TextPicture> pictureOf(const std::shared_ptr<EpubArchive>& archive, uint64_t index) {
    auto head = archive->readPrefix(index, kPictureHeadBytes);
    if (head.status != EpubArchive::Status::Ok && head.status != EpubArchive::Status::Damaged)
        return std::nullopt;
    auto size = pictureSize(head.bytes);
    const PictureKind kind = pictureKind(head.bytes);
    if (!size && (kind == PictureKind::Jpeg || kind == PictureKind::Svg) &&
        archive->statedSize(index) > head.bytes.size()) {
        const auto whole = archive->read(index);
        size = pictureSize(whole.bytes);
    }
    if (!size)
        return std::nullopt;
    TextPicture picture;
    picture.pixelSize = *size;
    picture.parts = picturePartsFor(*size);
    // Read and decoded when the page shows it; it keeps the archive open.
    picture.load = [archive, index]() -> std::optional<gfx::Image> {
        const auto read = archive->read(index);
        if (read.bytes.empty())
            return std::nullopt;
        return gfx::Image::fromBytes(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(read.bytes.data()), read.bytes.size()));
    };
    return picture;
}

class ArchivePictures final : public ChapterPictures {
public:
    ArchivePictures(std::shared_ptr<EpubArchive> archive, std::string document)
        : m_archive(std::move(archive)), m_document(std::move(document)) {}

    std::optional<TextPicture> picture(std::string_view src) override {
        const auto resolved = resolveHref(m_document, src);
        if (!resolved || resolved->entry == m_document)
            return std::nullopt;
        const auto index = m_archive->locate(resolved->entry);
        if (!index)
            return std::nullopt;
        return pictureOf(m_archive, *index);
    }

private:
    std::shared_ptr<EpubArchive> m_archive;
    std::string m_document;
};

struct SpineItem {
    std::string entry;
    uint64_t index = 0;
    int64_t weight = 1;
    bool picture = false; // a picture in the spine itself
};

class ZipEpubBook final : public EpubBook {
public:
    ZipEpubBook(std::shared_ptr<EpubArchive> archive, std::string title, std::string author)
        : m_archive(std::move(archive)), m_title(std::move(title)), m_author(std::move(author)) {}

    const std::string& title() const override { return m_title; }
    const std::string& author() const override { return m_author; }

    std::optional<std::vector<uint8_t>> coverImageBytes() const override {
        if (!m_cover)
            return std::nullopt;
        const auto read = m_archive->read(*m_cover);
        if (read.status != EpubArchive::Status::Ok || pictureKind(read.bytes) == PictureKind::Unknown)
            return std::nullopt;
        return std::vector<uint8_t>(read.bytes.begin(), read.bytes.end());
    }

    size_t spineCount() const override { return m_spine.size(); }
    int64_t spineWeight(size_t index) const override { return index < m_spine.size() ? m_spine[index].weight : 0; }
    int64_t totalWeight() const override { return m_totalWeight; }

    const std::vector<ContentsEntry>& contents() const override {
        std::call_once(m_namedOnce, [this] {
            if (m_contents.empty())
                nameSpineItems();
        });
        return m_contents;
    }

    std::shared_ptr<const EpubChapter> chapter(size_t index, std::string* error) const override;

    // Filled by open().
    std::shared_ptr<EpubArchive> m_archive;
    std::string m_title, m_author;
    std::optional<uint64_t> m_cover;
    std::vector<SpineItem> m_spine;
    std::unordered_map<uint64_t, size_t> m_spineByIndex; // zip index -> first spine item
    std::unordered_map<std::string, size_t> m_spineByEntry; // its name as the package gives it
    int64_t m_totalWeight = 0;
    mutable std::vector<ContentsEntry> m_contents;
    mutable std::once_flag m_namedOnce;

    void listContents(const std::vector<ListedEntry>& listed);

private:
    void nameSpineItems() const;
};

std::shared_ptr<const EpubChapter> ZipEpubBook::chapter(size_t index, std::string* error) const {
    auto fail = [error](const char* word) -> std::shared_ptr<const EpubChapter> {
        if (error)
            *error = word;
        return nullptr;
    };
    if (index >= m_spine.size())
        return fail(kChapterUnreadable);
    const SpineItem& item = m_spine[index];
    if (item.picture) {
        auto picture = pictureOf(m_archive, item.index);
        if (!picture)
            return fail(kChapterUnreadable);
        auto chapter = std::make_shared<EpubChapter>();
        chapter->text = pictureCharacters(picture->parts) + u'\n';
        picture->alt = kPictureStandIn;
        picture->wholePage = true;
        chapter->marks.pictures.push_back(std::move(*picture));
        return chapter;
    }
    auto read = m_archive->read(item.index);
    switch (read.status) {
    case EpubArchive::Status::Ok:
    case EpubArchive::Status::Damaged:
        break;
    case EpubArchive::Status::Encrypted:
        return fail(kEncrypted);
    case EpubArchive::Status::Refused:
    case EpubArchive::Status::Failed:
        return fail(kChapterUnreadable);
    }
    ArchivePictures pictures(m_archive, item.entry);
    auto chapter = std::make_shared<EpubChapter>(chapterFromMarkup(read.bytes, pictures));
    read.bytes = std::string(); // the text is all that is kept
    if (read.status == EpubArchive::Status::Damaged) {
        chapter->damaged = true;
        chapter->text += kDamageNote;
        chapter->text += u'\n';
    }
    return chapter;
}

void ZipEpubBook::listContents(const std::vector<ListedEntry>& listed) {
    // An entry whose document is not in the spine is left out; the entries
    // under it move up to its place.
    std::vector<int> childDepth(listed.size(), 0);
    for (size_t i = 0; i < listed.size(); ++i) {
        const ListedEntry& e = listed[i];
        const bool hasParent = e.parent >= 0 && static_cast<size_t>(e.parent) < i;
        const int depth = hasParent ? childDepth[static_cast<size_t>(e.parent)] : 0;
        // By name as the package gives it, else by the zip's entry (a name
        // that differs in case).
        std::optional<size_t> spine;
        if (const auto named = m_spineByEntry.find(e.entry); named != m_spineByEntry.end()) {
            spine = named->second;
        } else if (const auto index = m_archive->locate(e.entry)) {
            if (const auto found = m_spineByIndex.find(*index); found != m_spineByIndex.end())
                spine = found->second;
        }
        if (!spine) {
            childDepth[i] = depth;
            continue;
        }
        childDepth[i] = depth + 1;
        m_contents.push_back({e.title, depth, *spine, e.fragment});
    }
}

void ZipEpubBook::nameSpineItems() const {
    for (size_t i = 0; i < m_spine.size(); ++i) {
        if (m_spine[i].picture)
            continue;
        auto read = m_archive->readPrefix(m_spine[i].index, kNamingBytes);
        if (read.bytes.empty())
            continue;
        if (read.bytes.size() == kNamingBytes)
            trimCutCharacter(read.bytes);
        XmlDoc doc = parseMarkupDocument(read.bytes);
        std::string name = nameOfDocument(doc.get());
        if (!name.empty())
            m_contents.push_back({std::move(name), 0, i, {}});
    }
}

std::optional<std::string> readSmall(const EpubArchive& archive, const std::string& entry) {
    const auto index = archive.locate(entry);
    if (!index || archive.statedSize(*index) > kMaxContentsBytes)
        return std::nullopt;
    auto read = archive.read(*index);
    if (read.bytes.empty())
        return std::nullopt;
    return std::move(read.bytes);
}

std::optional<uint64_t> coverOf(const Package& package, const EpubArchive& archive) {
    auto located = [&](const ManifestItem* item) -> std::optional<uint64_t> {
        if (!item || item->entry.empty())
            return std::nullopt;
        return archive.locate(item->entry);
    };
    for (const auto& item : package.manifest)
        if (item.hasProperty("cover-image"))
            if (auto index = located(&item))
                return index;
    if (!package.metaCoverId.empty()) {
        const ManifestItem* item = package.item(package.metaCoverId);
        if (item && isPictureType(item->mediaType))
            if (auto index = located(item))
                return index;
    }
    for (const auto& item : package.manifest) {
        if (!isPictureType(item.mediaType))
            continue;
        if (lowered(item.id).find("cover") != std::string::npos ||
            lowered(stemOf(item.entry)).find("cover") != std::string::npos)
            if (auto index = located(&item))
                return index;
    }
    return std::nullopt;
}

std::string fileStem(const std::string& path) {
    return stemOf(path);
}

} // namespace

std::shared_ptr<EpubBook> EpubBook::open(const std::string& path, std::string* error) {
    auto fail = [error](const char* word) -> std::shared_ptr<EpubBook> {
        if (error)
            *error = word;
        return nullptr;
    };
    auto archive = EpubArchive::open(path);
    if (!archive)
        return fail(kNotEpub);
    if (isEncrypted(*archive))
        return fail(kEncrypted);
    const auto entry = packageEntry(*archive);
    if (!entry)
        return fail(kNotEpub);
    const auto package = readPackage(*archive, *entry);
    if (!package) {
        const auto index = archive->locate(*entry);
        if (index && archive->readPrefix(*index, 1).status == EpubArchive::Status::Encrypted)
            return fail(kEncrypted);
        return fail(kNotEpub);
    }

    auto book = std::make_shared<ZipEpubBook>(archive, package->title.empty() ? fileStem(path) : package->title,
                                              package->author);
    for (const auto& ref : package->spine) {
        const ManifestItem* item = package->item(ref.idref);
        if (!item || item->entry.empty())
            continue; // no such item, or one named outside the book
        const auto found = archive->find(item->entry);
        if (!found)
            continue; // absent from the zip
        // Items outside the linear reading order (linear="no": notes, a cover
        // page) stay where the spine puts them: they are the book's too.
        SpineItem spine;
        spine.entry = item->entry;
        spine.index = found->index;
        spine.weight = std::max<int64_t>(1, static_cast<int64_t>(found->statedSize));
        spine.picture = isPictureType(item->mediaType);
        book->m_spineByIndex.emplace(found->index, book->m_spine.size());
        book->m_spineByEntry.emplace(item->entry, book->m_spine.size());
        book->m_totalWeight += spine.weight;
        book->m_spine.push_back(std::move(spine));
    }
    if (book->m_spine.empty())
        return fail(kNotEpub);
    book->m_cover = coverOf(*package, *archive);

    // The navigation document, else the NCX; else contents are made from the
    // items' headings when first asked for.
    for (const auto& item : package->manifest) {
        if (!item.hasProperty("nav") || item.entry.empty())
            continue;
        if (const auto bytes = readSmall(*archive, item.entry))
            book->listContents(navigationEntries(*bytes, item.entry));
        break;
    }
    if (book->m_contents.empty()) {
        const ManifestItem* ncx = package->item(package->tocId);
        if (!ncx || ncx->entry.empty())
            for (const auto& item : package->manifest)
                if (item.mediaType == "application/x-dtbncx+xml" && !item.entry.empty()) {
                    ncx = &item;
                    break;
                }
        if (ncx && !ncx->entry.empty())
            if (const auto bytes = readSmall(*archive, ncx->entry))
                book->listContents(ncxEntries(*bytes, ncx->entry));
    }
    return book;
}

} // namespace pw
