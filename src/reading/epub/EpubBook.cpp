#include "reading/epub/EpubBook.h"

#include "platform/gfx/Picture.h"
#include "reading/ReadingLimits.h"
#include "reading/epub/EpubArchive.h"
#include "reading/epub/EpubChapterText.h"
#include "reading/epub/EpubContents.h"
#include "reading/epub/EpubPackage.h"
#include "reading/epub/EpubPaths.h"
#include "reading/epub/EpubPictureDecodes.h"
#include "reading/epub/EpubPictureSize.h"
#include "reading/epub/EpubXml.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <cctype>
#include <ctime>
#include <functional>
#include <list>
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
using limits::kMaxContentsBytes;
using limits::kNamingBytes;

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

// What the book knows of a picture file from its head and the zip's directory.
struct PictureFile {
    gfx::Size size;
    PictureKind kind = PictureKind::Unknown;
    uint64_t bytes = 0;
};

// The CPU time the calling thread has spent.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Its loader: reads and decodes what a page asks of it when asked, here (a
// decode in this process cannot be ended where it stands: it says what it
// spent). It keeps the decoded pictures, and through them the archive, open,
// so it may outlive its chapter and its book. `wholeDrawing`: a page that is
// the picture alone draws an SVG whole.
std::function<std::optional<gfx::Image>(const PictureRequest&, PictureCost&)>
pictureLoad(const std::shared_ptr<PictureDecodes>& decodes, uint64_t index, const PictureFile& file,
            bool wholeDrawing) {
    const bool drawing = file.kind == PictureKind::Svg;
    return [decodes, index, drawing, wholeDrawing](const PictureRequest& request, PictureCost& cost) {
        const double before = threadCpuSeconds();
        auto image = decodes->decode(index, request, drawing, wholeDrawing);
        cost.spent = threadCpuSeconds() - before;
        return image;
    };
}

// A picture as the page shows it: its room from the size its file states,
// its pixels read and decoded when a page shows it.
TextPicture pictureOf(const std::shared_ptr<PictureDecodes>& decodes, uint64_t index, const PictureFile& file) {
    TextPicture picture;
    picture.pixelSize = file.size;
    picture.parts = picturePartsFor(file.size);
    picture.bytes = file.bytes;
    picture.fileId = index + 1;
    picture.drawing = file.kind == PictureKind::Svg;
    picture.load = pictureLoad(decodes, index, file, false);
    return picture;
}

// The book's pictures, each entry read for its size once however many times
// its chapters name it, and no further into it than its size lies.
class BookPictures {
public:
    explicit BookPictures(std::shared_ptr<EpubArchive> archive)
        : m_archive(archive), m_decodes(std::make_shared<PictureDecodes>(std::move(archive))) {}

    // The picture in the entry, sized (zero: it gives no size, or `budget`,
    // the bytes the caller may still inflate, ran out first, or the read was
    // stopped); nullopt when it is no picture.
    std::optional<TextPicture> picture(uint64_t index, uint64_t& budget, const EpubBook::Stop& stopped = {}) {
        std::lock_guard lock(m_mutex);
        if (const auto known = m_files.find(index); known != m_files.end()) {
            if (!known->second)
                return std::nullopt;
            return pictureOf(m_decodes, index, *known->second);
        }
        PictureSizeReader reader;
        bool spent = budget == 0;
        if (!spent)
            m_archive->readPieces(index, EpubArchive::kMaxEntryBytes, limits::kPictureFirstPiece,
                                  [&](std::string_view piece) {
                                      budget -= std::min<uint64_t>(budget, piece.size());
                                      const bool more = reader.add(piece);
                                      // A read stopped between pieces leaves the size unknown
                                      // here, not known as none: the next read sizes it.
                                      spent = more && (budget == 0 || (stopped && stopped()));
                                      return more && !spent;
                                  });
        if (spent)
            return pictureOf(m_decodes, index, {}); // not known, nor kept
        const auto size = reader.finish();
        if (!size) {
            m_files.emplace(index, std::nullopt);
            return std::nullopt;
        }
        const PictureFile file{*size, reader.kind(), m_archive->statedSize(index)};
        m_files.emplace(index, file);
        return pictureOf(m_decodes, index, file);
    }

    // Whether the entry was read for its size before (a picture or none).
    bool known(uint64_t index) {
        std::lock_guard lock(m_mutex);
        return m_files.count(index) > 0;
    }

    // Whether the entry, sized before, is a drawing (SVG).
    bool isDrawing(uint64_t index) {
        std::lock_guard lock(m_mutex);
        const auto known = m_files.find(index);
        return known != m_files.end() && known->second && known->second->kind == PictureKind::Svg;
    }

    // The loader of a picture shown on a page of its own.
    std::function<std::optional<gfx::Image>(const PictureRequest&, PictureCost&)> wholePageLoad(uint64_t index) {
        std::lock_guard lock(m_mutex);
        const auto known = m_files.find(index);
        const PictureFile file = known != m_files.end() && known->second ? *known->second : PictureFile{};
        return pictureLoad(m_decodes, index, file, true);
    }

private:
    std::shared_ptr<EpubArchive> m_archive;
    std::shared_ptr<PictureDecodes> m_decodes; // shared with the pictures, which may outlive the book
    std::mutex m_mutex;
    std::unordered_map<uint64_t, std::optional<PictureFile>> m_files; // by zip index; nullopt: no picture
};

// One chapter's pictures, found for it while it is read: each entry it names
// is looked up once, however many times it names it.
class ArchivePictures final : public ChapterPictures {
public:
    // `sizing`: how many entries not sized before it may read for their
    // sizes; the text stops before the picture past them.
    ArchivePictures(const EpubArchive& archive, BookPictures& pictures, std::string document,
                    const EpubBook::Stop& stopped, size_t sizing)
        : m_archive(archive), m_pictures(pictures), m_document(std::move(document)), m_stopped(stopped),
          m_sizing(sizing) {}

    bool stopsBefore(std::string_view src) override {
        if (m_sizedAfresh < m_sizing)
            return false;
        const auto resolved = resolveHref(m_document, src);
        if (!resolved || resolved->entry == m_document || m_named.count(resolved->entry))
            return false;
        const auto found = m_archive.find(resolved->entry);
        return found && found->readable && !m_pictures.known(found->index);
    }

    // Entries this read has read for their sizes.
    size_t sizedAfresh() const { return m_sizedAfresh; }

    std::optional<TextPicture> picture(std::string_view src) override {
        // A stopped read sizes nothing more: what it makes is thrown away.
        if (m_stopped && m_stopped())
            return std::nullopt;
        const auto resolved = resolveHref(m_document, src);
        if (!resolved || resolved->entry == m_document)
            return std::nullopt;
        auto [named, first] = m_named.try_emplace(resolved->entry);
        if (first) {
            const auto found = m_archive.find(resolved->entry);
            if (found && found->readable) {
                named->second.index = found->index;
                m_sizedAfresh += m_pictures.known(found->index) ? 0 : 1;
                named->second.picture = m_pictures.picture(found->index, m_sizingLeft, m_stopped);
            }
        }
        if (named->second.picture)
            m_lastShown = named->second.index;
        return named->second.picture;
    }

    // The entry of the picture last given: the chapter's one picture, when
    // it has only one (a read that starts again as HTML asks again).
    std::optional<uint64_t> lastShown() const { return m_lastShown; }

private:
    const EpubArchive& m_archive;
    BookPictures& m_pictures;
    std::string m_document;
    const EpubBook::Stop& m_stopped;
    const size_t m_sizing;
    size_t m_sizedAfresh = 0;
    uint64_t m_sizingLeft = limits::kPictureSizingBytes;
    struct Named {
        uint64_t index = 0;
        std::optional<TextPicture> picture;
    };
    std::unordered_map<std::string, Named> m_named; // by entry
    std::optional<uint64_t> m_lastShown;
};

struct SpineItem {
    std::string entry;
    uint64_t index = 0;
    int64_t weight = 1;
    bool picture = false; // a picture in the spine itself
    // Named by the spine but not in the book (no such item, one named
    // outside the book, an entry the zip lacks): it keeps its place, so the
    // reader says what it passes over and the contents keep its row.
    bool missing = false;
};

class ZipEpubBook final : public EpubBook {
public:
    ZipEpubBook(std::shared_ptr<EpubArchive> archive, std::string title, std::string author)
        : m_archive(std::move(archive)), m_title(std::move(title)), m_author(std::move(author)),
          m_pictures(m_archive) {}

    const std::string& title() const override { return m_title; }
    const std::string& author() const override { return m_author; }

    std::optional<gfx::Size> coverSize() const override {
        if (!m_cover)
            return std::nullopt;
        uint64_t budget = limits::kPictureSizingBytes;
        const auto picture = m_pictures.picture(*m_cover, budget);
        if (!picture || !pictureAdmitted(*picture))
            return std::nullopt;
        return picture->pixelSize;
    }

    std::optional<gfx::Image> cover(gfx::Size size) const override {
        if (!m_cover || !coverSize())
            return std::nullopt;
        PictureRequest request;
        request.width = static_cast<int>(size.width);
        request.height = static_cast<int>(size.height);
        request.toRow = request.height;
        const bool drawing = m_pictures.isDrawing(*m_cover);
        return shownPixels(*m_archive, *m_cover, request, drawing, drawing);
    }

    size_t spineCount() const override { return m_spine.size(); }
    size_t statedChapters() const override { return m_spine.size() + m_spineLeftOut; }
    int64_t spineWeight(size_t index) const override { return index < m_spine.size() ? m_spine[index].weight : 0; }
    int64_t totalWeight() const override { return m_totalWeight; }

    std::vector<ContentsEntry> contents(const Stop& stopped) const override {
        std::lock_guard lock(m_namingMutex);
        listOwnContents();
        if (!m_contents.empty())
            return m_contents;
        if (!m_named.empty() || m_namedAll)
            return m_named;
        auto named = nameSpineItems(stopped);
        if (stopped && stopped())
            return named;
        m_named = std::move(named);
        m_namedAll = true;
        return m_named;
    }

    bool contentsCut() const override {
        std::lock_guard lock(m_namingMutex);
        listOwnContents();
        return m_contentsCut;
    }

    std::shared_ptr<const EpubChapter> chapter(size_t index, std::string* error, const Stop& stopped) const override {
        return read(index, error, stopped, SIZE_MAX);
    }
    std::shared_ptr<const EpubChapter> chapterStart(size_t index, std::string* error,
                                                    const Stop& stopped) const override {
        return read(index, error, stopped, limits::kFirstTextPictures);
    }

    // Filled by open().
    std::shared_ptr<EpubArchive> m_archive;
    std::string m_title, m_author;
    std::optional<uint64_t> m_cover;
    std::vector<SpineItem> m_spine;
    std::unordered_map<uint64_t, size_t> m_spineByIndex; // zip index -> first spine item
    std::unordered_map<std::string, size_t> m_spineByEntry; // its name as the package gives it
    int64_t m_totalWeight = 0;
    // The navigation document's and the NCX's entries, as the package names
    // them (empty: none). Their contents are listed when first asked for,
    // not while the book opens: a reader shows a page long before its
    // contents, and a long book's list (3,000 rows) was a third of its open.
    std::string m_navEntry, m_ncxEntry;
    bool m_packageCut = false; // its spine or manifest cut at a bound
    size_t m_spineLeftOut = 0; // its spine's items past the bound
    mutable std::mutex m_namingMutex;
    mutable bool m_listed = false;
    mutable std::vector<ContentsEntry> m_contents; // the book's own
    mutable bool m_contentsCut = false; // past a bound: the first entries only
    mutable std::vector<ContentsEntry> m_named; // else named from the items' headings, once
    mutable bool m_namedAll = false;
    mutable BookPictures m_pictures;

private:
    // Under m_namingMutex: the book's own contents listed, once.
    void listOwnContents() const;
    void listContents(const std::vector<ListedEntry>& listed) const;
    // The item, sizing at most `sizing` pictures not sized before.
    std::shared_ptr<const EpubChapter> read(size_t index, std::string* error, const Stop& stopped,
                                            size_t sizing) const;
    std::vector<ContentsEntry> nameSpineItems(const Stop& stopped) const;
    // The picture an SVG page only wraps (a cover page), from the book, at
    // the size the drawing places it, loaded for a page of its own: drawn,
    // the page would show nothing, as a drawing reads no file besides itself.
    std::optional<TextPicture> wrappedPicture(const SpineItem& item) const;
};

std::optional<TextPicture> ZipEpubBook::wrappedPicture(const SpineItem& item) const {
    if (m_archive->statedSize(item.index) > limits::kSvgWrapperBytes)
        return std::nullopt;
    const auto read = m_archive->read(item.index);
    if (read.status != EpubArchive::Status::Ok)
        return std::nullopt;
    const auto wrapped = epub::wrappedPicture(read.bytes);
    const auto resolved = wrapped ? resolveHref(item.entry, wrapped->href) : std::nullopt;
    if (!resolved || resolved->entry == item.entry)
        return std::nullopt;
    const auto found = m_archive->find(resolved->entry);
    if (!found || !found->readable)
        return std::nullopt;
    uint64_t budget = limits::kPictureSizingBytes;
    auto picture = m_pictures.picture(found->index, budget);
    if (!picture)
        return std::nullopt;
    if (const auto placed = placedPictureSize(picture->pixelSize, wrapped->width, wrapped->height)) {
        picture->pixelSize = *placed;
        picture->parts = picturePartsFor(*placed);
    }
    picture->load = m_pictures.wholePageLoad(found->index);
    return picture;
}

std::shared_ptr<const EpubChapter> ZipEpubBook::read(size_t index, std::string* error, const Stop& stopped,
                                                     size_t sizing) const {
    auto fail = [error](const char* word) -> std::shared_ptr<const EpubChapter> {
        if (error)
            *error = word;
        return nullptr;
    };
    auto hasStopped = [&stopped] { return stopped && stopped(); };
    if (index >= m_spine.size())
        return fail(kChapterUnreadable);
    const SpineItem& item = m_spine[index];
    if (item.missing)
        return fail(kChapterUnreadable);
    if (hasStopped())
        return nullptr;
    if (item.picture) {
        auto picture = wrappedPicture(item);
        if (!picture) {
            uint64_t budget = limits::kPictureSizingBytes;
            picture = m_pictures.picture(item.index, budget, stopped);
            if (hasStopped())
                return nullptr;
            if (!picture)
                return fail(kChapterUnreadable);
            picture->load = m_pictures.wholePageLoad(item.index);
        }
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
    if (hasStopped())
        return nullptr;
    ArchivePictures pictures(*m_archive, m_pictures, item.entry, stopped, sizing);
    auto chapter = std::make_shared<EpubChapter>(chapterFromMarkup(read.bytes, pictures, stopped));
    read.bytes = std::string(); // the text is all that is kept
    if (hasStopped())
        return nullptr;
    auto& shown = chapter->marks.pictures;
    if (shown.size() == 1 && shown.front().wholePage && pictures.lastShown())
        shown.front().load = m_pictures.wholePageLoad(*pictures.lastShown());
    if (read.status == EpubArchive::Status::Damaged || chapter->damaged) {
        chapter->damaged = true;
        chapter->text += kDamageNote;
        chapter->text += u'\n';
    }
    return chapter;
}

void ZipEpubBook::listContents(const std::vector<ListedEntry>& listed) const {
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

std::vector<EpubBook::ContentsEntry> ZipEpubBook::nameSpineItems(const Stop& stopped) const {
    std::vector<ContentsEntry> named;
    for (size_t i = 0; i < m_spine.size() && !(stopped && stopped()); ++i) {
        if (m_spine[i].picture || m_spine[i].missing)
            continue;
        auto read = m_archive->readPrefix(m_spine[i].index, kNamingBytes);
        if (read.bytes.empty())
            continue;
        if (read.bytes.size() == kNamingBytes)
            trimCutCharacter(read.bytes);
        XmlDoc doc = parseMarkupDocument(read.bytes);
        std::string name = nameOfDocument(doc.get());
        if (!name.empty())
            named.push_back({std::move(name), 0, i, {}});
    }
    return named;
}

// A contents document; past its bound, its first kMaxContentsBytes (`cut`
// says so), whose entries read up to there stand.
std::optional<std::string> readContents(const EpubArchive& archive, const std::string& entry, bool& cut) {
    const auto index = archive.locate(entry);
    if (!index)
        return std::nullopt;
    cut = archive.statedSize(*index) > kMaxContentsBytes;
    auto read = cut ? archive.readPrefix(*index, kMaxContentsBytes) : archive.read(*index);
    if (read.bytes.empty())
        return std::nullopt;
    if (cut)
        trimCutCharacter(read.bytes);
    return std::move(read.bytes);
}

void ZipEpubBook::listOwnContents() const {
    if (m_listed)
        return;
    m_listed = true;
    bool cut = false, rowsCut = false;
    if (!m_navEntry.empty())
        if (const auto bytes = readContents(*m_archive, m_navEntry, cut))
            listContents(navigationEntries(*bytes, m_navEntry, &rowsCut));
    if (m_contents.empty() && !m_ncxEntry.empty())
        if (const auto bytes = readContents(*m_archive, m_ncxEntry, cut))
            listContents(ncxEntries(*bytes, m_ncxEntry, &rowsCut));
    // Whatever was left out at a bound, the contents list says it lists the
    // first chapters only.
    m_contentsCut = m_packageCut || (!m_contents.empty() && (cut || rowsCut));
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

std::shared_ptr<EpubBook> EpubBook::openHere(const std::string& path, std::string* error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (error)
            *error = kNotEpub;
        return nullptr;
    }
    return openHere(descriptor, path, error);
}

std::shared_ptr<EpubBook> EpubBook::openHere(int descriptor, const std::string& path, std::string* error) {
    return openHere(EpubArchive::open(descriptor), path, error);
}

std::shared_ptr<EpubBook> EpubBook::openHere(std::shared_ptr<EpubArchive> archive, const std::string& path,
                                             std::string* error) {
    auto fail = [error](const char* word) -> std::shared_ptr<EpubBook> {
        if (error)
            *error = word;
        return nullptr;
    };
    if (!archive)
        return fail(kNotEpub);
    if (isEncrypted(*archive))
        return fail(kEncrypted);
    const auto entry = packageEntry(*archive);
    if (!entry)
        return fail(kNotEpub);
    // A package past its bound is not read (a crafted book lists a million
    // items in 60 MB): the word says why, not that it is no book.
    if (const auto index = archive->locate(*entry); index && archive->statedSize(*index) > limits::kMaxPackageBytes)
        return fail(kTooManyChapters);
    const auto package = readPackage(*archive, *entry);
    if (!package) {
        const auto index = archive->locate(*entry);
        if (index && archive->readPrefix(*index, 1).status == EpubArchive::Status::Encrypted)
            return fail(kEncrypted);
        return fail(kNotEpub);
    }

    auto book = std::make_shared<ZipEpubBook>(archive, package->title.empty() ? fileStem(path) : package->title,
                                              package->author);
    bool encrypted = false;
    bool anyPresent = false;
    for (const auto& ref : package->spine) {
        const ManifestItem* item = package->item(ref.idref);
        SpineItem spine;
        if (item)
            spine.entry = item->entry; // empty when named outside the book
        const auto found = spine.entry.empty() ? std::nullopt : archive->find(spine.entry);
        if (!found) {
            spine.missing = true;
            spine.weight = 0; // nothing of it can be read
            if (!spine.entry.empty())
                book->m_spineByEntry.emplace(spine.entry, book->m_spine.size());
            book->m_spine.push_back(std::move(spine));
            continue;
        }
        anyPresent = true;
        encrypted = encrypted || found->encrypted;
        // Items outside the linear reading order (linear="no": notes, a cover
        // page) stay where the spine puts them: they are the book's too.
        spine.index = found->index;
        // Only what can be read takes a share of the book: an item refused
        // (stated past any book's size, 2^62 say) weighs nothing. Each
        // weight is at most kMaxEntryBytes (2^26), and a package of at most
        // 16 MB lists a few million items at most: the sum stays below 2^53.
        spine.weight = found->readable ? std::max<int64_t>(1, static_cast<int64_t>(found->statedSize)) : 0;
        spine.picture = isPictureType(item->mediaType);
        book->m_spineByIndex.emplace(found->index, book->m_spine.size());
        book->m_spineByEntry.emplace(item->entry, book->m_spine.size());
        book->m_totalWeight += spine.weight;
        book->m_spine.push_back(std::move(spine));
    }
    // Chapters under zip encryption, though no encryption.xml says so.
    if (encrypted)
        return fail(kEncrypted);
    if (!anyPresent)
        return fail(kNotEpub);
    // A book none of whose items can be read is no book to shelve: the
    // first item the directory promises shows whether its bytes inflate.
    const bool readable = std::any_of(book->m_spine.begin(), book->m_spine.end(), [&](const SpineItem& item) {
        return item.weight > 0 && archive->readPrefix(item.index, 1).status != EpubArchive::Status::Failed;
    });
    if (!readable)
        return fail(kChapterUnreadable);
    book->m_cover = coverOf(*package, *archive);

    // The navigation document, else the NCX, listed when the contents are
    // first asked for; else contents are made from the items' headings.
    for (const auto& item : package->manifest)
        if (item.hasProperty("nav") && !item.entry.empty()) {
            book->m_navEntry = item.entry;
            break;
        }
    const ManifestItem* ncx = package->item(package->tocId);
    if (!ncx || ncx->entry.empty())
        for (const auto& item : package->manifest)
            if (item.mediaType == "application/x-dtbncx+xml" && !item.entry.empty()) {
                ncx = &item;
                break;
            }
    if (ncx && !ncx->entry.empty())
        book->m_ncxEntry = ncx->entry;
    book->m_packageCut = package->cut;
    book->m_spineLeftOut = package->spineLeftOut;
    return book;
}

} // namespace pw
