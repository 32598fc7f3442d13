#include "reading/txt/TxtFile.h"

#include "platform/core/FileHandle.h"
#include "platform/core/Text.h"
#include "platform/device/Device.h"
#include "reading/LocalBookWork.h"
#include "reading/ReadingLimits.h"
#include "reading/regex/RegexAdditions.h"
#include "reading/txt/Gb18030Decoder.h"
#include "reading/txt/TxtEncodingGuess.h"
#include "reading/txt/TxtNulRuns.h"
#include "reading/txt/TxtTextBytes.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace pw {

const std::u16string_view TxtFile::kChapterTitlePattern =
    uR"([\[【［]*[第][\s]?[\d〇零一二三四五六七八九十百千万０１２３４５６７８９]{1,10}[\s]?[章节卷回篇集])";

namespace {

constexpr int64_t kScanStep = 4096;
// The bytes on either side of a jump's offset that tell where a character
// starts, where its line is longer than a chunk.
constexpr int64_t kSyncReach = 64 * 1024;

// What belongs to one book: found when it is opened, shared by every reader
// of that book.
struct BookState {
    TxtFile::Encoding encoding = TxtFile::Encoding::Utf8;
    bool canDecode = false;
    bool loadAll = false;
    int64_t chunkStart = 0;
    // The damaged spots of the chunk that starts there.
    std::vector<TxtFile::Repair> chunkRepairs;
    // The runs of NUL bytes found when it was opened.
    std::shared_ptr<const txtnul::NulMap> nuls;
};

std::mutex s_booksLock;
std::unordered_map<std::string, BookState> s_books;

std::string bookKey(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

std::optional<BookState> findBook(const std::string& path) {
    std::lock_guard guard(s_booksLock);
    auto it = s_books.find(bookKey(path));
    if (it == s_books.end())
        return std::nullopt;
    return it->second;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Strict decoding of one chunk: any byte sequence that is not valid in the
// encoding fails the whole chunk. GB18030, the usual encoding of a long book,
// goes through the table of the converter's answers; the others through one
// converter per thread and encoding, as a scan decodes hundreds of chunks.
std::optional<std::u16string> decodeStrict(std::string_view bytes, TxtFile::Encoding encoding) {
    if (encoding == TxtFile::Encoding::Gb18030) {
        std::u16string text;
        if (!Gb18030Decoder::decode(bytes, text))
            return std::nullopt;
        return text;
    }
    thread_local std::unique_ptr<UConverter, ConverterCloser> converters[4];
    auto& conv = converters[static_cast<int>(encoding)];
    UErrorCode status = U_ZERO_ERROR;
    if (!conv) {
        conv.reset(ucnv_open(TxtFile::charsetName(encoding), &status));
        if (U_FAILURE(status))
            return std::nullopt;
        ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status))
            return std::nullopt;
    }
    ucnv_resetToUnicode(conv.get());
    // Every encoding here makes at most one unit per byte.
    std::u16string out(bytes.size(), u'\0');
    UChar* target = reinterpret_cast<UChar*>(out.data());
    const char* source = bytes.data();
    ucnv_toUnicode(conv.get(), &target, target + out.size(), &source, bytes.data() + bytes.size(), nullptr, true,
                   &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<size_t>(target - reinterpret_cast<UChar*>(out.data())));
    return out;
}

// Whatever the encoding does not read becomes U+FFFD, and where it stands and
// how many bytes it took is written down.
struct RepairLog {
    const UChar* targetStart = nullptr;
    std::vector<TxtFile::Repair>* repairs = nullptr;
};

void repairingCallback(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t length,
                       UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR)
        return;
    const auto* log = static_cast<const RepairLog*>(context);
    log->repairs->push_back({static_cast<int64_t>(args->target - log->targetStart), length});
    *err = U_ZERO_ERROR;
    static const UChar kReplacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

// The bytes' text through a converter that repairs; only a chunk that did
// not decode strictly comes here, so the usual chunk keeps the fast path.
std::u16string decodeWithRepairs(std::string_view bytes, TxtFile::Encoding encoding,
                                 std::vector<TxtFile::Repair>& repairs) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(TxtFile::charsetName(encoding), &status));
    if (U_FAILURE(status))
        return {};
    // A byte gives at most one unit, a repaired one included.
    std::u16string out(bytes.size() + 1, u'\0');
    UChar* target = reinterpret_cast<UChar*>(out.data());
    RepairLog log{target, &repairs};
    ucnv_setToUCallBack(conv.get(), repairingCallback, &log, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    const char* source = bytes.data();
    ucnv_toUnicode(conv.get(), &target, target + out.size(), &source, bytes.data() + bytes.size(), nullptr, true,
                   &status);
    if (U_FAILURE(status)) {
        repairs.clear();
        return {};
    }
    out.resize(static_cast<size_t>(target - reinterpret_cast<UChar*>(out.data())));
    return out;
}

// NUL bytes are no text: every U+0000 of `text` (decoded from `bytes`) is
// left out, each run of them listed among the repairs with the bytes it took
// (one a NUL in a byte encoding, two in UTF-16), the repairs after it moved
// to the text's new indices.
void leaveOutNuls(std::string_view bytes, std::u16string& text, TxtFile::Encoding encoding,
                  std::vector<TxtFile::Repair>& repairs) {
    const bool utf16 = txtbytes::isUtf16(encoding);
    // A byte encoding's NUL is a zero byte: most chunks hold none, told at
    // memchr's speed.
    if (!utf16 && std::memchr(bytes.data(), 0, bytes.size()) == nullptr)
        return;
    const size_t first = text.find(u'\0');
    if (first == std::u16string::npos)
        return;
    const int64_t width = utf16 ? 2 : 1;
    std::vector<TxtFile::Repair> merged;
    merged.reserve(repairs.size() + 1);
    auto repair = repairs.begin();
    size_t out = first;
    for (size_t i = first; i < text.size();) {
        if (text[i] == u'\0') {
            size_t j = i;
            while (j < text.size() && text[j] == u'\0')
                ++j;
            for (; repair != repairs.end() && repair->index < static_cast<int64_t>(i); ++repair)
                merged.push_back(*repair);
            merged.push_back({static_cast<int64_t>(out), static_cast<int64_t>(j - i) * width, true});
            i = j;
            continue;
        }
        for (; repair != repairs.end() && repair->index <= static_cast<int64_t>(i); ++repair)
            merged.push_back({repair->index - static_cast<int64_t>(i - out), repair->bytes, repair->leftOut});
        text[out++] = text[i++];
    }
    for (; repair != repairs.end(); ++repair)
        merged.push_back({repair->index - static_cast<int64_t>(text.size() - out), repair->bytes, repair->leftOut});
    text.resize(out);
    repairs = std::move(merged);
}

// The first `unit` at or after `from` in `text`, or npos. memchr looks for
// one of its bytes far faster than a loop over the units; a hit in another
// unit holding the same byte goes on after that unit.
size_t findUnit(std::u16string_view text, size_t from, char16_t unit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size() * 2;
    const int low = unit & 0xFF;
    for (size_t at = from * 2; at < length;) {
        const void* hit = std::memchr(bytes + at, low, length - at);
        if (!hit)
            break;
        const size_t index = static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes) / 2;
        if (text[index] == unit)
            return index;
        at = (index + 1) * 2;
    }
    return std::u16string_view::npos;
}

core::Bytes readBytes(core::FileHandle& file, int64_t offset, int64_t length) {
    return txtbytes::readCounted(file, offset, length);
}

int64_t lineEndIn(const core::Bytes& bytes, int64_t base, int64_t from, TxtFile::Encoding encoding) {
    return txtbytes::lineEndIn(bytes, base, from, encoding);
}

// The bytes of a byte-order mark at the file's start that NUL bytes follow:
// it marks no text of its own, and is passed over with them. 0 for none.
int64_t markBeforeNuls(core::FileHandle& file, TxtFile::Encoding encoding) {
    const core::Bytes head = txtbytes::readCounted(file, 0, 4);
    const auto is = [&](std::initializer_list<uint8_t> bytes) {
        return head.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), head.begin());
    };
    switch (encoding) {
    case TxtFile::Encoding::Utf16Le:
        return is({0xFF, 0xFE, 0, 0}) ? 2 : 0;
    case TxtFile::Encoding::Utf16Be:
        return is({0xFE, 0xFF, 0, 0}) ? 2 : 0;
    case TxtFile::Encoding::Utf8:
        return is({0xEF, 0xBB, 0xBF, 0}) ? 3 : 0;
    case TxtFile::Encoding::Gb18030:
        return 0;
    }
    return 0;
}

std::optional<int64_t> sizeOf(core::FileHandle& file) {
    auto size = file.size();
    if (!size)
        return std::nullopt;
    return static_cast<int64_t>(*size);
}

} // namespace

const char* TxtFile::charsetName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return "UTF-8";
    case Encoding::Gb18030:
        return "GB18030";
    case Encoding::Utf16Le:
        return "UTF-16LE";
    case Encoding::Utf16Be:
        return "UTF-16BE";
    }
    return "UTF-8";
}

int TxtFile::getBlockLength() const {
    return device::Device::current().idiom() == device::Idiom::Pad ? kTabletBlockLength : kPhoneBlockLength;
}

void TxtFile::loadTxtFile(const std::string& path) {
    m_filePath = path;
    m_fileNameWithoutExtension = std::filesystem::path(path).stem().string();
    m_totalLength = 0;
    m_dataFrom = m_holeAt = -1;
    m_canDecode = false;
    auto file = core::FileHandle::forReading(path);
    if (!file)
        return;
    m_totalLength = sizeOf(*file).value_or(0);
    m_loadAll = getBlockLength() >= m_totalLength;
    const txtguess::Guess guess = txtguess::guess(*file, m_totalLength);
    BookState state;
    state.encoding = guess.encoding;
    state.canDecode = guess.canDecode;
    state.loadAll = m_loadAll;
    state.nuls = std::make_shared<const txtnul::NulMap>(
        txtnul::NulMap::of(*file, m_totalLength, txtbytes::isUtf16(guess.encoding),
                           markBeforeNuls(*file, guess.encoding)));
    // A file of nothing but NUL bytes holds no text: it is as empty.
    if (state.nuls->textEnd() == 0)
        m_totalLength = 0;
    m_encoding = state.encoding;
    m_canDecode = state.canDecode;
    std::lock_guard guard(s_booksLock);
    auto& book = s_books[bookKey(path)];
    state.chunkStart = book.chunkStart;
    book = state;
}

bool TxtFile::isLoadAllContent(const std::string& path) {
    auto book = findBook(path);
    return book && book->loadAll;
}

int64_t TxtFile::getChunkStartOffset(const std::string& path) {
    auto book = findBook(path);
    return book ? book->chunkStart : 0;
}

namespace {

// The NUL runs a book was found to hold when it was opened (none for a book
// not opened): asked at every page's percent, so the book's other state, its
// chunk's repairs among it, is not copied for it.
std::shared_ptr<const txtnul::NulMap> nulsOf(const std::string& path) {
    std::lock_guard guard(s_booksLock);
    auto it = s_books.find(bookKey(path));
    return it == s_books.end() ? nullptr : it->second.nuls;
}

} // namespace

int64_t TxtFile::textBytesBefore(const std::string& path, int64_t offset) {
    const auto nuls = nulsOf(path);
    return nuls ? nuls->textBefore(offset) : offset;
}

int64_t TxtFile::fileOffsetOfText(const std::string& path, int64_t text) {
    const auto nuls = nulsOf(path);
    return nuls ? nuls->fileOffsetOf(text) : text;
}

int64_t TxtFile::textEnd(const std::string& path, int64_t totalLength) {
    const auto nuls = nulsOf(path);
    return nuls ? std::min(totalLength, nuls->textEnd()) : totalLength;
}

void TxtFile::adoptBook(const std::string& path, int64_t totalLength) {
    m_filePath = path;
    m_totalLength = totalLength;
    m_dataFrom = m_holeAt = -1;
    m_canDecode = true;
    if (auto book = findBook(path)) {
        m_encoding = book->encoding;
        m_loadAll = book->loadAll;
        return;
    }
    // A book read before it was opened: find its state now.
    TxtFile opened;
    opened.loadTxtFile(path);
    m_encoding = opened.m_encoding;
    m_loadAll = opened.m_loadAll;
}

void TxtFile::recordChunkStart(int64_t offset, std::vector<Repair> repairs) const {
    std::lock_guard guard(s_booksLock);
    auto& book = s_books[bookKey(m_filePath)];
    book.chunkStart = offset;
    book.chunkRepairs = std::move(repairs);
}

std::vector<TxtFile::Repair> TxtFile::getChunkRepairs(const std::string& path) {
    auto book = findBook(path);
    return book ? std::move(book->chunkRepairs) : std::vector<Repair>{};
}

std::u16string TxtFile::decodeRepairing(std::string_view bytes, Encoding encoding, std::vector<Repair>& repairs) {
    repairs.clear();
    std::u16string text;
    if (auto strict = decodeStrict(bytes, encoding))
        text = std::move(*strict);
    else
        text = decodeWithRepairs(bytes, encoding, repairs);
    leaveOutNuls(bytes, text, encoding, repairs);
    return text;
}

bool TxtFile::loadAll() const {
    return m_loadAll;
}

int64_t TxtFile::lineEndWidth() const {
    return txtbytes::isUtf16(m_encoding) ? 2 : 1;
}

int64_t TxtFile::findLineEnd(core::FileHandle& file, int64_t from, int64_t before) const {
    const int64_t width = lineEndWidth();
    before = std::min(before, m_totalLength);
    // A hole ends the text looked through: it is never read for a line end.
    if (from < before)
        before = std::min(before, nextHole(file, from));
    int64_t at = from;
    if (txtbytes::isUtf16(m_encoding) && at % 2)
        ++at;
    while (at < before) {
        // A line end that starts before `before` may end after it.
        const core::Bytes bytes = readBytes(file, at, std::min(kScanStep, before - at + width - 1));
        if (bytes.empty())
            return -1;
        const int64_t found = lineEndIn(bytes, at, at, m_encoding);
        if (found >= 0)
            return found < before ? found : -1;
        // UTF-16 units are read whole: an odd last byte starts no unit.
        const int64_t step = txtbytes::isUtf16(m_encoding) ? static_cast<int64_t>(bytes.size() & ~size_t{1})
                                                             : static_cast<int64_t>(bytes.size());
        if (step == 0)
            return -1;
        at += step;
    }
    return -1;
}

int64_t TxtFile::findLineEndBefore(core::FileHandle& file, int64_t before, int64_t floor) const {
    int64_t end = before;
    while (end > floor) {
        int64_t start = std::max<int64_t>(floor, end - kScanStep);
        if (txtbytes::isUtf16(m_encoding) && start % 2)
            --start;
        const core::Bytes bytes = readBytes(file, start, end + 1 - start);
        int64_t last = -1;
        for (int64_t at = start;;) {
            const int64_t found = lineEndIn(bytes, start, at, m_encoding);
            if (found < 0 || found >= before)
                break;
            last = found;
            at = found + lineEndWidth();
        }
        if (last >= 0)
            return last >= floor ? last : -1;
        end = start;
    }
    return -1;
}

int64_t TxtFile::longLineCut(core::FileHandle& file, int64_t start) const {
    const int64_t most = std::min(limits::kTxtChunkBytes, m_totalLength - start);
    // UTF-8 and UTF-16 tell a character's end by its last bytes; GB18030 only
    // by reading from the piece's start.
    const int64_t tail = m_encoding == Encoding::Gb18030 ? most : std::min<int64_t>(most, 4);
    const core::Bytes bytes = readBytes(file, start + most - tail, tail);
    if (static_cast<int64_t>(bytes.size()) != tail)
        return -1;
    const int64_t whole = most - tail + txtbytes::wholeCharactersLength(core::asStringView(bytes), m_encoding);
    // A piece that holds no whole character (bytes no encoding reads) is
    // taken as it is, and repaired.
    return whole > 0 ? whole : most;
}

int64_t TxtFile::longLineStart(core::FileHandle& file, int64_t from, int64_t end) const {
    const core::Bytes bytes = readBytes(file, from, end + 1 - from);
    if (static_cast<int64_t>(bytes.size()) != end + 1 - from)
        return from;
    return from + txtbytes::firstCharacterStart(core::asStringView(bytes), m_encoding);
}

int64_t TxtFile::jumpStart(core::FileHandle& file, int64_t offset) const {
    int64_t from = std::max<int64_t>(0, offset - kSyncReach);
    from -= from % 2;
    const int64_t to = std::min(m_totalLength, offset + kSyncReach);
    const core::Bytes bytes = readBytes(file, from, to - from);
    return from + txtbytes::characterStartFrom(core::asStringView(bytes), offset - from, m_encoding);
}

bool TxtFile::getBackwardNextLineWithOffset(int64_t offset, core::FileHandle& file, int64_t& beginOffset,
                                            int64_t& endOffset) {
    if (offset < 0 || offset >= m_totalLength - 1)
        return false;
    const int64_t width = lineEndWidth();
    // Each search looks as far as a chunk may reach: a line end further on
    // ends a line longer than any chunk.
    const int64_t reach = limits::kTxtChunkBytes;
    if (offset == 0) {
        beginOffset = 0;
    } else {
        const int64_t found = findLineEnd(file, offset, offset + reach);
        if (found < 0 && offset + reach < m_totalLength)
            return false;
        beginOffset = found < 0 ? m_totalLength - 1 : found + width - 1;
    }
    const int64_t next = beginOffset + 1 < m_totalLength ? findLineEnd(file, beginOffset + 1, beginOffset + 1 + reach) : -1;
    endOffset = next < 0 ? std::min(m_totalLength - 1, beginOffset + reach) : next + width - 1;
    return true;
}

int64_t TxtFile::computeSafeOffsetFrom(int64_t start, int64_t chunkSize, core::FileHandle& file) {
    if (start < 0)
        return -1;
    if (start >= m_totalLength)
        return 0;
    if (start == m_totalLength - 1)
        return 1;
    if (start + chunkSize >= m_totalLength - 1)
        return m_totalLength - start;
    // The chunk ends where the line end at or after `start + chunkSize` ends,
    // as the begin of getBackwardNextLineWithOffset; the line after it, which
    // that also finds, is of no use here and costs another read. A line end
    // is looked for only as far as a chunk may reach: a line longer than that
    // is read a piece at a time.
    const int64_t at = start + chunkSize;
    if (at < 0)
        return -1;
    const int64_t width = lineEndWidth();
    const int64_t reach = std::min(m_totalLength, start + limits::kTxtChunkBytes);
    // A hole ends the text a chunk holds (NUL bytes are no text): the chunk
    // ends at the last line end before it past the chunk's size, else where
    // the hole begins, and the next chunk begins past the hole.
    const int64_t hole = std::min(reach, nextHole(file, start));
    if (hole < reach) {
        if (at >= hole)
            return hole - start;
        const int64_t before = findLineEnd(file, at, hole - width + 1);
        return before >= 0 ? before + width - start : hole - start;
    }
    const int64_t found = findLineEnd(file, at, reach - width + 1);
    if (found >= 0)
        return found + width - start;
    if (reach == m_totalLength)
        return m_totalLength - start;
    return longLineCut(file, start);
}

int64_t TxtFile::computeSafeOffsetTo(int64_t end, int64_t chunkSize, core::FileHandle& file) {
    if (end < 0)
        return -1;
    if (end == 0)
        return 0;
    if (end <= chunkSize + 100)
        return end + 1;
    const int64_t from = end - chunkSize - 100;
    // A hole ends the text a chunk holds: the chunk begins no earlier than
    // where the text before `end` resumes after one.
    const int64_t reachFloor = std::max<int64_t>(0, end + 1 - limits::kTxtChunkBytes);
    const int64_t resumes = txtnul::runStart(file, end, reachFloor);
    if (resumes > from)
        return end - resumes + 1;
    int64_t begin = findLineEnd(file, from, end - lineEndWidth() + 1);
    // No line end starts the chunk before `end` (one very long line): go back
    // to the line end before the search point, or to the start of the file,
    // as far as a chunk may reach; a line longer than that is read a piece at
    // a time, the piece beginning on the first character in reach.
    if (begin < 0) {
        const int64_t floor = std::max(reachFloor, resumes);
        begin = findLineEndBefore(file, from, floor);
        if (begin < 0) {
            if (floor == resumes && floor > reachFloor)
                return end + 1 - floor; // from where the text resumes
            return floor == 0 ? end + 1 : end + 1 - longLineStart(file, floor, end);
        }
    }
    return end - begin + 1;
}

std::optional<std::u16string> TxtFile::readDecoded(core::FileHandle& file, int64_t offset, int64_t length,
                                                   std::vector<Repair>& repairs) const {
    repairs.clear();
    const core::Bytes bytes = readBytes(file, offset, length);
    if (static_cast<int64_t>(bytes.size()) != length)
        return std::nullopt;
    return decodeRepairing(core::asStringView(bytes), m_encoding, repairs);
}

std::optional<std::u16string> TxtFile::readWhole(std::vector<Repair>& repairs) const {
    auto file = core::FileHandle::forReading(m_filePath);
    if (!file)
        return std::nullopt;
    return readDecoded(*file, 0, m_totalLength, repairs);
}

int64_t TxtFile::nextHole(core::FileHandle& file, int64_t from) const {
    if (from >= m_dataFrom && from < m_holeAt)
        return m_holeAt;
    m_dataFrom = from;
    m_holeAt = txtnul::holeAt(file, from, m_totalLength);
    return m_holeAt;
}

txtnul::Skip TxtFile::skipNulsBack(core::FileHandle& file, int64_t end) const {
    const int64_t width = lineEndWidth();
    const int64_t unit = std::max<int64_t>(0, end + 1 - width);
    const core::Bytes last = readBytes(file, unit, end + 1 - unit);
    if (last.empty() || std::any_of(last.begin(), last.end(), [](uint8_t b) { return b != 0; }))
        return {end, txtnul::Stop::Text};
    return txtnul::backward(file, end, txtbytes::isUtf16(m_encoding), limits::kTxtChunkBytes);
}

int64_t TxtFile::getContent(int64_t startOffset, std::optional<std::u16string>& content) {
    return getContent(startOffset, true, content);
}

int64_t TxtFile::getContent(int64_t startOffset, bool computeStartOffset, std::optional<std::u16string>& content) {
    return getContentThrough(nullptr, startOffset, computeStartOffset, content);
}

int64_t TxtFile::getContentThrough(core::FileHandle* file, int64_t startOffset, bool computeStartOffset,
                                   std::optional<std::u16string>& content, int64_t* chunkStart) {
    if (chunkStart)
        *chunkStart = startOffset;
    content.reset();
    // The last byte of the file is a chunk of its own when it follows the
    // last line end; only past the end is there nothing to read.
    if (startOffset >= m_totalLength) {
        if (computeStartOffset)
            recordChunkStart(std::max<int64_t>(0, m_totalLength - 1));
        return m_totalLength;
    }
    std::vector<Repair> repairs;
    // The chunk start (and its repairs) follow only a chunk that was read:
    // the text shown stays the one they describe.
    if (loadAll()) {
        content = readWhole(repairs);
        if (computeStartOffset && content)
            recordChunkStart(0, std::move(repairs));
        return m_totalLength;
    }
    std::optional<core::FileHandle> opened;
    if (!file) {
        opened = core::FileHandle::forReading(m_filePath);
        if (!opened)
            return -1;
        file = &*opened;
    }
    // The chunk begins where the text does, past NUL bytes at its start: a
    // hole passed over unread; stored NULs, which only a read tells, are
    // found in the chunk read and the chunk read again past them.
    int64_t start = startOffset == 0 ? markBeforeNuls(*file, m_encoding) : startOffset;
    if (start < m_totalLength && nextHole(*file, start) == start) {
        const txtnul::Skip skip =
            txtnul::forward(*file, start, m_totalLength, txtbytes::isUtf16(m_encoding), limits::kTxtChunkBytes);
        if (skip.stop != txtnul::Stop::Text) {
            content.emplace();
            return skip.at;
        }
        start = skip.at;
    }
    int64_t length = 0;
    for (int pass = 0; pass < 2; ++pass) {
        length = start < m_totalLength ? computeSafeOffsetFrom(start, getBlockLength(), *file) : 0;
        if (length == 0 && start >= m_totalLength && startOffset < m_totalLength) {
            content.emplace(); // a mark and nothing else
            return m_totalLength;
        }
        if (length == 0) {
            if (computeStartOffset)
                recordChunkStart(0);
            return 0;
        }
        if (length < 0)
            return -1;
        content = readDecoded(*file, start, length, repairs);
        const bool nulsFirst = content && !repairs.empty() && repairs.front().leftOut && repairs.front().index == 0;
        if (!nulsFirst || pass > 0 || repairs.front().bytes >= length)
            break;
        start += repairs.front().bytes;
    }
    if (chunkStart)
        *chunkStart = start;
    if (computeStartOffset && content)
        recordChunkStart(start, std::move(repairs));
    return start + length;
}

int64_t TxtFile::getNextBlockContentWithStart(int64_t startOffset, int64_t totalLength, const std::string& path,
                                              std::optional<std::u16string>& content) {
    adoptBook(path, totalLength);
    return getContent(startOffset, true, content);
}

int64_t TxtFile::getPrevBlockContentWithStart(int64_t endOffset, int64_t totalLength, const std::string& path,
                                              std::optional<std::u16string>& content) {
    adoptBook(path, totalLength);
    if (endOffset <= 0) {
        recordChunkStart(0);
        return 0;
    }
    std::vector<Repair> repairs;
    if (loadAll()) {
        content.reset();
        content = readWhole(repairs);
        if (content)
            recordChunkStart(0, std::move(repairs));
        return m_totalLength;
    }
    auto file = core::FileHandle::forReading(m_filePath);
    if (!file)
        return -1;
    // The chunk ends where the text does, before NUL bytes at its end;
    // nothing but NULs before it is the start of the book.
    const txtnul::Skip skip = skipNulsBack(*file, std::min(endOffset, m_totalLength - 1));
    if (skip.stop == txtnul::Stop::End) {
        content.emplace();
        return 0;
    }
    if (skip.stop == txtnul::Stop::Budget) {
        content.emplace();
        return skip.at;
    }
    const int64_t end = skip.at;
    const int64_t length = computeSafeOffsetTo(end, getBlockLength(), *file);
    if (length < 0)
        return -1;
    if (length == 0) {
        recordChunkStart(0);
        return 0;
    }
    int64_t start = end + 1 - length;
    // A mark at the file's start that NULs follow is passed over with them,
    // as a read forwards passes it: alone, it is the start of the book.
    if (start == 0) {
        start = markBeforeNuls(*file, m_encoding);
        if (start > end) {
            content.emplace();
            return 0;
        }
    }
    content = readDecoded(*file, start, end + 1 - start, repairs);
    if (content)
        recordChunkStart(start, std::move(repairs));
    return start - 1;
}

int64_t TxtFile::goToContent(int64_t offset, const std::string& path, int64_t totalLength,
                             std::optional<std::u16string>& content, int64_t& pos) {
    adoptBook(path, totalLength);
    // A jump shows the first line that starts at or after its offset, in the
    // last chunk as anywhere else: the position is found from the offset's
    // own place in the chunk, not from its share of the whole book, which in
    // the last chunk lands on the book's last page. A page of at least 15
    // characters still shows at the very end.
    auto landing = [&](const std::u16string& text, int64_t chunkStart, const std::vector<Repair>& repairs) {
        const auto length = static_cast<int64_t>(text.size());
        int64_t index = txtbytes::landingIndex(text, chunkStart, repairs, offset, m_encoding) - 1;
        if (index >= length - 15)
            index = length - 15;
        return std::max<int64_t>(0, index);
    };
    if (loadAll()) {
        std::vector<Repair> repairs;
        content = readWhole(repairs);
        if (content) {
            pos = landing(*content, 0, repairs);
            recordChunkStart(0, std::move(repairs));
        }
        return m_totalLength;
    }
    if (offset > 0 && offset >= totalLength - getBlockLength()) {
        const int64_t answer = getPrevBlockContentWithStart(totalLength - 1, totalLength, path, content);
        if (content)
            pos = landing(*content, getChunkStartOffset(path), getChunkRepairs(path));
        return answer;
    }
    pos = 0;
    int64_t begin = 0;
    if (offset > 0) {
        // The chunk starts at the line end before the first line at or after
        // the offset (the line end that ends at or after the byte before it);
        // its page leaves the line end out.
        int64_t end = 0;
        auto file = core::FileHandle::forReading(m_filePath);
        const int64_t from = offset - lineEndWidth();
        if (file && getBackwardNextLineWithOffset(from, *file, begin, end)) {
            if (begin > 0)
                begin -= lineEndWidth() - 1; // start at the line end's first byte
        } else if (file && from >= 0 && from < m_totalLength - 1) {
            // No line ends within a chunk's reach: the offset lies in a line
            // longer than a chunk, and the jump shows that line from the
            // first character at or after the offset, on its first page.
            pos = -1;
            return getNextBlockContentWithStart(jumpStart(*file, offset), totalLength, path, content);
        } else {
            begin = 0;
        }
    }
    const int64_t answer = getNextBlockContentWithStart(begin, totalLength, path, content);
    // A chunk that begins past NUL bytes begins on its text, shown from its
    // first page: there is no line end to leave out.
    if (content && getChunkStartOffset(path) != begin)
        pos = -1;
    return answer;
}

bool TxtFile::computebStartAndbEndOffsetInFile(const std::string& path, std::u16string_view chunk,
                                               std::u16string_view page, int64_t position, int64_t totalLen,
                                               int64_t& bStart, int64_t& bEnd) {
    bStart = 0;
    bEnd = 0;
    const auto book = findBook(path);
    const Encoding encoding = book ? book->encoding : Encoding::Utf8;
    if (book && book->loadAll && chunk == page) {
        bEnd = totalLen - 1;
        return true;
    }
    if (position < 0 || position > static_cast<int64_t>(chunk.size()))
        return false;
    auto before = txtbytes::encodedLength(chunk.substr(0, static_cast<size_t>(position)), encoding);
    auto pageBytes = txtbytes::encodedLength(page, encoding);
    if (!before || !pageBytes)
        return false;
    // A repaired spot is one U+FFFD in the text but its own bytes in the
    // file; the repairs belong to this chunk only when each still stands on
    // its U+FFFD, and to the page only when the page is that part of it.
    if (book && !book->chunkRepairs.empty()) {
        const bool ours = std::all_of(book->chunkRepairs.begin(), book->chunkRepairs.end(), [&](const Repair& r) {
            if (r.leftOut)
                return r.index >= 0 && r.index <= static_cast<int64_t>(chunk.size());
            return r.index >= 0 && r.index < static_cast<int64_t>(chunk.size()) &&
                   chunk[static_cast<size_t>(r.index)] == u'\uFFFD';
        });
        const int64_t pageEnd = position + static_cast<int64_t>(page.size());
        const bool pageInChunk =
            pageEnd <= static_cast<int64_t>(chunk.size()) && chunk.substr(static_cast<size_t>(position), page.size()) == page;
        if (ours) {
            const int64_t width = txtbytes::replacementWidth(encoding);
            // NUL bytes left out before the page's first character are
            // before the page; those after its last character after it. A
            // page with no character (a chunk of NULs alone) begins where
            // they do: past them it would begin past its chunk.
            for (const Repair& r : book->chunkRepairs) {
                const int64_t extra = r.bytes - (r.leftOut ? 0 : width);
                const bool atPageStart = r.leftOut && r.index == position && !page.empty();
                if (r.index < position || atPageStart)
                    *before += extra;
                else if (pageInChunk && r.index < pageEnd)
                    *pageBytes += extra;
            }
        }
    }
    bStart = *before + (book ? book->chunkStart : 0);
    bEnd = *pageBytes > 0 ? bStart + *pageBytes - 1 : bStart;
    return true;
}

std::vector<TxtChapterEntry> TxtFile::parseChaptersWithTxtFilePath(const std::string& path, int64_t totalLength,
                                                                   const std::function<void(float)>& report,
                                                                   size_t maxChapters) {
    adoptBook(path, totalLength);
    std::vector<TxtChapterEntry> chapters;
    // One handle for the whole scan; a book that cannot be opened gives what
    // each chunk's own opening would have given.
    auto file = core::FileHandle::forReading(m_filePath);
    int64_t offset = 0;
    while (offset < totalLength) {
        std::optional<std::u16string> chunk;
        // A chunk past NUL bytes is listed where its text begins, which a
        // read from there begins on too.
        int64_t start = offset;
        const int64_t answer = getContentThrough(file ? &*file : nullptr, offset, false, chunk, &start);
        if (chunk)
            searchChaptersInBlock(*chunk, start, kChapterTitlePattern, chapters);
        // A full list takes no more: the rest of the book is not scanned.
        if (chapters.size() >= maxChapters) {
            chapters.resize(maxChapters);
            break;
        }
        if (answer >= totalLength || answer <= offset)
            break;
        if (report)
            report(static_cast<float>(answer) / static_cast<float>(totalLength));
        offset = answer;
    }
    return chapters;
}

void TxtFile::searchChaptersInBlock(std::u16string_view block, int64_t offset, std::u16string_view regex,
                                    std::vector<TxtChapterEntry>& chaptersInfo) {
    std::vector<uint64_t> matches;
    if (regex == kChapterTitlePattern) {
        // Every title holds 第 after its opening brackets, and at most 23
        // units follow it (ten digits may be supplementary characters): the
        // pattern runs only where a title can start, over the few units it
        // can cover, which finds the same matches as one search after
        // another over the rest of the chunk.
        auto isBracket = [](char16_t c) { return c == u'[' || c == u'【' || c == u'［'; };
        uint64_t next = 0;
        for (size_t at = findUnit(block, 0, u'第'); at != std::u16string_view::npos;
             at = findUnit(block, at + 1, u'第')) {
            if (at < next)
                continue;
            uint64_t start = at;
            while (start > next && isBracket(block[start - 1]))
                --start;
            const uint64_t end = std::min<uint64_t>(block.size(), at + 24);
            const TextRange found = RegexAdditions::rangeOfRegex(block, regex, 0, {start, end - start});
            if (!found.found())
                continue;
            matches.push_back(found.location);
            next = found.end();
        }
    } else {
        TextRange range{0, block.size()};
        for (;;) {
            const TextRange found = RegexAdditions::rangeOfRegex(block, regex, 0, range);
            if (!found.found())
                break;
            matches.push_back(found.location);
            const uint64_t next = found.end() + (found.length == 0 ? 1 : 0);
            if (next > block.size())
                break;
            range = {next, block.size() - next};
        }
    }
    if (matches.empty())
        return;

    // A carriage return counts as a space, here and in a title; only the
    // few units checked or taken are looked at that way, not the whole chunk.
    auto nearLineStart = [&](uint64_t at) { return block[at] == u' ' || block[at] == u'\r' || block[at] == u'\n'; };
    size_t last = 0;
    // The first line end at or after the match: found again only once a
    // match lies past it, so a chunk of one long line of matches is looked
    // through once, not once a match.
    size_t newline = 0;
    bool newlineFound = false;
    for (uint64_t m : matches) {
        if (m > 1 && !nearLineStart(m - 1) && m > 2 && !nearLineStart(m - 2))
            continue;
        if (!newlineFound || (newline != std::u16string_view::npos && newline < m)) {
            newline = block.find(u'\n', m);
            newlineFound = true;
        }
        if (newline == std::u16string_view::npos)
            continue;
        if (newline - m > limits::kTxtTitleUnits || newline == last)
            continue;
        std::u16string title(block.substr(m, newline - m));
        std::replace(title.begin(), title.end(), u'\r', u' ');
        chaptersInfo.push_back({core::text::toUtf8Lenient(title), offset, static_cast<int64_t>(m)});
        last = newline;
    }
}

} // namespace pw
