#include "reading/txt/TxtTextBytes.h"

#include "platform/core/FileHandle.h"
#include "platform/core/Text.h"
#include "reading/LocalBookWork.h"

#include <algorithm>

namespace pw::txtbytes {

core::Bytes readCounted(core::FileHandle& file, int64_t offset, int64_t length) {
    if (offset < 0 || length <= 0)
        return {};
    // One call, not a seek and a read: a chapter scan makes two of these per chunk.
    auto bytes = file.readAt(static_cast<uint64_t>(offset), static_cast<size_t>(length));
    if (!bytes)
        return {};
    localwork::countRead(bytes->size());
    return std::move(*bytes);
}

int64_t lineEndIn(const core::Bytes& bytes, int64_t base, int64_t from, TxtFile::Encoding encoding) {
    const int64_t end = base + static_cast<int64_t>(bytes.size());
    if (isUtf16(encoding)) {
        // The byte that holds 0x0A and the one that holds 0x00.
        const int64_t newline = encoding == TxtFile::Encoding::Utf16Le ? 0 : 1;
        int64_t i = std::max<int64_t>(from, base);
        if (i % 2)
            ++i;
        for (; i + 1 < end; i += 2)
            if (bytes[static_cast<size_t>(i - base + newline)] == 0x0A &&
                bytes[static_cast<size_t>(i - base + 1 - newline)] == 0x00)
                return i;
        return -1;
    }
    for (int64_t i = std::max<int64_t>(from, base); i < end; ++i)
        if (bytes[static_cast<size_t>(i - base)] == 0x0A)
            return i;
    return -1;
}

int64_t replacementWidth(TxtFile::Encoding encoding) {
    switch (encoding) {
    case TxtFile::Encoding::Utf8:
        return 3;
    case TxtFile::Encoding::Gb18030:
        return 4;
    case TxtFile::Encoding::Utf16Le:
    case TxtFile::Encoding::Utf16Be:
        return 2;
    }
    return 3;
}

std::optional<int64_t> encodedLength(std::u16string_view text, TxtFile::Encoding encoding) {
    switch (encoding) {
    case TxtFile::Encoding::Utf16Le:
    case TxtFile::Encoding::Utf16Be:
        return static_cast<int64_t>(text.size()) * 2;
    case TxtFile::Encoding::Utf8: {
        int64_t n = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c < 0x80) {
                n += 1;
            } else if (c < 0x800) {
                n += 2;
            } else if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                    return std::nullopt;
                n += 4;
                ++i;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                return std::nullopt;
            } else {
                n += 3;
            }
        }
        return n;
    }
    case TxtFile::Encoding::Gb18030: {
        auto bytes = core::text::encode(text, "GB18030");
        if (!bytes)
            return std::nullopt;
        return static_cast<int64_t>(bytes->size());
    }
    }
    return std::nullopt;
}

int64_t landingIndex(std::u16string_view chunk, int64_t chunkStart, const std::vector<TxtFile::Repair>& repairs,
                     int64_t offset, TxtFile::Encoding encoding) {
    const auto length = static_cast<int64_t>(chunk.size());
    if (chunkStart == 0 && offset <= 0)
        return 0;
    const int64_t repairWidth = replacementWidth(encoding);
    auto repair = repairs.begin();
    // The file offset of index `to`, counted on from `at` at index `from`:
    // the text's own width, each repaired spot counted as its bytes. The
    // offset of an index is its character's, past NUL bytes left out before
    // it (so those at `from` are in `at` already).
    auto counts = [&](const TxtFile::Repair& r, int64_t to) { return r.leftOut ? r.index <= to : r.index < to; };
    auto advance = [&](int64_t at, int64_t from, int64_t to) -> std::optional<int64_t> {
        const auto width = encodedLength(chunk.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)),
                                         encoding);
        if (!width)
            return std::nullopt;
        at += *width;
        for (; repair != repairs.end() && counts(*repair, to); ++repair)
            if (repair->leftOut ? repair->index > from : repair->index >= from)
                at += repair->bytes - (repair->leftOut ? 0 : repairWidth);
        return at;
    };
    // Line by line: one width per line, not one per character.
    int64_t at = chunkStart;
    for (; repair != repairs.end() && repair->leftOut && repair->index == 0; ++repair)
        at += repair->bytes;
    int64_t lineStart = 0;
    for (;;) {
        const size_t end = chunk.find(u'\n', static_cast<size_t>(lineStart));
        if (end == std::u16string_view::npos || static_cast<int64_t>(end) + 1 >= length)
            break;
        const int64_t next = static_cast<int64_t>(end) + 1;
        const auto nextAt = advance(at, lineStart, next);
        if (!nextAt)
            return length;
        if (*nextAt >= offset)
            return next;
        at = *nextAt;
        lineStart = next;
    }
    // The offset lies in the last line: the character at or after it. A last
    // line may be a whole chunk of megabytes: it is measured a stretch at a
    // time up to the stretch that holds the offset, and that one character
    // by character.
    constexpr int64_t kStretch = 4096;
    auto isLead = [&](int64_t i) {
        return chunk[static_cast<size_t>(i)] >= 0xD800 && chunk[static_cast<size_t>(i)] <= 0xDBFF;
    };
    int64_t i = lineStart;
    while (at < offset) {
        int64_t next = std::min(length, i + kStretch);
        if (next < length && isLead(next - 1))
            --next;
        if (next >= length || next - i < 2)
            break;
        const auto kept = repair;
        const auto stretchAt = advance(at, i, next);
        if (!stretchAt)
            return length;
        if (*stretchAt >= offset) {
            repair = kept;
            break;
        }
        at = *stretchAt;
        i = next;
    }
    while (i < length) {
        if (at >= offset)
            return i;
        const int64_t next = i + (isLead(i) && i + 1 < length ? 2 : 1);
        const auto nextAt = advance(at, i, next);
        if (!nextAt)
            return length;
        at = *nextAt;
        i = next;
    }
    return length;
}

namespace {

bool txtInRange(uint8_t b, unsigned lo, unsigned hi) {
    return b >= lo && b <= hi;
}

// The bytes one GB18030 character takes from `p` (`left` bytes there), as the
// converter reads them; more than `left` when the character is cut short.
int64_t gbCharacterWidth(const uint8_t* p, int64_t left) {
    const uint8_t b = p[0];
    if (b < 0x80 || b == 0x80 || b == 0xFF)
        return 1;
    if (left < 2)
        return 2;
    const uint8_t second = p[1];
    if (txtInRange(second, 0x30, 0x39)) {
        if (left < 4)
            return 4;
        return txtInRange(p[2], 0x81, 0xFE) && txtInRange(p[3], 0x30, 0x39) ? 4 : 1;
    }
    if (txtInRange(second, 0x40, 0x7E) || txtInRange(second, 0x80, 0xFE))
        return 2;
    return 1;
}

// A GB18030 byte that is no part of a longer character: below every second
// byte, between the digits a four-byte character holds and the second bytes,
// DEL, and 0xFF, which no character holds.
bool gbStandsAlone(uint8_t b) {
    return b <= 0x2F || txtInRange(b, 0x3A, 0x3F) || b == 0x7F || b == 0xFF;
}

int64_t utf8SequenceLength(uint8_t lead) {
    if (txtInRange(lead, 0xC2, 0xDF))
        return 2;
    if (txtInRange(lead, 0xE0, 0xEF))
        return 3;
    if (txtInRange(lead, 0xF0, 0xF4))
        return 4;
    return 1;
}

bool utf8Continues(uint8_t b) {
    return txtInRange(b, 0x80, 0xBF);
}

} // namespace

int64_t wholeCharactersLength(std::string_view text, TxtFile::Encoding encoding) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    switch (encoding) {
    case TxtFile::Encoding::Utf16Le:
    case TxtFile::Encoding::Utf16Be: {
        int64_t end = length & ~int64_t{1};
        // A leading surrogate waits for the unit after it.
        const int64_t high = encoding == TxtFile::Encoding::Utf16Le ? 1 : 2;
        if (end >= 2 && txtInRange(bytes[end - high], 0xD8, 0xDB))
            end -= 2;
        return end;
    }
    case TxtFile::Encoding::Utf8:
        // The last sequence's lead is among the last four bytes.
        for (int64_t at = length - 1; at >= 0 && at >= length - 4; --at) {
            if (utf8Continues(bytes[at]))
                continue;
            return at + utf8SequenceLength(bytes[at]) > length ? at : length;
        }
        return length;
    case TxtFile::Encoding::Gb18030: {
        int64_t at = 0;
        while (at < length) {
            const int64_t width = gbCharacterWidth(bytes + at, length - at);
            if (at + width > length)
                break;
            at += width;
        }
        return at;
    }
    }
    return length;
}

int64_t firstCharacterStart(std::string_view text, TxtFile::Encoding encoding) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    if (encoding != TxtFile::Encoding::Gb18030)
        return characterStartFrom(text, 0, encoding);
    constexpr int64_t kNear = 64 * 1024;
    for (int64_t at = 0; at < length && at < kNear; ++at)
        if (gbStandsAlone(bytes[at]))
            return at;
    // Of the reads from each of the first four bytes, the first that ends on
    // the end; of the starts it passes, the last: reads that meet go on as
    // one, and the later start leaves out what only the earlier one read.
    for (int64_t from = 0; from < 4 && from < length; ++from) {
        int64_t at = from, latest = from;
        while (at < length) {
            at += gbCharacterWidth(bytes + at, length - at);
            if (at < 4)
                latest = at;
        }
        if (at == length)
            return latest;
    }
    return 0;
}

int64_t characterStartFrom(std::string_view text, int64_t at, TxtFile::Encoding encoding) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    at = std::clamp<int64_t>(at, 0, length);
    switch (encoding) {
    case TxtFile::Encoding::Utf16Le:
    case TxtFile::Encoding::Utf16Be: {
        // Units stand at even offsets; a trailing surrogate ends a character.
        at += at % 2;
        const int64_t high = encoding == TxtFile::Encoding::Utf16Le ? 1 : 0;
        return at + 1 < length && txtInRange(bytes[at + high], 0xDC, 0xDF) ? at + 2 : at;
    }
    case TxtFile::Encoding::Utf8:
        for (int64_t k = at; k < length && k < at + 4; ++k)
            if (!utf8Continues(bytes[k]))
                return k;
        return at;
    case TxtFile::Encoding::Gb18030: {
        for (int64_t q = at - 1; q >= 0; --q) {
            if (!gbStandsAlone(bytes[q]))
                continue;
            int64_t k = q;
            while (k < at)
                k += gbCharacterWidth(bytes + k, length - k);
            return std::min(k, length);
        }
        for (int64_t q = at; q < length; ++q)
            if (gbStandsAlone(bytes[q]))
                return q;
        return at;
    }
    }
    return at;
}

} // namespace pw::txtbytes
