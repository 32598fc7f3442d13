// The EPUB side of the local-book interface against a book made in the test:
// which items a reader passes over, where a percent jump lands, anchors and
// stored places, and the contents with the entry being read.

#include "reading/local/EpubLocalBook.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Text.h"
#include "reading/local/FakeEpubBook.h"
#include "reading/umd/UmdWriter.h"
#include "support/TempDir.h"

namespace pw {
namespace {

EpubChapter chapterOf(const std::u16string& text, std::string title = {}) {
    EpubChapter c;
    c.text = text;
    c.title = std::move(title);
    return c;
}

// [0] nothing (a navigation page), [1] 甲, [2] cannot be read, [3] blanks only,
// [4] a picture alone, [5] 乙, [6] 丙.
std::shared_ptr<test::FakeEpubBook> sparseBook() {
    auto book = std::make_shared<test::FakeEpubBook>();
    EpubChapter picture = chapterOf(u"\uFFFC");
    picture.marks.pictures.push_back({0, {600, 800}, {}, u"插图", true});
    book->items = {{chapterOf(u""), 100},
                   {chapterOf(u"甲\n\n\u3000\u3000甲甲甲\n", "甲"), 100},
                   {std::nullopt, 100},
                   {chapterOf(u"\n\u3000 \n"), 100},
                   {picture, 100},
                   {chapterOf(u"乙\n\n\u3000\u3000乙乙\n", "乙"), 100},
                   {chapterOf(u"丙\n\n\u3000\u3000丙丙\n"), 100}};
    return book;
}

// An item that cannot be read is turned to as any other, and said: a reader
// lands on it (its page the damage note) and the next turn goes past it;
// nothing is passed over unseen.
TEST(EpubLocalBook, ReaderPassesOverItemsThatShowNothingAndLandsOnOnesThatCannotBeRead) {
    auto fake = sparseBook();
    EpubLocalBook book("/b.epub", fake);
    EXPECT_EQ(fake->reads, 0); // opening reads no chapter
    struct Case {
        int64_t from;
        bool previous;
        std::optional<int64_t> to;
        bool damaged;
    };
    const Case cases[] = {
        {1, false, 2, true},            // onto the unreadable item, said
        {2, false, 4, false},           // past the blank one, to the picture
        {4, false, 5, false},           //
        {6, false, std::nullopt, false}, // the book's end
        {5, true, 4, false},            //
        {4, true, 2, true},             // back past the blank, onto the unreadable item
        {2, true, 1, false},            //
        {1, true, std::nullopt, false}, // the navigation page shows nothing: no page before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.previous ? " back" : " on"));
        const LocalBookRead read = book.neighbour(c.previous, c.from, std::nullopt);
        EXPECT_EQ(read.damaged, c.damaged);
        ASSERT_EQ(read.text.has_value(), c.to.has_value());
        if (c.to) {
            EXPECT_EQ(read.text->chapterId, c.to);
            const auto& item = fake->items[*c.to].chapter;
            EXPECT_EQ(read.text->text, item ? item->text : u"（此处内容已损坏，无法读取）\n");
            EXPECT_EQ(read.text->position, -1);
        }
    }
    EXPECT_EQ(book.neighbour(false, 1, std::nullopt).text->title, "论语孟子");
    // A new book opens at the first item that shows something; an item
    // without a heading of its own goes by the book's title.
    const LocalBookRead first = book.firstText();
    ASSERT_TRUE(first.text);
    EXPECT_EQ(first.text->chapterId, 1);
    EXPECT_EQ(first.text->title, "甲");
    EXPECT_EQ(book.textAt({6, -1, {}}).text->title, "论语孟子");
    // The picture-only item keeps its picture for the page.
    const LocalBookRead picture = book.textAt({4, -1, {}});
    ASSERT_TRUE(picture.text);
    ASSERT_EQ(picture.text->marks.pictures.size(), 1u);
    EXPECT_TRUE(picture.text->marks.pictures[0].wholePage);
    EXPECT_EQ(book.chapterWeights(), std::vector<int64_t>(7, 100));
}

TEST(EpubLocalBook, PlacesKeepTheirPageOrFallBackToOneThatShows) {
    auto fake = sparseBook();
    fake->items[5].chapter->anchors = {{"p", 3}};
    EpubLocalBook book("/b.epub", fake);
    struct Case {
        LocalBookPlace place;
        std::optional<int64_t> chapter;
        int64_t position;
        bool damaged;
    };
    const Case cases[] = {
        {{5, 2, {}}, 5, 2, false},
        {{5, -1, "p"}, 5, 2, false},       // the page begins at the anchor
        {{5, 4, "none"}, 5, -1, false},    // an anchor the item lacks: its start
        {{5, 40, {}}, 5, -1, false},       // a place past the text (the book changed)
        {{3, 1, {}}, 4, -1, false},        // an item that shows nothing: the next that does
        {{2, 1, {}}, 2, -1, true},         // an item that cannot be read: its own place, said
        {{9, 1, {}}, std::nullopt, 0, true}, // no such item
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.place.chapter) + " " + c.place.anchor);
        const LocalBookRead read = book.textAt(c.place);
        EXPECT_EQ(read.damaged, c.damaged);
        ASSERT_EQ(read.text.has_value(), c.chapter.has_value());
        if (c.chapter) {
            EXPECT_EQ(read.text->chapterId, c.chapter);
            EXPECT_EQ(read.text->position, c.position);
        }
    }
}

// Where a page that begins at `start` of item i stands, in per cent.
double percentAt(const EpubLocalBook& book, int64_t i, int64_t start, size_t length) {
    const auto weights = book.chapterWeights();
    return (static_cast<double>(book.weightBefore(static_cast<size_t>(i))) +
            static_cast<double>(weights[static_cast<size_t>(i)]) * static_cast<double>(start) /
                static_cast<double>(length)) *
           100.0 / static_cast<double>(book.totalWeight());
}

// A jump to P% of the classics shows a page that begins at a paragraph and
// stands at P% or just after; jumps to more never land before jumps to less,
// and 100% is the last page of the book.
TEST(EpubLocalBook, JumpsLandAtOrJustAfterTheirPercent) {
    std::string problem;
    const auto chapters = test::poetryChapters(&problem);
    ASSERT_TRUE(chapters) << problem;
    auto fake = test::poetryEpub(*chapters);
    EpubLocalBook book("/b.epub", fake);
    const int64_t total = book.totalWeight();
    std::pair<int64_t, int64_t> landed{0, -1};
    for (int percent = 0; percent <= 100; ++percent) {
        SCOPED_TRACE(std::to_string(percent) + "%");
        const LocalBookRead read = book.textAtOffset((percent * total + 99) / 100);
        ASSERT_TRUE(read.text);
        EXPECT_FALSE(read.damaged);
        const int64_t chapter = *read.text->chapterId;
        const std::u16string& text = read.text->text;
        if (percent == 100) {
            EXPECT_EQ(chapter, static_cast<int64_t>(fake->items.size()) - 1);
            EXPECT_EQ(read.text->position, -100);
            break;
        }
        const int64_t start = read.text->position + 1;
        EXPECT_TRUE(start == 0 || text[static_cast<size_t>(start - 1)] == u'\n');
        EXPECT_GE(percentAt(book, chapter, start, text.size()), percent - 1e-9);
        // "Just after": within the paragraph that holds the aim, or the next item's start.
        if (start > 0) {
            const auto aimIndex = static_cast<int64_t>(
                std::ceil((static_cast<double>((percent * total + 99) / 100) - book.weightBefore(chapter)) *
                          static_cast<double>(text.size()) / book.chapterWeights()[chapter]));
            EXPECT_EQ(text.find(u'\n', static_cast<size_t>(std::max<int64_t>(0, aimIndex - 1))) + 1,
                      static_cast<size_t>(start));
        }
        const std::pair<int64_t, int64_t> at{chapter, start};
        EXPECT_GE(at, landed);
        landed = at;
    }
}

// A chapter whose read stopped short (at a bound, or at damage) shows a part
// of what its stated size says it holds. Weighed at that size, each of its
// few paragraphs stood for a large share of the book, and a jump into it
// landed far past the percent asked for. Weighed by what it shows once it is
// read, every jump lands within a point of its percent, the first jump into
// the chapter too, and the percent still rises through the book.
TEST(EpubLocalBook, ACutChapterIsWeighedByWhatItShows) {
    std::string problem;
    const auto chapters = test::poetryChapters(&problem);
    ASSERT_TRUE(chapters) << problem;
    auto fake = test::poetryEpub(*chapters);
    // Item 4 states a fifth of the book; its read stopped after its heading
    // and first two paragraphs.
    const size_t cutItem = 4;
    ASSERT_GT(fake->items.size(), cutItem + 1);
    auto& cut = fake->items[cutItem];
    ASSERT_TRUE(cut.chapter);
    const std::u16string whole = cut.chapter->text;
    size_t end = 0;
    for (int lines = 0; lines < 4; ++lines) {
        end = whole.find(u'\n', end);
        ASSERT_NE(end, std::u16string::npos);
        ++end;
    }
    cut.chapter->text = whole.substr(0, end) + u"（此处内容已损坏，无法读取）\n";
    cut.chapter->damaged = true;
    cut.weight = (fake->totalWeight() - cut.weight) / 4;

    // As the reader jumps: the offset in the weights it holds, the page's
    // percent in the weights the book gives with the text.
    auto jump = [](EpubLocalBook& book, int percent) -> std::optional<double> {
        const auto weights = book.chapterWeights();
        int64_t total = 0;
        for (const int64_t w : weights)
            total += w;
        const LocalBookRead read = book.textAtOffset((percent * total + 99) / 100);
        if (!read.text)
            return std::nullopt;
        return percentAt(book, *read.text->chapterId, read.text->position + 1, read.text->text.size());
    };
    EpubLocalBook known("/b.epub", fake);
    for (int percent = 0; percent < 100; ++percent) {
        SCOPED_TRACE(std::to_string(percent) + "%");
        // The first jump of a book just opened, the cut chapter not read yet
        // however far into its stated share the jump aims; then in a book
        // that has found it cut.
        EpubLocalBook opened("/b.epub", fake);
        for (EpubLocalBook* book : {&opened, &known}) {
            const auto landed = jump(*book, percent);
            ASSERT_TRUE(landed);
            EXPECT_GE(*landed, percent - 1e-9);
            EXPECT_LE(*landed, percent + 1.0);
        }
    }
}

// Weights as a crafted zip states them: sizes near 2^62 keep their shares
// (their sum would pass 64 bits), and an item refused unread weighs nothing.
// A jump to every percent lands in the item whose share holds it, or at the
// start of the next (the aim past its last paragraph's start), one that cannot
// be read too.
TEST(EpubLocalBook, JumpsLandInTheirItemWhateverSizesTheBookStates) {
    struct Case {
        const char* name;
        std::vector<int64_t> weights; // 0: an item that cannot be read
        // The item whose share holds p%, and the next that shows.
        std::function<std::pair<int64_t, int64_t>(int)> items;
    };
    const int64_t huge = int64_t(1) << 62;
    const Case cases[] = {
        {"four items near 2^62 each",
         {huge, huge, huge, huge - 1},
         [](int p) { return std::pair<int64_t, int64_t>(p / 25, p / 25 + 1); }},
        {"a bomb weighing nothing between",
         {300, 0, 100},
         [](int p) { return p < 75 ? std::pair<int64_t, int64_t>(0, 1) : std::pair<int64_t, int64_t>(2, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<test::FakeEpubBook>();
        for (const int64_t w : c.weights) {
            fake->items.push_back({chapterOf(u"甲\n\n\u3000\u3000甲甲甲\n\u3000\u3000乙乙乙\n"), w});
            if (w == 0)
                fake->items.back().chapter.reset();
        }
        EpubLocalBook book("/b.epub", fake);
        const auto weights = book.chapterWeights();
        int64_t sum = 0;
        for (size_t i = 0; i < weights.size(); ++i) {
            EXPECT_EQ(weights[i] > 0, c.weights[i] > 0) << i;
            ASSERT_FALSE(__builtin_add_overflow(sum, weights[i], &sum));
        }
        EXPECT_EQ(book.totalWeight(), sum);
        // A hundred times the total still fits: the page manager's jump.
        int64_t hundred = 0;
        EXPECT_FALSE(__builtin_mul_overflow(sum, int64_t(100), &hundred));
        int64_t landed = 0;
        for (int p = 1; p < 100; ++p) {
            const LocalBookRead read = book.textAtOffset((p * sum + 99) / 100);
            ASSERT_TRUE(read.text) << p;
            const int64_t item = read.text->chapterId.value_or(-1);
            const auto [holds, next] = c.items(p);
            EXPECT_TRUE(item == holds || item == next) << p << "% landed in " << item;
            EXPECT_GE(item, landed) << p;
            landed = item;
        }
        EXPECT_EQ(landed, static_cast<int64_t>(c.weights.size()) - 1);
    }
}

TEST(EpubLocalBook, ContentsMarkTheLastEntryAtOrBeforeThePage) {
    std::string problem;
    const auto chapters = test::poetryChapters(&problem);
    ASSERT_TRUE(chapters) << problem;
    auto fake = test::poetryEpub(*chapters);
    EpubLocalBook book("/b.epub", fake);
    // Chapter one (spine item 1) has a part, itself and its middle paragraph.
    const auto& anchors = fake->items[1].chapter->anchors;
    const std::string middle = fake->entries[2].anchor;
    ASSERT_EQ(fake->entries[2].spineIndex, 1u);
    const int64_t at = anchors.at(middle);
    struct Case {
        int64_t chapter, pageStart;
        int current;
    };
    const Case cases[] = {
        {0, 0, -1},     // the navigation item stands before every entry
        {1, 0, 1},      // the chapter's own entry, after its part's
        {1, at - 1, 1}, // a page before the anchor
        {1, at, 2},     // the anchor's page
        {2, 0, 3},      // the next chapter
        {7, 50, 10},    // a chapter before its anchor further on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.chapter) + ":" + std::to_string(c.pageStart));
        const LocalContents contents = book.contents(c.chapter, c.pageStart, {});
        ASSERT_EQ(contents.rows.size(), fake->entries.size());
        EXPECT_EQ(contents.current, c.current);
    }
    const LocalContents contents = book.contents(1, 0, {});
    for (size_t i = 0; i < contents.rows.size(); ++i) {
        EXPECT_EQ(contents.rows[i].title, fake->entries[i].title);
        EXPECT_EQ(contents.rows[i].depth, fake->entries[i].depth);
        EXPECT_EQ(contents.rows[i].place,
                  (LocalBookPlace{static_cast<int64_t>(fake->entries[i].spineIndex), -1, fake->entries[i].anchor}));
    }
    EXPECT_TRUE(book.contents(1, 0, [] { return true; }).rows.empty());
}

// Every read told to stop while it reads an item (the reader left the book)
// ends there: it reads no further item, hands back no text and says nothing
// passed over, though it stood past an item that cannot be read.
TEST(EpubLocalBook, AReadToldToStopEndsAtTheItemItIsOn) {
    struct Case {
        const char* name;
        std::function<LocalBookRead(EpubLocalBook&, const LocalBook::Stop&)> read;
    };
    const Case cases[] = {
        {"a neighbour", [](EpubLocalBook& b, const LocalBook::Stop& s) { return b.neighbour(false, 1, std::nullopt, s); }},
        {"a place", [](EpubLocalBook& b, const LocalBook::Stop& s) { return b.textAt({2, -1, {}}, s); }},
        {"the first text", [](EpubLocalBook& b, const LocalBook::Stop& s) { return b.firstText(s); }},
        {"a percent", [](EpubLocalBook& b, const LocalBook::Stop& s) { return b.textAtOffset(250, s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = sparseBook();
        EpubLocalBook book("/b.epub", fake);
        // Told to stop as it reads its first item (before the first item
        // that shows, or at the one that cannot be read).
        bool told = false;
        fake->beforeRead = [&](size_t, const EpubBook::Stop&) { told = true; };
        const LocalBookRead read = c.read(book, [&] { return told; });
        EXPECT_EQ(fake->reads, 1);
        EXPECT_FALSE(read.text);
        EXPECT_FALSE(read.damaged);
        // Not told, the same read goes on past it.
        fake->beforeRead = {};
        EXPECT_TRUE(c.read(book, [] { return false; }).text);
    }
}

} // namespace
} // namespace pw

namespace pw {
namespace {

// A UMD book whose list states its chapters' offsets out of order, one below
// zero or past the content is read chapter after chapter in the order stated,
// each under its own title and the text from its offset to the next offset
// the list states (the impossible one as the damage note, said to be
// damaged), back again to the first; a jump to a byte of the content opens
// the chapter that holds it, at that character; the contents list its rows
// in the order stated.
TEST(UmdLocalBook, ChaptersOutOfOrderAreTurnedThroughInTheOrderStated) {
    // The content, as written: 甲 at 0, 乙 at 8, 丙 at 18, 丁 at 24 (bytes of UTF-16).
    const std::u16string a = u"甲甲甲\n", b = u"乙乙乙乙\n", c = u"丙丙\n", d = u"丁丁丁\n";
    const std::u16string note = u"（此处内容已损坏，无法读取）\n";
    struct Chapter {
        int64_t offset;
        std::u16string text; // after its title and a blank line
        bool damaged;
    };
    struct Jump {
        int64_t offset;  // a byte of the content
        int64_t chapter; // the chapter that holds it
        char16_t shown;  // the character the page begins on
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> stated;
        std::vector<Chapter> chapters; // in the order stated, titles 甲乙丙丁
        std::vector<Jump> jumps;
    };
    const Case cases[] = {
        {"a later chapter before an earlier one, the last past the content",
         {0, 18, 8, 0x7FFFFFF0},
         {{0, a, false}, {18, c + d, false}, {8, b, false}, {0x7FFFFFF0, note, true}},
         {{4, 0, u'甲'}, {12, 8, u'乙'}, {20, 18, u'丙'}, {26, 18, u'丁'}}},
        {"the first below zero", {0xFFFFFFFC, 0, 18, 8},
         {{-4, note, true}, {0, a, false}, {18, c + d, false}, {8, b, false}},
         {{2, 0, u'甲'}, {16, 8, u'\n'}, {22, 18, u'\n'}, {30, 18, u'\n'}}},
        {"one past the content in the middle", {0, 0x7FFFFFF0, 8, 18},
         {{0, a, false}, {0x7FFFFFF0, note, true}, {8, b, false}, {18, c + d, false}},
         {{6, 0, u'\n'}, {10, 8, u'乙'}, {18, 18, u'丙'}, {28, 18, u'丁'}}},
    };
    const char16_t* const titles[] = {u"甲", u"乙", u"丙", u"丁"};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        test::UmdWriter w;
        w.chapters = {{u"甲", a}, {u"乙", b}, {u"丙", c}, {u"丁", d}};
        auto bytes = w.build();
        for (size_t i = 0; i < 4; ++i)
            for (size_t j = 0; j < 4; ++j)
                bytes[w.offsetsPairAt + 18 + 4 * i + j] = static_cast<uint8_t>(k.stated[i] >> (8 * j));
        test::TempDir dir;
        const std::string path = dir.write("disordered.umd", std::string(bytes.begin(), bytes.end()));
        auto book = LocalBook::forFile(LocalBook::kUmd, path);
        ASSERT_TRUE(book);

        auto expectChapter = [&](const LocalBookRead& read, size_t i) {
            ASSERT_TRUE(read.text) << i;
            EXPECT_EQ(read.text->chapterId, k.chapters[i].offset) << i;
            EXPECT_TRUE(read.text->text == std::u16string(titles[i]) + u"\n\n" + k.chapters[i].text) << i;
            EXPECT_EQ(read.damaged, k.chapters[i].damaged) << i;
        };
        expectChapter(book->textAt({k.chapters[0].offset, -1, {}}), 0);
        for (size_t i = 1; i < 4; ++i)
            expectChapter(book->neighbour(false, k.chapters[i - 1].offset, std::nullopt), i);
        EXPECT_FALSE(book->neighbour(false, k.chapters[3].offset, std::nullopt).text) << "the book ends there";
        // And back again, to the first.
        for (size_t i = 3; i-- > 0;)
            expectChapter(book->neighbour(true, k.chapters[i + 1].offset, std::nullopt), i);
        EXPECT_FALSE(book->neighbour(true, k.chapters[0].offset, std::nullopt).text);

        for (const Jump& j : k.jumps) {
            SCOPED_TRACE(j.offset);
            const LocalBookRead read = book->textAtOffset(j.offset);
            ASSERT_TRUE(read.text);
            EXPECT_EQ(read.text->chapterId, j.chapter);
            EXPECT_FALSE(read.damaged);
            const auto header = static_cast<int64_t>(read.text->title.value_or("").size() > 0
                                                         ? core::text::toUtf16Lenient(*read.text->title).size() + 2
                                                         : 0);
            const auto at = static_cast<size_t>(header + read.text->position + 1);
            ASSERT_LT(at, read.text->text.size());
            EXPECT_EQ(read.text->text[at], j.shown);
        }

        const LocalContents contents = book->contents(k.chapters[2].offset, 0, {});
        ASSERT_EQ(contents.rows.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(contents.rows[i].title, core::text::toUtf8Lenient(titles[i]));
            EXPECT_EQ(contents.rows[i].place.chapter, k.chapters[i].offset);
        }
        EXPECT_EQ(contents.current, 2);
    }
}

} // namespace
} // namespace pw
