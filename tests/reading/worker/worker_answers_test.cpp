// What a worker's answers may hold, whatever the book says: names and alt
// texts are cut to a few thousand bytes on the way, and the reader waits for
// an answer a bounded while past the CPU seconds it allowed.

#include "reading/epub/EpubBook.h"
#include "reading/worker/BookCodec.h"
#include "reading/worker/BookWorker.h"

#include <gtest/gtest.h>

#include <functional>

namespace pw::test {
namespace {

using namespace worker;

TEST(WorkerAnswers, NamesAndAltTextsAreCutToAFewThousandBytes) {
    const std::string longName(100000, 'a');
    EpubChapter chapter;
    chapter.title = longName;
    chapter.text = u"\uFFFC\n";
    TextPicture p;
    p.index = 0;
    p.pixelSize = {10, 10};
    p.fileId = 1;
    p.alt = std::u16string(100000, u'图');
    chapter.marks.pictures.push_back(p);
    std::string why;
    const auto back = decodeChapter(encodeChapter(chapter), &why);
    ASSERT_TRUE(back) << why;
    EXPECT_LE(back->title.size(), 8192u);
    ASSERT_EQ(back->marks.pictures.size(), 1u);
    EXPECT_LE(back->marks.pictures[0].alt.size(), 8192u);
    EXPECT_FALSE(back->marks.pictures[0].alt.empty());

    std::vector<EpubBook::ContentsEntry> rows(1);
    rows[0].title = longName;
    rows[0].spineIndex = 0;
    const auto contents = decodeContents(encodeContents(rows), 1, &why);
    ASSERT_TRUE(contents) << why;
    ASSERT_EQ(contents->size(), 1u);
    EXPECT_LE((*contents)[0].title.size(), 8192u);
}

// A chapter whose marks stand outside its text is refused, for what it is:
// each check holds on its own, and none reads past the text to decide.
TEST(WorkerAnswers, AChapterWhoseMarksStandOutsideItsTextIsRefusedForIt) {
    struct Case {
        const char* what;
        std::function<void(EpubChapter&)> craft;
        std::string why;
    };
    const Case cases[] = {
        {"a style run past the text's end", [](EpubChapter& c) { c.marks.styles.push_back({2, 40, kTextStyleBold}); },
         "a style run out of order or outside its text"},
        {"a style run before the text", [](EpubChapter& c) { c.marks.styles.push_back({-3, 4, kTextStyleBold}); },
         "a style run out of order or outside its text"},
        {"a picture past the text's end",
         [](EpubChapter& c) {
             TextPicture p;
             p.index = 40;
             p.pixelSize = {10, 10};
             p.fileId = 1;
             c.marks.pictures.push_back(p);
         },
         "a picture outside its text or past its bounds"},
        {"a picture's last part past the text's end",
         [](EpubChapter& c) {
             TextPicture p;
             p.index = 0;
             p.parts = 5;
             p.pixelSize = {10, 10};
             p.fileId = 1;
             c.marks.pictures.push_back(p);
         },
         "a picture outside its text or past its bounds"},
        {"a picture on a character not its own",
         [](EpubChapter& c) {
             TextPicture p;
             p.index = 2;
             p.pixelSize = {10, 10};
             p.fileId = 1;
             c.marks.pictures.push_back(p);
         },
         "a picture that stands on no picture's character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EpubChapter chapter;
        chapter.text = u"\uFFFC\n一段文字\n";
        c.craft(chapter);
        std::string why;
        EXPECT_FALSE(decodeChapter(encodeChapter(chapter), &why));
        EXPECT_EQ(why, c.why);
    }
}

TEST(WorkerAnswers, AnAnswerIsAwaitedAMinuteOrTwoPastItsCpuSeconds) {
    for (const double cpu : {0.0, 2.0, 8.0}) {
        SCOPED_TRACE(cpu);
        EXPECT_GE(answerWaitSeconds(cpu), cpu + 1);
        EXPECT_LE(answerWaitSeconds(cpu), cpu + 120);
    }
}

} // namespace
} // namespace pw::test
