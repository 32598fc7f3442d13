#pragma once

// Text books for the tests, written in the encodings the reader knows, with
// the byte sizes and line ends a test asks for.

#include "platform/core/Text.h"
#include "platform/device/Device.h"
#include "reading/txt/TxtFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pw::test {

inline std::string encodeAs(const std::u16string& text, TxtFile::Encoding encoding) {
    auto bytes = core::text::encode(text, TxtFile::charsetName(encoding));
    EXPECT_TRUE(bytes);
    return bytes.value_or("");
}

// Lines with a chapter title now and then and a CJK character right before
// every line end, grown to exactly `size` bytes with ASCII padding in the
// last line. In UTF-16LE `size` must be even.
inline std::string bookOfSize(TxtFile::Encoding encoding, size_t size, bool crlf, bool finalLineEnd) {
    const std::u16string eol = crlf ? u"\r\n" : u"\n";
    const std::string tail = encodeAs(u"末" + (finalLineEnd ? eol : u""), encoding);
    const std::string pad = encodeAs(u"x", encoding);
    std::string bytes;
    for (int line = 0;; ++line) {
        const std::u16string next = line % 40 == 0 ? u"第一章 开端" + eol
                                                   : u"  行" + std::u16string(static_cast<size_t>(line % 7), u'a') +
                                                         u"满纸荒唐言，一把辛酸泪。好" + eol;
        const std::string encoded = encodeAs(next, encoding);
        if (bytes.size() + encoded.size() + tail.size() > size)
            break;
        bytes += encoded;
    }
    while (bytes.size() + tail.size() < size)
        bytes += pad;
    bytes += tail;
    EXPECT_EQ(bytes.size(), size);
    return bytes;
}

// A book damaged as books met in the wild are: `badBytes` bytes no encoding
// reads (0x80 and 0xFF by turns) stand right after the character nearest
// `fraction` of the text, and the file is cut one byte into its last
// character. `expected` is the text a reader that repairs shows: one U+FFFD
// for each bad byte and one for the cut character.
struct DamagedBook {
    std::string bytes;
    std::u16string expected;
    int64_t damageAt = 0; // byte offset of the first bad byte
};

inline DamagedBook damagedBook(std::u16string text, TxtFile::Encoding encoding, double fraction,
                               size_t badBytes = 136) {
    // The last character must take more than one byte to be cut inside.
    text += u"终";
    const auto at = static_cast<size_t>(static_cast<double>(text.size() - 1) * fraction);
    DamagedBook book;
    book.bytes = encodeAs(text.substr(0, at), encoding);
    book.damageAt = static_cast<int64_t>(book.bytes.size());
    for (size_t i = 0; i < badBytes; ++i)
        book.bytes += i % 2 ? '\xFF' : '\x80';
    book.bytes += encodeAs(text.substr(at), encoding);
    book.bytes.pop_back();
    book.expected = text.substr(0, at) + std::u16string(badBytes, u'\uFFFD') + text.substr(at, text.size() - at - 1) +
                    u'\uFFFD';
    return book;
}

// The same damage in a UTF-16 book, as books saved by a careless hand are:
// the byte-order mark of `bigEndian` first, `badUnits` trailing surrogates that
// no leading one pairs (each read as U+FFFD) after the character nearest
// `fraction`, a leading surrogate alone right before every 97th line end and
// a trailing one alone right after every 89th (where a chunk ends or begins),
// and the file cut one byte into its last character.
inline DamagedBook damagedUtf16Book(std::u16string text, bool bigEndian, double fraction, size_t badUnits = 68) {
    text += u"终";
    const auto at = static_cast<size_t>(static_cast<double>(text.size() - 1) * fraction);
    std::u16string units = u"\uFEFF", expected = u"\uFEFF";
    DamagedBook book;
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == at) {
            book.damageAt = static_cast<int64_t>(units.size()) * 2;
            units += std::u16string(badUnits, char16_t(0xDC00));
            expected += std::u16string(badUnits, u'\uFFFD');
        }
        const bool lineEnd = text[i] == u'\n' && ++lines > 0;
        if (lineEnd && lines % 97 == 0) {
            units += char16_t(0xD800);
            expected += u'\uFFFD';
        }
        units += text[i];
        expected += text[i];
        if (lineEnd && lines % 89 == 0) {
            units += char16_t(0xDC00);
            expected += u'\uFFFD';
        }
    }
    expected.back() = u'\uFFFD';
    for (size_t i = 0; i < units.size(); ++i) {
        const auto hi = static_cast<char>(units[i] >> 8), lo = static_cast<char>(units[i] & 0xFF);
        book.bytes += bigEndian ? hi : lo;
        book.bytes += bigEndian ? lo : hi;
    }
    book.bytes.pop_back();
    book.expected = std::move(expected);
    return book;
}

// Where a percent jump to byte `offset` lands: the file offset of the first
// line that starts at or after it (0 for 0), or -1 when none does.
inline int64_t firstLineStartFrom(const std::string& bytes, int64_t offset, TxtFile::Encoding encoding) {
    if (offset <= 0)
        return 0;
    if (encoding != TxtFile::Encoding::Utf16Le && encoding != TxtFile::Encoding::Utf16Be) {
        const size_t end = bytes.find('\n', static_cast<size_t>(offset - 1));
        return end == std::string::npos ? -1 : static_cast<int64_t>(end) + 1;
    }
    const size_t newline = encoding == TxtFile::Encoding::Utf16Le ? 0 : 1;
    for (int64_t at = offset - 2 + offset % 2; at + 1 < static_cast<int64_t>(bytes.size()); at += 2)
        if (at >= 0 && bytes[static_cast<size_t>(at) + newline] == '\n' &&
            bytes[static_cast<size_t>(at) + 1 - newline] == '\0')
            return at + 2;
    return -1;
}

// The tests read in phone-sized chunks unless they ask for another device.
inline constexpr device::ScreenMetrics kPhoneScreen{320, 480, 2};

class PhoneScreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override { device::Device::current().setScreen(kPhoneScreen); }
    void TearDown() override { device::Device::current().reset(); }
};

inline ::testing::Environment* const kPhoneScreenEnvironment =
    ::testing::AddGlobalTestEnvironment(new PhoneScreenEnvironment);

} // namespace pw::test
