// Local books end to end on a headless screen: opened the way the shelf opens
// them (the chapter or chunk of the stored place), turned in every page-turn
// mode, closed, and opened again on the same page.

#include <gtest/gtest.h>

#include "platform/core/Operation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/db/BookTB.h"
#include "platform/core/Text.h"
#include "platform/ui/NavigationController.h"
#include "reader/PageBottomMenu.h"
#include "reader/PageHelpMenu.h"
#include "reader/PageSliderMenu.h"
#include "reader/PageViewController.h"
#include "reader/ReaderLogic.h"
#include "reading/local/EpubLocalBook.h"
#include "reading/local/FakeEpubBook.h"
#include "reading/turn/PageManager.h"
#include "reading/turn/TurnTestSupport.h"
#include "reading/txt/TxtFile.h"
#include "reading/txt/TxtTestFiles.h"
#include "reading/umd/UmdWriter.h"
#include "support/Fixtures.h"
#include "support/Idioms.h"
#include "support/PoetryBooks.h"

namespace pw {
namespace {

struct Place {
    int64_t chapter = 0; // UMD chapter offset, TXT chunk start
    int64_t start = 0;   // the first character of the page shown
    friend bool operator==(const Place&, const Place&) = default;
};

class ReaderEndToEndTest : public test::TurnTest {
protected:
    void SetUp() override {
        TurnTest::SetUp();
        nav = ui::ViewController::create<ui::NavigationController>(ui::ViewController::create());
        m_window->setRootViewController(nav);
        settle();
        umd.chapters = {{u"第一章", std::u16string(700, u'甲')},
                        {u"第二章", std::u16string(700, u'乙')},
                        {u"第三章", std::u16string(700, u'丙')}};
        umdPath = (m_home / "book.umd").string();
        test::UmdWriter::write(umdPath, umd.build());
        txtPath = (m_home / "book.txt").string();
        std::ofstream(txtPath, std::ios::binary)
            << test::bookOfSize(TxtFile::Encoding::Utf8, 3 * TxtFile::kPhoneBlockLength, false, true);
    }
    void TearDown() override {
        // A reader's status timer holds it until it is left the usual way.
        for (const auto& r : readers)
            if (auto screen = r.lock())
                screen->goToMainView();
        nav.reset();
        TurnTest::TearDown();
    }

    int64_t storedChapter(int64_t book) const {
        const auto row = BookTB::getBookReadingInfoByBookId(book);
        // Position2, LastReadTime, LastReadChapter (the title), ReadPercent, Position.
        return row && row->size() > 4 ? std::max<int64_t>(0, (*row)[4].asInt().value_or(0)) : 0;
    }

    // What the shelf does for a local book: the stored chapter (UMD) or chunk
    // (TXT) becomes the text; the reader finds the page in it.
    std::shared_ptr<PageViewController> openBook(int format, const std::string& path, int64_t book, int turnType,
                                                 bool pango = false, DeviceKind kind = DeviceKind::Phone) {
        auto screen = PageViewController::create();
        readers.push_back(screen);
        screen->bookFormat = format;
        screen->bookId = book;
        screen->filePath = path;
        const int64_t chapter = storedChapter(book);
        if (format == LocalBook::kEpub) {
            // The stored spine item, else the first page that shows something.
            auto local = std::make_shared<EpubLocalBook>(path, epub);
            LocalBookRead read = local->textAt({chapter, -1, {}});
            if (!read.text)
                read = local->firstText();
            EXPECT_TRUE(read.text);
            screen->chapterId = read.text->chapterId.value_or(0);
            screen->contentTitle = read.text->title.value_or("");
            screen->content = read.text->text;
            screen->contentMarks = read.text->marks;
            screen->localBook = local;
            // Its reads run as they are asked for; their answers come on the main loop.
            screen->chapters().reads().setLauncher([](std::shared_ptr<core::Operation> op) { op->start(); });
        } else if (format == 2) {
            const auto offsets = umd.chapterOffsets();
            size_t i = 0;
            while (i + 1 < offsets.size() && offsets[i] != chapter)
                ++i;
            if (offsets[i] != chapter)
                i = 0;
            screen->chapterId = offsets[i];
            screen->contentTitle = std::string(i == 0 ? "第一章" : i == 1 ? "第二章" : "第三章");
            screen->content = umd.chapters[i].title + u"\n\n" + umd.chapters[i].text;
            screen->umdContentTotalLength = static_cast<int64_t>(umd.wholeText().size()) * 2;
        } else {
            TxtFile file;
            file.loadTxtFile(path);
            std::optional<std::u16string> chunk;
            file.getNextBlockContentWithStart(chapter, file.totalLength(), path, chunk);
            screen->contentTitle = "书";
            screen->content = chunk.value_or(u"");
            screen->txtContentTotalLength = file.totalLength();
        }
        screen->setPageManagerMaker([this, pango] {
            auto mgr =
                pango ? std::make_unique<PageManager>()
                      : std::make_unique<PageManager>([] { return std::make_unique<test::FixedAdvanceTypesetter>(); });
            mgr->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
            return mgr;
        });
        auto config = phoneConfig(turnType);
        if (kind != DeviceKind::Phone) {
            config = std::make_shared<RZConfig>(kind);
            config->setPageTurningType(turnType);
        }
        screen->setRzConfig(config);
        nav->pushViewController(screen, false);
        settle();
        runPreloads();
        PageHelpMenu::hideMenu(*screen->pageMgr()->pageView(), {0, 0});
        return screen;
    }

    static Place placeOf(PageViewController& screen) {
        const auto& mgr = *screen.pageMgr();
        const int64_t chapter =
            mgr.bookFormat() == BookFormat::Txt ? TxtFile::getChunkStartOffset(mgr.filePath()) : mgr.chapterId();
        return {chapter, mgr.currPage()->start};
    }

    void close(std::shared_ptr<PageViewController>& screen) {
        screen->goToMainView();
        settle();
        std::weak_ptr<PageViewController> weak = screen;
        screen.reset();
        EXPECT_TRUE(weak.expired());
    }

    // Forward by a drag for the drag and curl types, by a tap otherwise.
    void turnForward(int turnType) {
        const bool vertical = turnType == 4 || turnType == 5;
        if (turnType == 1 || turnType == 2 || turnType == 4)
            drag(vertical ? gfx::Point{160, 420} : gfx::Point{300, 300},
                 vertical ? gfx::Point{160, 120} : gfx::Point{20, 300}, 0.2, 10);
        else
            tap({300, 420});
        settle();
        runPreloads();
    }

    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<test::FakeEpubBook> epub;
    test::UmdWriter umd;
    std::string umdPath, txtPath;
    std::vector<std::weak_ptr<PageViewController>> readers;
};

TEST_F(ReaderEndToEndTest, EveryTurnTypeTurnsAndThePlaceOutlivesTheScreen) {
    for (int format : {2, 3}) {
        for (int type = 0; type <= 5; ++type) {
            SCOPED_TRACE("format " + std::to_string(format) + " type " + std::to_string(type));
            int64_t book = 0;
            ASSERT_EQ(BookTB::addLocalBookWithBookName("书" + std::to_string(format * 10 + type), "",
                                                       format == 2 ? umdPath : txtPath, format == 2 ? "UMD" : "TXT", "",
                                                       &book),
                      0);
            auto screen = openBook(format, format == 2 ? umdPath : txtPath, book, type);
            const Place first = placeOf(*screen);
            EXPECT_EQ(first.start, 0);
            for (int i = 0; i < 4; ++i)
                turnForward(type);
            const Place reached = placeOf(*screen);
            EXPECT_TRUE(reached.chapter != first.chapter || reached.start > first.start);
            close(screen);

            auto again = openBook(format, format == 2 ? umdPath : txtPath, book, type);
            EXPECT_EQ(placeOf(*again), reached);
            close(again);
        }
    }
}

TEST_F(ReaderEndToEndTest, UmdTurnsIntoTheNextChapterAndReopensThere) {
    int64_t book = 0;
    ASSERT_EQ(BookTB::addLocalBookWithBookName("书", "", umdPath, "UMD", "", &book), 0);
    auto screen = openBook(2, umdPath, book, 3);
    const auto offsets = umd.chapterOffsets();
    for (int i = 0; i < 60 && screen->pageMgr()->chapterId() == offsets[0]; ++i)
        turnForward(3);
    ASSERT_EQ(screen->pageMgr()->chapterId(), offsets[1]);
    turnForward(3);
    const Place reached = placeOf(*screen);
    close(screen);
    auto again = openBook(2, umdPath, book, 3);
    EXPECT_EQ(placeOf(*again), reached);
    EXPECT_EQ(again->chapters().contentTitle, "第二章");
}

// Every kind of book read from a file, read from its first page to its last:
// the percent the status line shows and the one the place keeps (which the
// shelf's list shows) agree on every page, start below the first page's
// share, rise page after page, and read 100 on the book's last page however
// short its last chapter: a UMD book of two one-page chapters too, whose
// last page begins at its middle.
TEST_F(ReaderEndToEndTest, EveryKindOfBookReadsAHundredPercentOnItsLastPage) {
    std::string problem;
    const auto classics = test::poetryChapters(&problem);
    ASSERT_TRUE(classics) << problem;
    epub = test::poetryEpub({classics->begin(), classics->begin() + 3});
    const std::string shortUmdPath = (m_home / "short.umd").string();
    test::UmdWriter shortUmd;
    shortUmd.chapters = {{u"第一章", u"甄士隐梦幻识通灵，贾雨村风尘怀闺秀。"},
                         {u"第二章", u"贾夫人仙逝扬州城，冷子兴演说荣国府。"}};
    test::UmdWriter::write(shortUmdPath, shortUmd.build());
    const test::UmdWriter longUmd = umd;
    struct Book {
        const char* name;
        int format;
        const char* type;
        std::string path;
        const test::UmdWriter* umd;
    };
    const std::vector<Book> books = {
        {"UMD of two one-page chapters", 2, "UMD", shortUmdPath, &shortUmd},
        {"UMD of three chapters of many pages", 2, "UMD", umdPath, &longUmd},
        {"TXT read a chunk at a time", 3, "TXT", txtPath, nullptr},
        {"EPUB of three chapters", LocalBook::kEpub, "EPUB", "/books/classics.epub", nullptr},
    };
    for (const Book& b : books) {
        SCOPED_TRACE(b.name);
        if (b.umd)
            umd = *b.umd;
        int64_t id = 0;
        ASSERT_EQ(BookTB::addLocalBookWithBookName(b.name, "", b.path, b.type, "", &id), 0);
        auto screen = openBook(b.format, b.path, id, 0);
        const auto& mgr = *screen->pageMgr();
        auto storedPercent = [&] {
            const auto row = BookTB::getBookReadingInfoByBookId(id);
            return row && row->size() > 3 ? (*row)[3].asDouble().value_or(-1) : -1;
        };
        // The figure of each page, first to last.
        std::vector<float> percents;
        Place last{-1, -1};
        for (int i = 0; i < 400 && placeOf(*screen) != last; ++i) {
            last = placeOf(*screen);
            screen->refreshStatus();
            const float percent = mgr.getCorrectionOfPercent();
            EXPECT_EQ(screen->statusPercent(), readerPercentText(percent)) << "page " << i;
            EXPECT_NEAR(storedPercent(), percent, 1e-3) << "page " << i;
            if (!percents.empty()) {
                EXPECT_GE(percent, percents.back()) << "page " << i;
            }
            percents.push_back(percent);
            turnForward(0);
        }
        ASSERT_EQ(placeOf(*screen), last) << "no end after 400 pages";
        ASSERT_GE(percents.size(), 2u);
        EXPECT_LT(percents.front(), 100.0 / static_cast<double>(percents.size())) << "the first page";
        const float middle = percents[percents.size() / 2];
        if (percents.size() > 2) {
            EXPECT_GT(middle, 0) << "a middle page";
            EXPECT_LT(middle, 100) << "a middle page";
        }
        EXPECT_EQ(percents.back(), 100) << "the last page";
        EXPECT_EQ(screen->statusPercent(), "100.0%");
        close(screen);
        EXPECT_EQ(storedPercent(), 100) << "the place kept";
    }
}

// A GB18030 book the size of a long novel, laid out with the real line
// breaker: a percent jump deep into the book, then close and reopen on that page.
TEST_F(ReaderEndToEndTest, ALongBookReopensWhereItWasLeft) {
    const std::string path = (m_home / "long.txt").string();
    std::string problem;
    ASSERT_TRUE(test::writeLongPoetryBook(path, "GB18030", &problem)) << problem;
    int64_t book = 0;
    ASSERT_EQ(BookTB::addLocalBookWithBookName("诗书", "", path, "TXT", "", &book), 0);
    auto screen = openBook(3, path, book, 3, true);
    EXPECT_NE(screen->pageMgr()->currPage()->pageText.find(u"学而"), std::u16string::npos);
    screen->showPageSliderMenu(0x10);
    screen->sliderMenuProcess(50);
    runPreloads();
    turnForward(3);
    const Place reached = placeOf(*screen);
    EXPECT_GT(reached.chapter, 0); // a chunk in the middle of the file
    const std::u16string text = screen->pageMgr()->currPage()->pageText;
    close(screen);
    auto again = openBook(3, path, book, 3, true);
    EXPECT_EQ(placeOf(*again), reached);
    EXPECT_EQ(again->pageMgr()->currPage()->pageText, text);
}

// Where a jump to byte `aim` of the book lands: the first line that starts
// at or after it (the book's first byte for 0).
int64_t lineStartFrom(const std::string& bytes, int64_t aim) {
    if (aim <= 0)
        return 0;
    const size_t end = bytes.find('\n', static_cast<size_t>(aim - 1));
    return end == std::string::npos ? -1 : static_cast<int64_t>(end) + 1;
}

// Text as a page shows it: line ends fall at page and chunk edges differently.
std::u16string withoutLineEnds(std::u16string text) {
    std::erase_if(text, [](char16_t c) { return c == u'\n' || c == u'\r'; });
    return text;
}

// A GB18030 book from the classics with 136 bad bytes at 49.8% and its last
// character cut short reads whole: forward and back every character shows, in
// order, with the percent only rising (or falling back); each percent jump
// shows the text near its aim; only the real ends say so.
TEST_F(ReaderEndToEndTest, DamagedBookReadsWholeForwardBackwardAndByJumps) {
    std::string problem;
    const auto classics = test::poetryChapters(&problem);
    if (!classics)
        PW_FIXTURE_MISSING(problem);
    std::vector<test::PoetryChapter> some;
    for (size_t i = 0, bytes = 0; i < classics->size() && bytes < 180000; bytes += (*classics)[i++].text.size())
        some.push_back((*classics)[i]);
    const auto book = test::damagedBook(core::text::toUtf16Lenient(test::poetryBookText(some)),
                                        TxtFile::Encoding::Gb18030, 0.498);
    const std::string path = (m_home / "damaged.txt").string();
    std::ofstream(path, std::ios::binary) << book.bytes;
    const auto total = static_cast<int64_t>(book.bytes.size());
    int64_t id = 0;
    ASSERT_EQ(BookTB::addLocalBookWithBookName("残书", "", path, "TXT", "", &id), 0);
    auto screen = openBook(3, path, id, 0);
    const auto& mgr = *screen->pageMgr();
    ASSERT_FALSE(mgr.txtLoadAll());

    std::u16string forward = mgr.currPage()->pageText;
    int64_t start = mgr.currPage()->bStart;
    float percent = mgr.getPercent();
    for (int i = 0; i < 5000 && !mgr.isLastPage(); ++i) {
        tap({300, 420});
        settle();
        runPreloads();
        ASSERT_GT(mgr.currPage()->bStart, start) << "page " << i;
        ASSERT_GE(mgr.getPercent(), percent) << "page " << i;
        start = mgr.currPage()->bStart;
        percent = mgr.getPercent();
        forward += mgr.currPage()->pageText;
    }
    ASSERT_TRUE(mgr.isLastPage());
    EXPECT_EQ(mgr.currPage()->bEnd, total - 1);
    EXPECT_EQ(mgr.getCorrectionOfPercent(), 100);
    EXPECT_EQ(withoutLineEnds(forward), withoutLineEnds(book.expected));
    EXPECT_TRUE(screen->tips().empty());
    tap({300, 420});
    EXPECT_EQ(screen->tips(), std::vector<std::string>{"已到达末尾"});
    advance(1.5); // the tip goes

    std::u16string backward = mgr.currPage()->pageText;
    for (int i = 0; i < 5000 && mgr.currPage()->bStart > 0; ++i) {
        tap({20, 420});
        settle();
        runPreloads();
        ASSERT_LT(mgr.currPage()->bStart, start) << "page " << i << " of " << total;
        ASSERT_LE(mgr.getPercent(), percent) << "page " << i;
        start = mgr.currPage()->bStart;
        percent = mgr.getPercent();
        backward.insert(0, mgr.currPage()->pageText);
    }
    EXPECT_EQ(withoutLineEnds(backward), withoutLineEnds(book.expected));
    tap({20, 420});
    EXPECT_EQ(screen->tips(), (std::vector<std::string>{"已到达末尾", "已到达第一页"}));
    advance(1.5);

    // A jump shows the first line at or after its percent of the book, in
    // the last chunk too. Each lands no earlier than the one before.
    screen->showPageSliderMenu(0x10);
    int64_t landed = 0;
    for (int jump = 0; jump <= 100; ++jump) {
        SCOPED_TRACE("jump to " + std::to_string(jump) + "%");
        screen->sliderMenuProcess(jump);
        runPreloads();
        const int64_t at = mgr.currPage()->bStart;
        if (jump < 100)
            EXPECT_EQ(at, lineStartFrom(book.bytes, (jump * total + 99) / 100));
        else
            EXPECT_TRUE(mgr.isLastPage());
        EXPECT_GE(at, landed);
        EXPECT_NEAR(mgr.getPercent(), 100.0 * static_cast<double>(at) / static_cast<double>(total), 0.01);
        landed = at;
    }
    EXPECT_EQ(screen->tips().size(), 2u);
}


// A novel of about a megabyte (the classics and the Tang poems, GB18030),
// whole and with 136 bad bytes at 49.8%, at the phone's and the tablet's
// sizes (whose chunks differ). The slider let go where its title says P%,
// and +1 on the panel opened at the page reached, both land on the first
// line at or after P% of the book: never before it, never where a jump to
// less landed, and the book's last per cent is reached like any other.
TEST_F(ReaderEndToEndTest, PercentJumpsLandAtTheirPercentToTheBooksEnd) {
    std::string problem;
    const auto chapters = test::longPoetryChapters(&problem);
    ASSERT_TRUE(chapters) << problem;
    const std::u16string text = core::text::toUtf16Lenient(test::poetryBookText(*chapters));
    const auto damaged = test::damagedBook(text, TxtFile::Encoding::Gb18030, 0.498);
    const std::string intact = test::encodeAs(text, TxtFile::Encoding::Gb18030);
    for (const test::Idiom& size : test::kIdioms) {
        test::useIdiom(*m_window, size);
        settle();
        const gfx::Point aside{size.w - 30, size.h / 4};
        for (const std::string* bytes : {&intact, &damaged.bytes}) {
            const std::string name = std::string(size.name) + (bytes == &intact ? " intact" : " damaged");
            SCOPED_TRACE(name);
            const std::string path = (m_home / (name + ".txt")).string();
            std::ofstream(path, std::ios::binary) << *bytes;
            const auto total = static_cast<int64_t>(bytes->size());
            int64_t id = 0;
            ASSERT_EQ(BookTB::addLocalBookWithBookName(name, "", path, "TXT", "", &id), 0);
            auto screen = openBook(3, path, id, 0, false, size.tablet() ? DeviceKind::Tablet : DeviceKind::Phone);
            const auto& mgr = *screen->pageMgr();
            ASSERT_FALSE(mgr.txtLoadAll());
            // The jump panel as the bottom bar opens it, at the page's percent.
            auto openPanel = [&] {
                if (screen->pageState() != 0) {
                    tap(aside);
                    settle();
                }
                tap({size.w / 2, size.h / 2});
                settle();
                tapView(screen->bottomMenu()->btnJump.get());
                settle();
            };
            openPanel();
            auto& panel = *screen->sliderMenu();
            int64_t landed = 0;
            for (int percent = 0; percent <= 100; ++percent) {
                SCOPED_TRACE(std::to_string(percent) + "%");
                const int64_t aim = (percent * total + 99) / 100;
                const int64_t expected = lineStartFrom(*bytes, aim);
                auto expectLanding = [&](const char* how) {
                    const int64_t at = mgr.currPage()->bStart;
                    if (percent == 100) {
                        EXPECT_TRUE(mgr.isLastPage()) << how;
                        return;
                    }
                    EXPECT_EQ(at, expected) << how;
                    EXPECT_GE(at * 100, percent * total) << how;
                    EXPECT_FALSE(mgr.isLastPage()) << how;
                    EXPECT_GE(mgr.getCorrectionOfPercent(), percent - 1e-3) << how;
                };
                // +1 from the page the jump below landed on: every few per
                // cent, around the damage and at the end of the book.
                if (percent > 0 && (percent % 3 == 0 || std::abs(percent - 50) <= 2 || percent >= 95)) {
                    openPanel();
                    tapView(panel.btnIncrease.get());
                    settle();
                    m_preloads.clear(); // the neighbours of a page left at once
                    EXPECT_EQ(panel.lblTitle->text(), "全文跳转：" + std::to_string(percent) + "%");
                    expectLanding("+1");
                }
                // The slider let go a little short of the whole number its title shows.
                panel.slider->setValue(static_cast<float>(percent == 0 ? 0.3 : percent - 0.4));
                screen->handlSliderMenuSliderChooseEnd();
                m_preloads.clear();
                EXPECT_EQ(panel.lblTitle->text(), "全文跳转：" + std::to_string(percent) + "%");
                expectLanding("slider");
                EXPECT_GE(mgr.currPage()->bStart, landed);
                landed = mgr.currPage()->bStart;
            }
            close(screen);
        }
    }
}

} // namespace
} // namespace pw
