// What a worker's answers may hold, whatever the book says: names and alt
// texts are cut to a few thousand bytes on the way, and the reader waits for
// an answer a bounded while past the CPU seconds it allowed.

#include "reading/epub/EpubBook.h"
#include "reading/worker/BookCodec.h"
#include "reading/worker/BookWorker.h"

#include <gtest/gtest.h>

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

TEST(WorkerAnswers, AnAnswerIsAwaitedAMinuteOrTwoPastItsCpuSeconds) {
    for (const double cpu : {0.0, 2.0, 8.0}) {
        SCOPED_TRACE(cpu);
        EXPECT_GE(answerWaitSeconds(cpu), cpu + 1);
        EXPECT_LE(answerWaitSeconds(cpu), cpu + 120);
    }
}

} // namespace
} // namespace pw::test
