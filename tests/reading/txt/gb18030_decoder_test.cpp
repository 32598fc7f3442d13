#include "reading/txt/Gb18030Decoder.h"
#include "reading/txt/TxtFile.h"
#include "TxtTestFiles.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace pw {
namespace {

using test::TempDir;

// ICU's strict answer, opened here on its own so that the decoder is held
// to the converter and not to anything it shares with it.
std::optional<std::u16string> gbDecoderYardstick(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("GB18030", &status);
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::u16string out(bytes.size() + 4, u'\0');
    UChar* target = reinterpret_cast<UChar*>(out.data());
    const char* source = bytes.data();
    ucnv_toUnicode(conv, &target, target + out.size(), &source, bytes.data() + bytes.size(), nullptr, true, &status);
    ucnv_close(conv);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<size_t>(target - reinterpret_cast<UChar*>(out.data())));
    return out;
}

std::optional<std::u16string> gbDecoderFast(std::string_view bytes) {
    std::u16string out(u"left over");
    if (!Gb18030Decoder::decode(bytes, out))
        return std::nullopt;
    return out;
}

std::string gbHex(std::string_view bytes) {
    std::string out;
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        out += digits;
    }
    return out;
}

// Every pair of bytes, alone and between text, against the converter; most
// of them are codes of the table, the rest malformed or the start of a
// four-byte sequence cut short.
TEST(Gb18030Decoder, EveryTwoBytesDecodeAsTheConverterDoes) {
    int decoded = 0;
    for (unsigned lead = 0; lead < 256; ++lead)
        for (unsigned trail = 0; trail < 256; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const auto expected = gbDecoderYardstick(code);
            ASSERT_EQ(gbDecoderFast(code), expected) << gbHex(code);
            const std::string between = "\xB5\xDA" + code + "a\n";
            ASSERT_EQ(gbDecoderFast(between), gbDecoderYardstick(between)) << gbHex(between);
            decoded += expected.has_value();
        }
    // Not a vacuous agreement: the two-byte area decodes, 第 among it.
    EXPECT_GT(decoded, 23000);
    EXPECT_EQ(gbDecoderFast("\xB5\xDA"), std::u16string(u"第"));
}

TEST(Gb18030Decoder, EdgeCasesDecodeAsTheConverterDoes) {
    struct Case {
        const char* what;
        std::string bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"nothing", "", true},
        {"ASCII with a NUL and controls", std::string("a\0\t\r\n\x7F", 6), true},
        {"lead byte cut at the end", "abc\xB5", false},
        {"four-byte sequence cut after two", "\xB5\xDA\x81\x30", false},
        {"four-byte sequence cut after three", "\x81\x30\x81", false},
        {"four-byte in the basic plane", "\x81\x30\x81\x30", true},
        {"four-byte for U+FFFF", "\x84\x31\xA4\x39", true},
        {"four-byte outside the basic plane", "\x90\x30\x81\x30", true},
        {"last four-byte code", "\xE3\x32\x9A\x35", true},
        {"four-byte past the last code", "\xE3\x32\x9A\x36", false},
        {"highest four-byte form", "\xFE\x39\xFE\x39", false},
        {"four-byte gap after the basic plane", "\x84\x31\xA5\x30", false},
        {"four-byte with a bad third byte", "\x81\x30\x20\x30", false},
        {"four-byte with a bad fourth byte", "\x81\x30\x81\x20", false},
        {"byte 0x80",
         "ab\x80"
         "cd",
         false},
        {"byte 0xFF", "\xFF", false},
        {"lead before 0x7F", "\x81\x7F", false},
        {"lead before a space", "\x81 ", false},
        {"lead before a line end", "\xB5\n", false},
        {"lead before 0xFF", "\x81\xFF", false},
        {"four-byte between two-byte text", "\xB5\xDA\x90\x30\x81\x30\xD2\xBB\xBB\xD8\n", true},
        {"several four-byte in a row", "\x95\x32\x82\x36\x95\x32\x82\x36\x81\x30\x81\x30", true},
    };
    const std::string before = test::encodeAs(u"第一回 甄士隐梦幻识通灵\n", TxtFile::Encoding::Gb18030);
    const std::string after = test::encodeAs(u"\n贾雨村风尘怀闺秀\n", TxtFile::Encoding::Gb18030);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expected = gbDecoderYardstick(c.bytes);
        EXPECT_EQ(expected.has_value(), c.decodes);
        EXPECT_EQ(gbDecoderFast(c.bytes), expected);
        // The same after a run of table codes, and with text after it.
        EXPECT_EQ(gbDecoderFast(before + c.bytes), gbDecoderYardstick(before + c.bytes));
        EXPECT_EQ(gbDecoderFast(before + c.bytes + after), gbDecoderYardstick(before + c.bytes + after));
    }
}

// Every four-byte code of the basic plane, and of the other planes one in 97
// and the last few hundred, each alone and in a run, against the converter:
// they come from a table and from their order, not from it.
TEST(Gb18030Decoder, FourByteCodesDecodeAsTheConverterDoes) {
    auto codeOf = [](unsigned linear) {
        std::string code(4, '\0');
        code[3] = static_cast<char>(0x30 + linear % 10);
        linear /= 10;
        code[2] = static_cast<char>(0x81 + linear % 126);
        linear /= 126;
        code[1] = static_cast<char>(0x30 + linear % 10);
        code[0] = static_cast<char>(0x81 + linear / 10);
        return code;
    };
    std::vector<unsigned> codes;
    for (unsigned linear = 0; linear < 39420 + 30; ++linear)
        codes.push_back(linear);
    constexpr unsigned kPlanes = 189000; // 0x90308130
    for (unsigned c = 0; c < 0x100000; c += c < 0xFFE00 ? 97 : 1)
        codes.push_back(kPlanes + c);
    for (unsigned linear : {kPlanes - 1, kPlanes + 0x100000, kPlanes + 0x100001})
        codes.push_back(linear);
    int decoded = 0;
    std::string run;
    for (unsigned linear : codes) {
        const std::string code = codeOf(linear);
        const auto expected = gbDecoderYardstick(code);
        ASSERT_EQ(gbDecoderFast(code), expected) << gbHex(code);
        decoded += expected.has_value();
        if (expected && run.size() < 64 * 1024)
            run += code;
    }
    // Not a vacuous agreement: the codes of every plane decode.
    EXPECT_GT(decoded, 39420 + 10000);
    EXPECT_EQ(gbDecoderFast("\x95\x32\x82\x36"), std::u16string(u"\U00020000"));
    EXPECT_EQ(gbDecoderFast(run), gbDecoderYardstick(run));
}

// Texts built from the pieces a book may hold, with a fixed seed: ASCII,
// two-byte codes, four-byte sequences of any value and stray bytes.
TEST(Gb18030Decoder, MixedTextsDecodeAsTheConverterDoes) {
    std::mt19937 random(18030);
    auto byteIn = [&](unsigned lo, unsigned hi) {
        return static_cast<char>(std::uniform_int_distribution<unsigned>(lo, hi)(random));
    };
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int pieces = std::uniform_int_distribution<int>(1, 40)(random);
        // Most texts hold nothing stray, so that most decode.
        const bool stray = round % 3 == 0;
        for (int i = 0; i < pieces; ++i) {
            switch (std::uniform_int_distribution<int>(0, stray ? 4 : 3)(random)) {
            case 0:
                bytes += byteIn(0x00, 0x7F);
                break;
            case 1:
            case 2:
                bytes += byteIn(0x81, 0xFE);
                bytes += byteIn(0x40, 0xFE);
                if (bytes.back() == '\x7F')
                    bytes.back() = '\x80';
                break;
            case 3:
                bytes += byteIn(0x81, 0xFE);
                bytes += byteIn(0x30, 0x39);
                bytes += byteIn(0x81, 0xFE);
                bytes += byteIn(0x30, 0x39);
                break;
            default:
                bytes += byteIn(0x00, 0xFF);
                break;
            }
        }
        const auto expected = gbDecoderYardstick(bytes);
        ASSERT_EQ(gbDecoderFast(bytes), expected) << gbHex(bytes);
        decoded += expected.has_value();
    }
    EXPECT_GT(decoded, 300);
}

// The chapter index of a GB18030 book equals the one found in chunks
// decoded by the converter alone: titles and lines with four-byte
// characters, and a chunk with a stray byte, which reads as U+FFFD in its
// place and keeps its titles in the index.
TEST(Gb18030Decoder, ChapterIndexMatchesTheConverterChunkByChunk) {
    std::u16string text;
    for (int chapter = 1; chapter <= 200; ++chapter) {
        text += u"第";
        text += static_cast<char16_t>(u'0' + chapter % 10);
        text += u"回 ";
        text += chapter % 4 == 0 ? u"𠀀𠀁之事\n" : u"贾雨村风尘怀闺秀\n";
        for (int line = 0; line < 10; ++line) {
            text += u"  满纸荒唐言，一把辛酸泪。";
            text += chapter % 3 == 0 ? u"𠮷" : u"";
            text += u"都云作者痴\n";
        }
    }
    std::string bytes = test::encodeAs(text, TxtFile::Encoding::Gb18030);
    // A stray byte well past the sample: the book opens, its chunk is read.
    const size_t strayAt = bytes.find('\n', bytes.size() / 2) + 1;
    bytes.insert(strayAt, "\x80");
    TempDir folder;
    const std::string path = folder.write("stray.txt", bytes);

    TxtFile book;
    book.loadTxtFile(path);
    ASSERT_EQ(book.encoding(), TxtFile::Encoding::Gb18030);
    ASSERT_TRUE(book.canDecode());
    const auto chapters = book.parseChaptersWithTxtFilePath(path, book.totalLength(), {});

    std::vector<TxtChapterEntry> expected;
    int repaired = 0;
    for (int64_t offset = 0; offset < book.totalLength();) {
        TxtFile reader;
        std::optional<std::u16string> unused;
        const int64_t next = reader.getNextBlockContentWithStart(offset, book.totalLength(), path, unused);
        ASSERT_GT(next, offset);
        std::string piece = bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(next - offset));
        auto chunk = gbDecoderYardstick(piece);
        if (!chunk && static_cast<int64_t>(strayAt) >= offset && static_cast<int64_t>(strayAt) < next) {
            piece.replace(strayAt - static_cast<size_t>(offset), 1,
                          test::encodeAs(u"\uFFFD", TxtFile::Encoding::Gb18030));
            chunk = gbDecoderYardstick(piece);
            ++repaired;
        }
        ASSERT_TRUE(chunk);
        TxtFile::searchChaptersInBlock(*chunk, offset, TxtFile::kChapterTitlePattern, expected);
        offset = next;
    }
    EXPECT_EQ(repaired, 1);
    EXPECT_EQ(expected.size(), 200u);
    EXPECT_EQ(chapters, expected);
}

} // namespace
} // namespace pw
