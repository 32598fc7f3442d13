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

// The byte-order mark at the start of `head` (the file's first bytes), and
// how many bytes it takes.
struct ByteOrderMark {
    TxtFile::Encoding encoding;
    size_t length;
};

std::optional<ByteOrderMark> markAtStart(const core::Bytes& head) {
    if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
        return ByteOrderMark{TxtFile::Encoding::Utf8, 3};
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE)
        return ByteOrderMark{TxtFile::Encoding::Utf16Le, 2};
    if (head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF)
        return ByteOrderMark{TxtFile::Encoding::Utf16Be, 2};
    return std::nullopt;
}

// Whether `text`, the head's bytes after a byte-order mark, is for the most
// part no characters at all in the mark's encoding: more of its UTF-16 units
// are lone surrogates or noncharacters (U+FFFE, U+FFFF) than are characters,
// or more of its bytes are ones no UTF-8 sequence takes than are characters'
// bytes. NULs count for neither (they are no text, and left out of it).
bool mostlyNoCharacters(std::string_view text, TxtFile::Encoding encoding) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    size_t characters = 0, none = 0;
    if (txtbytes::isUtf16(encoding)) {
        const bool le = encoding == TxtFile::Encoding::Utf16Le;
        auto unitAt = [&](size_t i) -> uint16_t {
            return le ? static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8)
                      : static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]);
        };
        for (size_t i = 0; i + 1 < n; i += 2) {
            const uint16_t u = unitAt(i);
            if (u == 0)
                continue;
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
                const uint16_t next = unitAt(i + 2);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    characters += 2;
                    i += 2;
                    continue;
                }
            }
            const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
            (surrogate || u >= 0xFFFE ? none : characters) += 1;
        }
        return none > characters;
    }
    // UTF-8: the bytes of well-formed sequences against those none takes; a
    // sequence cut by the head's end is neither.
    std::vector<TxtFile::Repair> repairs;
    const std::u16string decoded = TxtFile::decodeRepairing(text, encoding, repairs);
    for (const TxtFile::Repair& r : repairs)
        none += r.leftOut ? 0 : static_cast<size_t>(r.bytes);
    characters = n - std::min(n, none) - static_cast<size_t>(std::count(text.begin(), text.end(), '\0'));
    return none > characters;
}

// Whether `text`, the head's bytes after a byte-order mark, is whole text of
// another encoding the reader knows, long enough that chance does not make
// it so: UTF-8 (ASCII too) or GB18030 after a UTF-16 mark, and never a zero
// byte, which UTF-16 holds in every unit of ASCII (a line end, a space);
// GB18030 that is not UTF-8 after a UTF-8 mark. GB18030 takes most pairs of
// bytes, so it needs a longer stretch than UTF-8 does to tell.
bool wholeInAnother(std::string_view text, TxtFile::Encoding marked, bool complete) {
    constexpr size_t kUtf8Stretch = 256;
    constexpr size_t kGbStretch = 4096;
    if (txtbytes::isUtf16(marked)) {
        if (text.find('\0') != std::string_view::npos)
            return false;
        return (text.size() >= kUtf8Stretch && decodes(text, "UTF-8", complete)) ||
               (text.size() >= kGbStretch && decodes(text, "GB18030", complete));
    }
    return text.size() >= kGbStretch && !decodes(text, "UTF-8", complete) && decodes(text, "GB18030", complete);
}

} // namespace

Guess guess(core::FileHandle& file, int64_t totalLength) {
    // A byte-order mark decides the encoding: a book saved with one is in
    // that encoding, however much of it was damaged since (a lone surrogate
    // or a bad byte reads as U+FFFD wherever it lies). Unless the text after
    // the mark plainly is not in it: for the most part no characters at all
    // in it, or whole text of another encoding the reader knows (see
    // mostlyNoCharacters and wholeInAnother); then the mark is set aside and
    // the encoding told from the text after it, as for a book without one.
    int64_t from = 0;
    bool utf16SetAside = false;
    if (const auto mark = markAtStart(txtbytes::readCounted(file, 0, std::min<int64_t>(totalLength, 3)))) {
        // The text after the mark, past any NUL bytes.
        const bool utf16 = txtbytes::isUtf16(mark->encoding);
        const auto length = static_cast<int64_t>(mark->length);
        const int64_t resumes = findByte(file, length, totalLength, true, [](uint8_t b) { return b != 0; });
        if (resumes < 0)
            return Guess{mark->encoding, true};
        const int64_t at = utf16 ? resumes & ~int64_t{1} : resumes;
        const core::Bytes bytes = txtbytes::readCounted(file, at, std::min(totalLength - at, kHeadLength));
        const std::string_view after(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const bool complete = at + static_cast<int64_t>(bytes.size()) >= totalLength;
        const std::string_view weighed = utf16 ? after.substr(0, after.size() & ~size_t{1}) : after;
        if (!mostlyNoCharacters(weighed, mark->encoding) && !wholeInAnother(after, mark->encoding, complete))
            return Guess{mark->encoding, true};
        from = length;
        utf16SetAside = utf16;
    }
    // Where the text begins: a run of NUL bytes (the hole of a sparse file, or
    // a file padded with them) is no text, and in UTF-16 it is as many U+0000
    // as in a byte encoding; the guess looks past it. The head starts on an
    // even offset, so UTF-16 units stay whole (past a mark set aside, where
    // the text after it begins).
    const int64_t text = findByte(file, from, totalLength, true, [](uint8_t b) { return b != 0; });
    const int64_t base = text < 0 ? from : std::max(from, text & ~int64_t{1});
    const core::Bytes head = txtbytes::readCounted(file, base, std::min(totalLength - base, kHeadLength));
    const bool headIsWhole = base + static_cast<int64_t>(head.size()) >= totalLength;
    const std::string_view headText(reinterpret_cast<const char*>(head.data()), head.size());
    // The candidate: zero bytes in UTF-16 (not after a UTF-16 mark set
    // aside: that text is not UTF-16), or text that reads as UTF-8. Nothing
    // recognised means GB18030.
    std::optional<TxtFile::Encoding> candidate;
    if (text >= 0 && !utf16SetAside)
        candidate = utf16ByItsBytes(headText, static_cast<size_t>(text - base));
    if (!candidate && textReadsAsUtf8(file, std::max<int64_t>(text, from), totalLength))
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
