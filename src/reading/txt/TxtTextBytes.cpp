#include "reading/txt/TxtTextBytes.h"

#include "platform/core/Text.h"

namespace pw::txtbytes {

int64_t replacementWidth(TxtFile::Encoding encoding) {
    switch (encoding) {
    case TxtFile::Encoding::Utf8:
        return 3;
    case TxtFile::Encoding::Gb18030:
        return 4;
    case TxtFile::Encoding::Utf16Le:
        return 2;
    }
    return 3;
}

std::optional<int64_t> encodedLength(std::u16string_view text, TxtFile::Encoding encoding) {
    switch (encoding) {
    case TxtFile::Encoding::Utf16Le:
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
    // the text's own width, each repaired spot counted as its bytes.
    auto advance = [&](int64_t at, int64_t from, int64_t to) -> std::optional<int64_t> {
        const auto width = encodedLength(chunk.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)),
                                         encoding);
        if (!width)
            return std::nullopt;
        at += *width;
        for (; repair != repairs.end() && repair->index < to; ++repair)
            if (repair->index >= from)
                at += repair->bytes - repairWidth;
        return at;
    };
    // Line by line: one width per line, not one per character.
    int64_t at = chunkStart;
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
    // The offset lies in the last line: the character at or after it.
    for (int64_t i = lineStart; i < length;) {
        if (at >= offset)
            return i;
        const bool pair = chunk[static_cast<size_t>(i)] >= 0xD800 && chunk[static_cast<size_t>(i)] <= 0xDBFF &&
                          i + 1 < length;
        const int64_t next = i + (pair ? 2 : 1);
        const auto nextAt = advance(at, i, next);
        if (!nextAt)
            return length;
        at = *nextAt;
        i = next;
    }
    return length;
}

} // namespace pw::txtbytes
