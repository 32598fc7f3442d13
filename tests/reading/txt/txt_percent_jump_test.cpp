// A percent jump shows the first line that starts at or after its byte,
// wherever that byte lies: in the middle of the book, in the last chunk or a
// book read whole, past damaged bytes, in each encoding and chunk size.

#include "reading/txt/TxtFile.h"
#include "TxtTestFiles.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

using Encoding = TxtFile::Encoding;

// Lines of many lengths, a long one now and then, and a title every so often.
std::u16string jumpBookText(size_t lines) {
    std::u16string text;
    for (size_t line = 0; line < lines; ++line) {
        if (line % 40 == 0)
            text += u"第" + core::text::toUtf16Lenient(std::to_string(line / 40 + 1)) + u"回 风雨\n";
        else
            text += std::u16string(line % 13 == 0 ? 60 : line % 4, u'x') + u"  白日依山尽，黄河入海流。欲穷千里目，更上一层楼。" +
                    std::u16string(line % 7, u'樓') + u"\n";
    }
    return text;
}

struct JumpBook {
    const char* what;
    Encoding encoding;
    size_t lines;
    double damageAt; // 0: whole
    bool tablet;
};

TEST(TxtPercentJump, LandsOnTheFirstLineAtOrAfterItsByte) {
    const JumpBook books[] = {
        {"UTF-8", Encoding::Utf8, 2500, 0, false},
        {"GB18030", Encoding::Gb18030, 2500, 0, false},
        {"UTF-16LE", Encoding::Utf16Le, 2500, 0, false},
        {"UTF-16BE", Encoding::Utf16Be, 2500, 0, false},
        {"GB18030 on a tablet", Encoding::Gb18030, 2500, 0, true},
        {"GB18030 damaged in its last chunk", Encoding::Gb18030, 2500, 0.995, false},
        {"UTF-8 damaged in the middle", Encoding::Utf8, 2500, 0.5, false},
        {"GB18030 read whole", Encoding::Gb18030, 200, 0, false},
        {"UTF-8 read whole, damaged", Encoding::Utf8, 200, 0.7, false},
    };
    test::TempDir folder;
    for (const JumpBook& b : books) {
        SCOPED_TRACE(b.what);
        if (b.tablet)
            device::Device::current().setScreen({768, 1024, 1});
        std::string bytes;
        std::vector<int64_t> aims;
        if (b.damageAt > 0) {
            const auto damaged = test::damagedBook(jumpBookText(b.lines), b.encoding, b.damageAt);
            bytes = damaged.bytes;
            aims = {damaged.damageAt - 1, damaged.damageAt, damaged.damageAt + 70, damaged.damageAt + 140};
        } else {
            bytes = test::encodeAs(jumpBookText(b.lines), b.encoding);
        }
        const std::string path = folder.write("jump.txt", bytes);
        const auto total = static_cast<int64_t>(bytes.size());
        TxtFile book;
        book.loadTxtFile(path);
        ASSERT_TRUE(book.canDecode());
        ASSERT_EQ(book.encoding(), b.encoding);
        ASSERT_EQ(TxtFile::isLoadAllContent(path), b.lines < 1000);
        const int64_t block = book.getBlockLength();
        for (int percent : {0, 1, 37, 50, 90, 95, 96, 97, 98, 99})
            aims.push_back((percent * total + 99) / 100);
        for (int64_t aim : {total - block - 1, total - block, total - block + 1, total - 400, total - 300})
            if (aim >= 0)
                aims.push_back(aim);

        for (int64_t aim : aims) {
            SCOPED_TRACE("to byte " + std::to_string(aim) + " of " + std::to_string(total));
            ASSERT_GE(aim, 0);
            std::optional<std::u16string> chunk;
            int64_t pos = -1;
            TxtFile reader;
            reader.goToContent(aim, path, total, chunk, pos);
            ASSERT_TRUE(chunk);
            const int64_t chunkStart = TxtFile::getChunkStartOffset(path);
            // The page the reader shows for the position: the book's very
            // first one for position 0 at the file's start.
            const int64_t first = pos == 0 && chunkStart == 0 ? 0 : pos + 1;
            ASSERT_GE(pos, 0);
            ASSERT_LE(first + 14, static_cast<int64_t>(chunk->size()));
            const std::u16string page = chunk->substr(static_cast<size_t>(first), 14);
            int64_t bStart = -1, bEnd = -1;
            ASSERT_TRUE(TxtFile::computebStartAndbEndOffsetInFile(path, *chunk, page, first, total, bStart, bEnd));
            EXPECT_EQ(bStart, test::firstLineStartFrom(bytes, aim, b.encoding));
        }
        // The very end: a page of the last characters.
        for (int64_t aim : {total - 1, total}) {
            std::optional<std::u16string> chunk;
            int64_t pos = -1;
            TxtFile reader;
            reader.goToContent(aim, path, total, chunk, pos);
            ASSERT_TRUE(chunk);
            EXPECT_EQ(pos, static_cast<int64_t>(chunk->size()) - 15) << aim;
        }
        if (b.tablet)
            device::Device::current().setScreen(test::kPhoneScreen);
    }
}

} // namespace
} // namespace pw
