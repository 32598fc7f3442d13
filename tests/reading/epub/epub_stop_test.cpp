// A chapter's read told to stop (the reader left the book that asked for it)
// ends where it stands: it asks whether to stop between its steps (the
// markup's elements and runs of text, each picture it sizes, the pieces of a
// picture read for its size), asks no more once told, and hands nothing
// back; what it had not finished (a picture's size) is found whole by the
// next read. Counted in questions, never timed.

#include "reading/epub/EpubBook.h"
#include "support/CraftedEpubs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

using namespace pw::test;

// Says "stop" from its `from`th question on, and counts the questions.
struct StopFrom {
    int from = 0;
    int asked = 0;
    EpubBook::Stop check() {
        return [this] { return ++asked >= from; };
    }
};

// Crafted chapters of 5,000 pictures: one SVG sized in its first piece, one
// whose size lies past 64 KB (several pieces read to find it).
TEST(EpubStop, AStoppedChapterEndsWhereItStandsAndTheNextReadIsWhole) {
    struct Case {
        const char* name;
        CraftedEpub kind;
    };
    const Case cases[] = {
        {"a picture sized at once", CraftedEpub::ManyPictures},
        {"a picture sized far in", CraftedEpub::SvgSizeFarIn},
    };
    TempDir dir{"pw-epub-stop"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        const auto made = makeCraftedEpub(dir.path() / "crafted.epub", c.kind, &problem);
        ASSERT_TRUE(made) << problem;
        // Told to stop at each of its first questions in turn: at its start,
        // in its markup, while it sizes the picture.
        for (int from = 1; from <= 12; ++from) {
            SCOPED_TRACE("stopped at question " + std::to_string(from));
            std::string word;
            const auto book = EpubBook::openHere(made->path, &word);
            ASSERT_TRUE(book) << word;
            StopFrom stop{from};
            std::string error;
            EXPECT_FALSE(book->chapter(1, &error, stop.check()));
            EXPECT_EQ(error, "");
            // Once told, a few questions more as the read unwinds (the
            // pictures of the next few elements, the markup, its end); a
            // read that went on would ask at each of its 5,000 pictures.
            EXPECT_LE(stop.asked, from + 8);
            // Read again to its end: every picture at its own size.
            const auto whole = book->chapter(1);
            ASSERT_TRUE(whole);
            ASSERT_EQ(whole->marks.pictures.size(), made->uses);
            EXPECT_EQ(whole->marks.pictures.front().pixelSize.width, made->pictureWidth);
            EXPECT_EQ(whole->marks.pictures.back().pixelSize.height, made->pictureHeight);
        }
        // Never told, it reads whole and asks all along.
        const auto book = EpubBook::openHere(made->path);
        ASSERT_TRUE(book);
        StopFrom never{1 << 30};
        const auto read = book->chapter(1, nullptr, never.check());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->marks.pictures.size(), made->uses);
        EXPECT_GT(never.asked, 10);
    }
}

} // namespace
} // namespace pw
