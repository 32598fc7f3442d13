#include "reading/txt/TxtEncodingGuess.h"

#include "platform/core/FileHandle.h"
#include "reading/ReadingLimits.h"
#include "reading/txt/TxtTextBytes.h"

#include <unicode/ucnv.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pw::txtguess {

namespace {

constexpr int64_t kSampleLength = 2048;
// The head the candidate is told from: never more, however long its first line.
constexpr int64_t kHeadLength = 65536;
constexpr int64_t kPiece = 1 << 16;

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// True when `bytes` are valid in the charset; an incomplete sequence at the
// end is allowed when the bytes are only the start of a longer text.
bool decodes(std::string_view bytes, const char* charset, bool complete) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(charset, &status));
    if (U_FAILURE(status))
        return false;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return false;
    UChar buffer[4096];
    const char* source = bytes.data();
    const char* sourceLimit = bytes.data() + bytes.size();
    for (;;) {
        UChar* target = buffer;
        status = U_ZERO_ERROR;
        ucnv_toUnicode(conv.get(), &target, buffer + 4096, &source, sourceLimit, nullptr, complete, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        return U_SUCCESS(status);
    }
}

// The first offset at or after `offset` that holds data rather than a hole of
// a sparse file (`offset` itself where the file system tells no holes), or -1
// where only holes follow. The handle is read with pread, so its own offset
// may move.
int64_t nextData(core::FileHandle& file, int64_t offset) {
    const off_t found = ::lseek(file.fd(), static_cast<off_t>(offset), SEEK_DATA);
    if (found >= 0)
        return static_cast<int64_t>(found);
    return errno == ENXIO ? -1 : offset;
}

// The first byte at or after `from` for which `wanted` holds, looked for in
// at most limits::kTxtEncodingProbeBytes of the file's bytes; the holes of a
// sparse file (NUL bytes the file system does not keep) are passed over
// unread when `skipHoles`. -1 when there is none so far.
template <typename Wanted>
int64_t findByte(core::FileHandle& file, int64_t from, int64_t totalLength, bool skipHoles, Wanted wanted) {
    int64_t read = 0;
    for (int64_t at = from; at < totalLength && read < limits::kTxtEncodingProbeBytes;) {
        if (skipHoles) {
            at = nextData(file, at);
            if (at < 0 || at >= totalLength)
                return -1;
        }
        const int64_t n = std::min({kPiece, totalLength - at, limits::kTxtEncodingProbeBytes - read});
        const core::Bytes piece = txtbytes::readCounted(file, at, n);
        if (piece.empty())
            return -1;
        const auto hit = std::find_if(piece.begin(), piece.end(), wanted);
        if (hit != piece.end())
            return at + (hit - piece.begin());
        read += static_cast<int64_t>(piece.size());
        at += static_cast<int64_t>(piece.size());
    }
    return -1;
}

// Whether the book's text reads as UTF-8, judged where its first byte outside
// ASCII stands (looked for from `from`, where its text begins): a long ASCII
// preface or licence says nothing about the book after it. A book with no
// such byte at all, or none as far as the guess looks, is plain ASCII so far,
// which UTF-8 reads.
// One damaged spot is no reason to read the whole book in another encoding, so
// a window of text is weighed: well-formed multi-byte sequences against bytes
// no sequence takes. Text in a legacy double-byte encoding forms a sequence
// only now and then, and is outweighed many times over.
bool textReadsAsUtf8(core::FileHandle& file, int64_t from, int64_t totalLength) {
    constexpr int64_t kWindow = 4096;
    const int64_t first = findByte(file, from, totalLength, false, [](uint8_t b) { return b >= 0x80; });
    if (first < 0)
        return true;
    const core::Bytes window = txtbytes::readCounted(file, first, std::min(kWindow, totalLength - first));
    const size_t n = window.size();
    size_t wellFormed = 0, stray = 0;
    for (size_t i = 0; i < n;) {
        const uint8_t b = window[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The second byte's range excludes overlong forms, surrogates and code
        // points past U+10FFFF, as the decoder does.
        size_t length = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        }
        if (length == 0) {
            ++stray;
            ++i;
            continue;
        }
        if (i + length > n)
            break; // cut by the window's end
        bool ok = window[i + 1] >= lo && window[i + 1] <= hi;
        for (size_t k = 2; k < length && ok; ++k)
            ok = window[i + k] >= 0x80 && window[i + k] <= 0xBF;
        if (ok) {
            ++wellFormed;
            i += length;
        } else {
            ++stray;
            ++i;
        }
    }
    return wellFormed > 0 && stray * 8 <= wellFormed;
}

// Whether the sample reads in the encoding. Where the sample is the whole
// book, its last character may be cut short: that reads as U+FFFD like any
// damage further in, and is no reason to refuse the book.
bool sampleReads(std::string_view sample, TxtFile::Encoding encoding, bool complete, bool wholeBook) {
    const char* charset = TxtFile::charsetName(encoding);
    return decodes(sample, charset, complete) || (wholeBook && decodes(sample, charset, false));
}

// Whether the sample reads in the encoding but for a few damaged spots, as
// the reader reads a damaged chunk, with each spot as U+FFFD: no more than
// one byte in 16 fails to decode, and the rest is varied text, at least 16
// different characters. A block of one byte over and over, which some
// encoding reads as one character repeated, is no text.
bool sampleMostlyReads(std::string_view sample, TxtFile::Encoding encoding) {
    constexpr size_t kMostly = 16;
    constexpr size_t kVaried = 16;
    std::vector<TxtFile::Repair> repairs;
    const std::u16string text = TxtFile::decodeRepairing(sample, encoding, repairs);
    int64_t damaged = 0;
    for (const TxtFile::Repair& r : repairs)
        damaged += r.leftOut ? 0 : r.bytes;
    if (text.empty() || static_cast<size_t>(damaged) * kMostly > sample.size())
        return false;
    std::vector<bool> seen(0x10000);
    size_t kinds = 0;
    for (char16_t c : text) {
        if (c == u'\uFFFD' || seen[c])
            continue;
        seen[c] = true;
        if (++kinds >= kVaried)
            return true;
    }
    return false;
}

// UTF-16 without a byte-order mark, told by its bytes: text in a byte
// encoding holds no zero byte, while UTF-16 holds one in every unit of ASCII.
// Its line ends (the unit U+000A, whose zero byte comes second in
// little-endian order and first in big-endian order) tell the order, and a
// UTF-16 text that names its order so may hold a few lone surrogates. Without
// enough line ends to tell, the order is the one the zero bytes' places say,
// if the head reads in it without damage. `head` begins at an even offset of
// the file, its text at `text` in it.
//
// Only units with one zero byte count: a run of NUL bytes (no text in any
// encoding) is no sign of UTF-16, and a few stray ones in a byte encoding's
// text are not either: UTF-16 text holds such a unit in every line end and
// space, and even text of CJK alone one unit in 256 or so.
std::optional<TxtFile::Encoding> utf16ByItsBytes(std::string_view head, size_t text) {
    const std::string_view units = head.substr(0, head.size() & ~size_t{1});
    size_t le = 0, be = 0, zerosFirst = 0, zerosSecond = 0;
    for (size_t i = text & ~size_t{1}; i + 1 < units.size(); i += 2) {
        const char first = units[i], second = units[i + 1];
        if ((first == 0) == (second == 0))
            continue;
        le += first == '\n' && second == 0;
        be += first == 0 && second == '\n';
        zerosFirst += i >= text && first == 0;
        zerosSecond += second == 0;
    }
    if (zerosFirst + zerosSecond < std::max<size_t>(1, units.size() / 2048))
        return std::nullopt;
    // Line ends enough that noise does not make them: four, or one in 8 KB
    // of a short head.
    const size_t enough = std::min<size_t>(4, 1 + units.size() / 8192);
    if (std::max(le, be) >= enough && std::max(le, be) >= 4 * std::min(le, be)) {
        const auto order = le > be ? TxtFile::Encoding::Utf16Le : TxtFile::Encoding::Utf16Be;
        if (decodes(units, TxtFile::charsetName(order), false) || sampleMostlyReads(units, order))
            return order;
        return std::nullopt;
    }
    const auto order = zerosSecond >= zerosFirst ? TxtFile::Encoding::Utf16Le : TxtFile::Encoding::Utf16Be;
    if (decodes(units, TxtFile::charsetName(order), false))
        return order;
    return std::nullopt;
}

} // namespace

Guess guess(core::FileHandle& file, int64_t totalLength) {
    // Where the text begins: a run of NUL bytes (the hole of a sparse file, or
    // a file padded with them) is no text, and in UTF-16 it is as many U+0000
    // as in a byte encoding; the guess looks past it. The head starts on an
    // even offset, so UTF-16 units stay whole.
    const int64_t text = findByte(file, 0, totalLength, true, [](uint8_t b) { return b != 0; });
    const int64_t base = text < 0 ? 0 : text & ~int64_t{1};
    const core::Bytes head = txtbytes::readCounted(file, base, std::min(totalLength - base, kHeadLength));
    const bool headIsWhole = base + static_cast<int64_t>(head.size()) >= totalLength;
    const std::string_view headText(reinterpret_cast<const char*>(head.data()), head.size());
    // The candidate: a byte-order mark at the file's start, or zero bytes in
    // UTF-16, or text that reads as UTF-8. Nothing recognised means GB18030.
    std::optional<TxtFile::Encoding> candidate;
    if (base == 0 && head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE)
        candidate = TxtFile::Encoding::Utf16Le;
    else if (base == 0 && head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF)
        candidate = TxtFile::Encoding::Utf16Be;
    else if (text >= 0)
        candidate = utf16ByItsBytes(headText, static_cast<size_t>(text - base));
    if (!candidate && textReadsAsUtf8(file, std::max<int64_t>(text, 0), totalLength))
        candidate = TxtFile::Encoding::Utf8;

    // The sample: up to the first line end at or after 2048 bytes of text.
    const TxtFile::Encoding sampleEncoding = candidate.value_or(TxtFile::Encoding::Gb18030);
    std::string_view sample = headText;
    bool complete = headIsWhole;
    if (static_cast<int64_t>(head.size()) >= kSampleLength) {
        const int64_t end = txtbytes::lineEndIn(head, base, base + kSampleLength, sampleEncoding);
        if (end >= 0) {
            const int64_t width = txtbytes::isUtf16(sampleEncoding) ? 2 : 1;
            sample = sample.substr(0, static_cast<size_t>(end - base + width));
            complete = true;
        }
    }
    const bool wholeBook = base + static_cast<int64_t>(sample.size()) >= totalLength;
    // A sample that reads whole decides; failing that, one that reads but
    // for a few damaged spots: the candidate, which its text chose, first.
    constexpr TxtFile::Encoding kFallback = TxtFile::Encoding::Gb18030;
    Guess g;
    g.canDecode = true;
    // UTF-16 holds no damage but lone surrogates, a unit each: its damage is
    // weighed over the whole head, so a run of them near the start, which
    // may outweigh the text of the first 2 KB, refuses no book.
    const std::string_view weighed = candidate && txtbytes::isUtf16(*candidate)
                                         ? headText.substr(0, head.size() & ~size_t{1})
                                         : sample;
    if (candidate && sampleReads(sample, *candidate, complete, wholeBook))
        g.encoding = *candidate;
    else if (candidate && sampleMostlyReads(weighed, *candidate))
        g.encoding = *candidate;
    else if (sampleReads(sample, kFallback, complete, wholeBook))
        g.encoding = kFallback;
    else {
        g.encoding = kFallback;
        g.canDecode = sampleMostlyReads(sample, kFallback);
    }
    return g;
}

} // namespace pw::txtguess
