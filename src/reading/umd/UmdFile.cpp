#include "reading/umd/UmdFile.h"

#include "reading/worker/WorkerPictures.h"

#include <sys/mman.h>
#include <unistd.h>

#include "foundation/codec/ZlibInflate.h"
#include "platform/core/Text.h"
#include "reading/DamageNote.h"
#include "reading/LocalBookWork.h"
#include "reading/ReadingLimits.h"
#include "reading/umd/UMDBlock.h"
#include "reading/umd/UmdBytes.h"
#include "reading/umd/UmdException.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace pw {

namespace {

constexpr uint8_t kMagic[4] = {0x89, 0x9B, 0x9A, 0xDE};
constexpr int64_t kInfoStart = 12;
constexpr uint8_t kContentEndType = 0x81;
constexpr uint8_t kCoverType = 0x82;
constexpr int64_t kScanWindow = 32;

std::string utf8Of(const core::Bytes& bytes, size_t from = 0) {
    if (from >= bytes.size())
        return {};
    return core::text::toUtf8Lenient(umd::utf16le(bytes.data() + from, bytes.size() - from));
}

bool isLeadingSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

// The reads of a walk forward through the content, served from a piece of the
// file read at once: a content block's header and the bytes between blocks
// are a few dozen bytes, and a book of many small blocks would otherwise cost
// two reads of the file a block. A piece is small, as the walk passes over
// large blocks: a header costs a piece at most.
class UmdForwardReader {
public:
    explicit UmdForwardReader(core::FileHandle& file) : m_file(file) {}

    // At most n bytes at `offset`, fewer at the end of the file.
    core::Bytes read(int64_t offset, int64_t n) {
        if (offset < 0 || n <= 0)
            return {};
        const int64_t held = static_cast<int64_t>(m_piece.size());
        const bool inside = offset >= m_base && offset + n <= m_base + held;
        const bool atEnd = m_toEnd && offset >= m_base && offset <= m_base + held;
        if (!inside && !atEnd) {
            const int64_t want = std::max(n, kPiece);
            m_base = offset;
            m_piece = umd::readAt(m_file, offset, want);
            m_toEnd = static_cast<int64_t>(m_piece.size()) < want;
        }
        const auto from = static_cast<size_t>(offset - m_base);
        const size_t to = std::min(m_piece.size(), from + static_cast<size_t>(n));
        return from < to ? core::Bytes(m_piece.begin() + static_cast<long>(from), m_piece.begin() + static_cast<long>(to))
                         : core::Bytes{};
    }

private:
    static constexpr int64_t kPiece = 512;
    core::FileHandle& m_file;
    int64_t m_base = -1;
    core::Bytes m_piece;
    bool m_toEnd = false;
};

UmdFile::~UmdFile() = default;

void UmdFile::loadUmdFile(const std::string& path) {
    m_filePath = path;
    m_chapters.reset();
    m_keepsLayout = false;
    m_contentStart = -1;
    m_content.reset();
    m_lastBlock.reset();
    auto file = core::FileHandle::forReading(path);
    if (!file)
        return;
    const core::Bytes head = umd::readAt(*file, 0, 10);
    m_fileNameWithoutExtension = std::filesystem::path(path).stem().string();
    m_isUmdFile = head.size() >= 10 && std::equal(std::begin(kMagic), std::end(kMagic), head.begin());
    m_umdType = head.size() >= 10 ? head[9] : 0;
}

std::optional<UmdFile::Unreadable> UmdFile::unreadable() {
    if (!m_isUmdFile)
        return Unreadable::NotUmd;
    if (m_umdType != kTextType)
        return Unreadable::NotText;
    try {
        getFileInfo();
        if (!m_chapters)
            getChapters();
        if (!m_chapters || m_chapters->listChapterOffset().empty() || getAllContentBlockAmount() <= 0)
            return Unreadable::Damaged;
    } catch (const std::exception&) {
        return Unreadable::Damaged;
    }
    return std::nullopt;
}

void UmdFile::getFileInfo() {
    int64_t offset = kInfoStart;
    offset = getFileTitle(offset, m_title);
    offset = getFileAuthor(offset, m_author);
    offset = getFileDate(offset, m_date);
    offset = getFileStoryType(offset, m_storyType);
    offset = getFilePublisher(offset, m_publisher);
    offset = getFileRetailer(offset, m_retailer);
    getFileContentLength(offset, m_contentLength);
}

int64_t UmdFile::getFileTitle(int64_t offset, std::string& title) {
    return getFileInfo(offset, 2, title);
}
int64_t UmdFile::getFileAuthor(int64_t offset, std::string& author) {
    return getFileInfo(offset, 3, author);
}
int64_t UmdFile::getFileStoryType(int64_t offset, std::string& storyType) {
    return getFileInfo(offset, 7, storyType);
}
int64_t UmdFile::getFilePublisher(int64_t offset, std::string& publisher) {
    return getFileInfo(offset, 8, publisher);
}
int64_t UmdFile::getFileRetailer(int64_t offset, std::string& retailer) {
    return getFileInfo(offset, 9, retailer);
}

int64_t UmdFile::getFileInfo(int64_t offset, int type, std::string& result) {
    result.clear();
    const UMDBlock block = UMDBlock::getBlock(m_filePath, offset);
    if (block.blockType() != type)
        return offset;
    if (block.blockLength() < 5)
        throw UmdException("UmdFile getFileInfo:BlockType:Result: - bad block length");
    const int64_t size = block.blockLength() - 5;
    const core::Bytes payload = umd::readAt(m_filePath, offset + 5, size);
    if (static_cast<int64_t>(payload.size()) < size)
        throw UmdException("UmdFile getFileInfo:BlockType:Result: - truncated block");
    result = utf8Of(payload);
    return offset + block.blockLength();
}

int64_t UmdFile::getFileDate(int64_t offset, std::string& date) {
    std::string year, month, day;
    offset = getFileInfo(offset, 4, year);
    offset = getFileInfo(offset, 5, month);
    offset = getFileInfo(offset, 6, day);
    m_date = year + "-" + month + "-" + day;
    date = m_date;
    return offset;
}

int64_t UmdFile::getFileContentLength(int64_t offset, int64_t& contentLength) {
    contentLength = 0;
    const UMDBlock block = UMDBlock::getBlock(m_filePath, offset);
    if (block.blockType() != 11)
        return offset;
    if (block.blockLength() < 9)
        throw UmdException("UmdFile getFileContentLength:ContentLength: - bad block length");
    const core::Bytes payload = umd::readAt(m_filePath, offset + 5, 4);
    if (payload.size() < 4)
        throw UmdException("UmdFile getFileContentLength:ContentLength: - truncated block");
    contentLength = umd::le32(payload, 0);
    return offset + block.blockLength();
}

int64_t UmdFile::getBlockLength(int64_t offset, int type) {
    const UMDBlock block = UMDBlock::getBlock(m_filePath, offset);
    if (block.blockType() != type)
        return offset;
    if (block.blockLength() < 5)
        throw UmdException("UmdFile getBlockLength:BlockType: - bad block length");
    return offset + block.blockLength();
}

int64_t UmdFile::getFileInfoBlockLength() {
    int64_t offset = kInfoStart;
    for (int type : {2, 3, 4, 5, 6, 7, 8, 9, 11})
        offset = getBlockLength(offset, type);
    return offset;
}

int64_t UmdFile::getChapters() {
    const int64_t infoEnd = getFileInfoBlockLength();
    m_chapters = UmdChapterBlock::getBlock(m_filePath, infoEnd);
    return m_chapters ? m_chapters->offset() : infoEnd;
}

void UmdFile::useLayout(const Layout& layout) {
    m_keepsLayout = true;
    m_chapters = layout.chapters;
    m_contentStart = layout.contentStart;
    m_content = m_contentStart >= 0 ? layout.content : nullptr;
    m_lastBlock = layout.lastBlock;
}

UmdFile::Layout UmdFile::layout() const {
    return {m_chapters, m_contentStart, m_content, m_lastBlock};
}

int64_t UmdFile::getChaptersBlockLength() {
    if (m_keepsLayout && m_contentStart >= 0)
        return m_contentStart;
    const int64_t start = UmdChapterBlock::getBlockLength(m_filePath, getFileInfoBlockLength());
    if (m_keepsLayout)
        m_contentStart = start;
    return start;
}

int64_t UmdFile::getNextBlockOffset(int64_t offset, int64_t& endBlock) {
    endBlock = -1;
    auto file = core::FileHandle::forReading(m_filePath);
    if (!file) {
        endBlock = offset;
        return -1;
    }
    UmdForwardReader reader(*file);
    return nextBlockOffset(reader, umd::fileSize(*file), offset, endBlock);
}

int64_t UmdFile::nextBlockOffset(UmdForwardReader& reader, int64_t size, int64_t offset, int64_t& endBlock) {
    endBlock = -1;
    for (int passed = 0;; ++passed) {
        const core::Bytes window = reader.read(offset, kScanWindow);
        bool skipped = false;
        for (size_t p = 0; p < window.size(); ++p) {
            const int64_t at = offset + static_cast<int64_t>(p);
            if (window[p] == '$')
                return at;
            if (window[p] != '#')
                continue;
            const core::Bytes head = reader.read(at, 5);
            if (head.size() >= 2 && head[1] == kContentEndType) {
                endBlock = at;
                return -1;
            }
            // Other function blocks between content blocks are passed over
            // by their length, so bytes inside them are never taken for a
            // content block; a run of more than a book puts there ends the
            // content, as a gap of other bytes does.
            if (head.size() == 5 && head[4] >= 5 && at + head[4] <= size && passed < limits::kUmdBlocksBetweenContent) {
                offset = at + head[4];
                skipped = true;
                break;
            }
        }
        if (!skipped) {
            endBlock = offset + static_cast<int64_t>(window.size());
            return -1;
        }
    }
}

int64_t UmdFile::getContentBlockLength(int64_t offset) {
    auto file = core::FileHandle::forReading(m_filePath);
    if (!file)
        return -1;
    UmdForwardReader reader(*file);
    return contentBlockEnd(reader, umd::fileSize(*file), offset);
}

int64_t UmdFile::contentBlockEnd(UmdForwardReader& reader, int64_t size, int64_t offset) {
    const core::Bytes head = reader.read(offset, 9);
    if (head.size() < 9 || head[0] != '$')
        return offset + 9;
    const int64_t length = umd::le32(head, 5);
    if (length < 9 || offset + length > size)
        return -1;
    return offset + length;
}

std::optional<std::u16string> UmdFile::inflateBlock(int64_t offset, int64_t length) {
    if (m_keepsLayout && m_lastBlock && m_lastBlock->offset == offset)
        return m_lastBlock->text;
    auto text = inflateBlockFromFile(offset, length);
    if (m_keepsLayout && text)
        m_lastBlock = std::make_shared<const BlockText>(BlockText{offset, *text});
    return text;
}

std::optional<std::u16string> UmdFile::inflateBlockFromFile(int64_t offset, int64_t length) {
    if (length - 9 > limits::kUmdBlockDataBytes)
        return std::nullopt;
    const core::Bytes data = umd::readAt(m_filePath, offset + 9, length - 9);
    if (static_cast<int64_t>(data.size()) != length - 9)
        return std::nullopt;
    // No block holds more than one block's worth of text: damaged or hostile
    // data stops there instead of growing the buffer without bound.
    auto bytes = zlibInflate(data, static_cast<size_t>(kContentBlockSize));
    if (!bytes)
        return std::nullopt;
    m_inflated += static_cast<int64_t>(bytes->size());
    localwork::countInflated(bytes->size());
    return umd::utf16le(bytes->data(), bytes->size());
}

int64_t UmdFile::getContentBlock(int64_t offset, std::u16string& content) {
    content.clear();
    const core::Bytes head = umd::readAt(m_filePath, offset, 9);
    if (head.size() < 9 || head[0] != '$')
        return offset + 9;
    const int64_t end = getContentBlockLength(offset);
    if (end < 0)
        return -1;
    if (auto text = inflateBlock(offset, end - offset))
        content = std::move(*text);
    return end;
}

int64_t UmdFile::getContentEndBlockLength(int64_t offset, int64_t& blockAmount) {
    blockAmount = -1;
    auto file = core::FileHandle::forReading(m_filePath);
    if (!file)
        return offset;
    const core::Bytes head = umd::readAt(*file, offset, 18);
    if (head.size() < 18 || head[0] != '#' || head[1] != kContentEndType)
        return offset;
    const int64_t length = umd::le32(head, 14);
    if (length < 9 || offset + 9 + length > umd::fileSize(*file))
        return offset;
    blockAmount = (length - 9) / 4;
    return offset + length + 9;
}

int64_t UmdFile::getContentEndBlockLength(int64_t offset) {
    int64_t ignored = 0;
    return getContentEndBlockLength(offset, ignored);
}

std::shared_ptr<const UmdFile::ContentIndex> UmdFile::contentIndex(int64_t offset) {
    const bool kept = m_keepsLayout && offset == m_contentStart && offset >= 0;
    if (kept && m_content)
        return m_content;
    auto index = std::make_shared<ContentIndex>();
    // One handle for the whole scan: a long book has thousands of blocks.
    auto file = core::FileHandle::forReading(m_filePath);
    const int64_t size = file ? umd::fileSize(*file) : 0;
    int64_t end = file ? -1 : offset;
    bool damaged = false;
    bool listedAll = false;
    std::optional<UmdForwardReader> reader;
    if (file)
        reader.emplace(*file);
    while (reader) {
        // Blocks past these hold text no chapter offset reaches.
        if (static_cast<int64_t>(index->blocks.size()) >= limits::kUmdContentBlocks) {
            listedAll = true;
            break;
        }
        const int64_t block = nextBlockOffset(*reader, size, offset, end);
        if (block < 0)
            break;
        const int64_t next = contentBlockEnd(*reader, size, block);
        if (next < 0) {
            damaged = true;
            break;
        }
        index->blocks.emplace_back(block, next - block);
        offset = next;
    }
    if (listedAll)
        index->blockAmount = static_cast<int64_t>(index->blocks.size());
    else if (!damaged) {
        index->endBlock = end;
        index->afterEnd = getContentEndBlockLength(end, index->blockAmount);
    }
    if (kept)
        m_content = index;
    return index;
}

int64_t UmdFile::getAllContentBlockAmount() {
    return contentIndex(getChaptersBlockLength())->blockAmount;
}

int64_t UmdFile::getAllContentBlockLength() {
    const auto index = contentIndex(getChaptersBlockLength());
    return index->blockAmount < 0 ? index->endBlock : index->afterEnd;
}

bool UmdFile::getEnoughContent(int64_t offset, int64_t length, int64_t& startOffset, std::u16string& content) {
    startOffset = -1;
    content.clear();
    // The end block counts the blocks; they are walked from the end of the
    // chapter list as read (the same place unless the titles' check values
    // disagree).
    const int64_t countFrom = getChaptersBlockLength();
    const auto count = contentIndex(countFrom);
    const int64_t n = count->blockAmount;
    if (n < 0 || offset < 0 || length < 0)
        return false;
    length = std::min(length, limits::kUmdChapterBytes + 2);
    const int64_t i = offset / kContentBlockSize;
    startOffset = offset - kContentBlockSize * i;
    if (i >= n)
        return false;
    const int64_t end = offset + length;
    const int64_t j = std::min(std::max<int64_t>((end + kContentBlockSize - 1) / kContentBlockSize - 1, 0), n - 1);
    const int64_t walkFrom = m_chapters ? m_chapters->offset() : countFrom;
    const auto walked = walkFrom == countFrom ? count : contentIndex(walkFrom);
    const auto found = static_cast<int64_t>(walked->blocks.size());
    // The walk ends early where the blocks do: the text read so far is the
    // answer. A window none of whose blocks is there has no text to give.
    if (i <= j && i >= found)
        return false;
    // Room for the blocks read at once: a window of many blocks grows no copy after copy.
    if (const int64_t blocks = std::min(j, found - 1) - i + 1; blocks > 0)
        content.reserve(static_cast<size_t>(blocks) * (kContentBlockSize / 2));
    for (int64_t k = i; k <= j && k < found; ++k) {
        const auto& [at, size] = walked->blocks[static_cast<size_t>(k)];
        auto text = inflateBlock(at, size);
        if (!text)
            return false;
        // Positions assume full blocks everywhere but at the end: the last
        // block the window asks for, or the last the file holds where the end
        // block counts more than it holds.
        if (k < j && k + 1 < found && static_cast<int64_t>(text->size()) * 2 != kContentBlockSize)
            return false;
        content += *text;
    }
    return true;
}

bool UmdFile::haveChapters() {
    // The chapter list is read on the first content request.
    if (!m_chapters)
        getChapters();
    return m_chapters != nullptr;
}

bool UmdFile::getChapterContent(int64_t chapterOffset, std::u16string& chapterContent) {
    bool cut = false;
    return getChapterContent(chapterOffset, chapterContent, cut);
}

bool UmdFile::getChapterContent(int64_t chapterOffset, std::u16string& chapterContent, bool& cut) {
    chapterContent.clear();
    cut = false;
    if (!haveChapters())
        return false;
    const int64_t index = m_chapters->chapterIndexOf(chapterOffset);
    if (index < 0)
        m_chapters->getChapterContentLength(chapterOffset); // throws: not a chapter
    return getChapterContentAt(index, chapterContent, &cut);
}

bool UmdFile::getChapterContentAt(int64_t index, std::u16string& chapterContent, bool* cut) {
    chapterContent.clear();
    if (cut)
        *cut = false;
    if (!haveChapters())
        return false;
    const int64_t length = m_chapters->getChapterContentLengthAt(index);
    // A chapter that starts where the next one does holds no text.
    if (length == 0)
        return true;
    const int64_t chapterOffset = m_chapters->listChapterOffset()[static_cast<size_t>(index)];
    // A chapter whose offset no content holds (a damaged list's) shows that
    // its text cannot be read, under its own title, where the book goes on.
    auto impossible = [&] {
        chapterContent = kChapterDamageNote;
        chapterContent += u'\n';
        if (cut)
            *cut = true;
        return true;
    };
    if (chapterOffset < 0)
        return impossible();
    const int64_t n = getAllContentBlockAmount();
    if (n < 0)
        return false;
    int64_t window = length;
    if (chapterOffset >= n * kContentBlockSize) {
        // An empty last chapter may start right where the content ends.
        if (length == -1 && n > 0 && chapterOffset == n * kContentBlockSize && lastBlockIsFull(n))
            return true;
        return impossible();
    }
    if (length == -1) {
        // The last chapter runs to the end of the content, however long.
        window = n * kContentBlockSize - chapterOffset;
    }
    // A chapter is read as far as a chapter may be, and one character more,
    // which tells one that holds more: the blocks a chapter spans and the
    // blocks its offsets say it spans are not read further.
    const bool mayHoldMore = window > limits::kUmdChapterBytes;
    if (mayHoldMore)
        window = limits::kUmdChapterBytes + 2;
    int64_t start = 0;
    std::u16string text;
    if (!getEnoughContent(chapterOffset, window, start, text))
        return false;
    const size_t from = static_cast<size_t>(start / 2);
    // Past the text of the last block: no content there either.
    if (from > text.size())
        return impossible();
    size_t units = text.size() - from;
    if (length != -1 && !mayHoldMore)
        units = std::min(units, static_cast<size_t>(length / 2));
    const auto most = static_cast<size_t>(limits::kUmdChapterBytes / 2);
    const bool holdsMore = mayHoldMore && units > most;
    if (holdsMore) {
        units = most;
        // Cut on a whole character.
        if (isLeadingSurrogate(text[from + units - 1]))
            --units;
    }
    // The window's text becomes the chapter's: no second copy of megabytes.
    text.resize(from + units);
    text.erase(0, from);
    chapterContent = std::move(text);
    if (holdsMore) {
        chapterContent += u'\n';
        chapterContent += kChapterDamageNote;
        chapterContent += u'\n';
        if (cut)
            *cut = true;
    }
    return true;
}

bool UmdFile::lastBlockIsFull(int64_t blockAmount) {
    // An empty last chapter may start exactly where the content ends, on a
    // block boundary: that is the end only when the last block is whole.
    int64_t start = 0;
    std::u16string text;
    return getEnoughContent((blockAmount - 1) * kContentBlockSize, kContentBlockSize, start, text) &&
           static_cast<int64_t>(text.size()) * 2 == kContentBlockSize;
}

bool UmdFile::getContent(int64_t offset, std::u16string& content, int64_t& inChapter) {
    content.clear();
    inChapter = -1;
    if (!haveChapters() || m_chapters->listChapterOffset().empty())
        return false;
    const auto& list = m_chapters->listChapterOffset();
    // The chapter at the greatest offset not past this one; one before the
    // first chapter opens the first chapter at its start.
    const int64_t index = m_chapters->chapterIndexHolding(offset);
    const int64_t chapter = list[static_cast<size_t>(index)];
    inChapter = chapter;
    std::u16string text;
    if (!getChapterContentAt(index, text))
        return false;
    const size_t from = offset <= chapter ? 0 : static_cast<size_t>((offset - chapter) / 2);
    if (from > text.size())
        return false;
    content = text.substr(from);
    return true;
}

int64_t UmdFile::getAllContent(std::u16string& content) {
    content.clear();
    int64_t offset = getChaptersBlockLength();
    int64_t end = -1;
    // No read makes more text than a chapter may hold, nor walks more blocks
    // than a chapter offset reaches.
    for (int64_t blocks = 0; blocks < limits::kUmdContentBlocks; ++blocks) {
        const int64_t block = getNextBlockOffset(offset, end);
        if (block < 0)
            return end;
        std::u16string text;
        const int64_t next = getContentBlock(block, text);
        if (next < 0)
            return block;
        content += text;
        offset = next;
        if (static_cast<int64_t>(content.size()) * 2 >= limits::kUmdChapterBytes)
            break;
    }
    return offset;
}

int64_t UmdFile::getCoverImageData(std::optional<core::Bytes>& data) {
    data.reset();
    const int64_t start = getAllContentBlockLength();
    if (start < 0)
        return start;
    auto file = core::FileHandle::forReading(m_filePath);
    if (!file)
        return start;
    const core::Bytes head = umd::readAt(*file, start, 19);
    if (head.size() < 19 || head[0] != '#' || head[1] != kCoverType ||
        !std::equal(head.begin() + 6, head.begin() + 10, head.begin() + 11))
        return start;
    const int64_t length = umd::le32(head, 15);
    // A cover stated larger than a cover is none: the shelf would hold it whole.
    if (length < 9 || start + 10 + length > umd::fileSize(*file) || length - 9 > limits::kUmdCoverBytes)
        return start;
    core::Bytes bytes = umd::readAt(*file, start + 19, length - 9);
    if (static_cast<int64_t>(bytes.size()) != length - 9)
        return start;
    data = std::move(bytes);
    return start + 19 + length - 9;
}

int64_t UmdFile::getCoverImage(std::optional<gfx::Image>& image) {
    image.reset();
    std::optional<core::Bytes> data;
    const int64_t end = getCoverImageData(data);
    if (!data || data->empty())
        return end;
    // A book's picture is decoded by a reading worker, never here: its
    // bytes reach the worker in a memfd of their own.
    const int fd = memfd_create("pagewell-umd-cover", MFD_CLOEXEC);
    if (fd < 0)
        return end;
    const auto file = worker::WorkerFile::adopt(fd, "cover");
    if (::write(fd, data->data(), data->size()) != static_cast<ssize_t>(data->size()))
        return end;
    if (const auto size = worker::readPictureFile(file, {0, 0}).size)
        image = worker::readPictureFile(file, *size).image;
    return end;
}

} // namespace pw
