// Book files the desktop hands the app (named on the command line or dropped
// on the window), with the main screen started headless: they reach the
// local shelf and the last one opens as a tap on it would.
#include "shelf/MainScreenTestSupport.h"

#include "app/DesktopBooks.h"
#include "platform/core/Operation.h"
#include "foundation/widgets/StatusBarOverlay.h"
#include "reading/local/LocalBook.h"
#include "support/EpubBooks.h"
#include "support/TempDir.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using test::MainScreenTest;

struct DesktopBooksTest : MainScreenTest {
    test::TempDir elsewhere{"pw-desktop"};
    std::vector<std::string> status; // the reader's status line's messages
    core::ObserverToken barToken;

    void SetUp() override {
        MainScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        barToken = core::NotificationCenter::defaultCenter().addObserver(
            "NSNotificationCenter_ReadPageStatusMessage",
            [this](const core::Notification& n) { status.push_back(n.payload["msg"].asString().value_or("")); });
        // The files are taken as they are handed over; the outcome still
        // comes on the main loop, as from the queue of reads.
        app::DesktopBooks::setLauncher([](std::shared_ptr<core::Operation> op) { op->start(); });
    }
    void TearDown() override {
        app::DesktopBooks::setLauncher({});
        barToken = {};
        MainScreenTest::TearDown();
    }
    std::string umd() const {
        test::UmdWriter w;
        w.chapters = {{u"第一回", u"甄士隐梦幻识通灵"}, {u"第二回", u"贾夫人仙逝扬州城"}};
        const auto bytes = w.build();
        return elsewhere.write("红楼梦.umd", std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(DesktopBooksTest, BooksGoOnTheLocalShelfAndTheLastOneOpens) {
    agreeToTerms();
    auto& m = launch();
    EXPECT_EQ(m.selectedTab(), MainViewController::kTabSiteShelf);
    const std::string txt = elsewhere.write("诗经.txt", "关雎\n关关雎鸠，在河之洲。\n");
    const std::string pdf = elsewhere.write("诗经.pdf", "%PDF-1.4");
    app::DesktopBooks::take({umd(), pdf, txt});
    advance(0.7);
    // Both books stand on the local shelf, which is shown.
    EXPECT_EQ(m.selectedTab(), MainViewController::kTabLocalShelf);
    ASSERT_EQ(m.allBooks().size(), 2u);
    ASSERT_NE(bookNamed("诗经.txt"), nullptr);
    ASSERT_NE(bookNamed("红楼梦.umd"), nullptr);
    EXPECT_EQ(bookNamed("红楼梦.umd")->bname, "红楼梦");
    // The last book opens through the shelf's own opening.
    ASSERT_EQ(openings.size(), 1u);
    EXPECT_EQ(openings[0].bookFormat, 3);
    EXPECT_EQ(openings[0].bookId, bookNamed("诗经.txt")->bid);
    EXPECT_EQ(openings[0].filePath, (m_home / "Documents/诗经.txt").string());
    // The file of no book says so, by name, over the shelf, and stays where
    // it was.
    EXPECT_EQ(StatusBarOverlay::sharedInstance().lastPostedMessage(), "《诗经.pdf》暂不支持该格式");
    EXPECT_TRUE(status.empty());
    EXPECT_FALSE(fs::exists(m_home / "Documents/诗经.pdf"));
    // While the book is read, such a file says so in the reader's status
    // line, and the reader stays.
    ASSERT_TRUE(ShelfScreens::isReader()(*nav().topViewController()));
    app::DesktopBooks::take({elsewhere.write("空.txt", "")});
    advance(0.7);
    EXPECT_EQ(status, (std::vector<std::string>{"《空.txt》无法读取文件"}));
    EXPECT_EQ(openings.size(), 1u);
    ASSERT_TRUE(ShelfScreens::isReader()(*nav().topViewController()));

    // In edit mode, a book dropped ends it and opens.
    nav().popToRootViewControllerAnimated(false);
    settle();
    m.btnEditClick();
    ASSERT_TRUE(m.isEditing());
    app::DesktopBooks::take({elsewhere.write("楚辞.txt", "离骚\n帝高阳之苗裔兮，朕皇考曰伯庸。\n")});
    advance(0.7);
    EXPECT_FALSE(m.isEditing());
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_EQ(openings[1].filePath, (m_home / "Documents/楚辞.txt").string());
    EXPECT_EQ(m.allBooks().size(), 3u);

    // While a book is read, the same file as the first dropped again: back
    // to the shelf, and that book opens, with no second copy or row.
    ASSERT_TRUE(ShelfScreens::isReader()(*nav().topViewController()));
    app::DesktopBooks::take({txt});
    advance(0.7);
    ASSERT_EQ(openings.size(), 3u);
    EXPECT_EQ(openings[2].bookId, openings[0].bookId);
    EXPECT_EQ(nav().viewControllers().size(), 2u) << "one reader, over the shelf";
    EXPECT_EQ(m.allBooks().size(), 3u);
    EXPECT_FALSE(fs::exists(m_home / "Documents/诗经 (2).txt"));
}

// A refusal comes up in the bar with the cross and stays as long as the word
// of a book that ended short, whether a book named with it opens or not:
// long enough to read, also while the app is still drawing its first
// screens. Several come up one after another, each for nearly as long.
TEST_F(DesktopBooksTest, ARefusalStaysLongEnoughToRead) {
    agreeToTerms();
    launch();
    auto& overlay = StatusBarOverlay::sharedInstance();
    const std::string txt = elsewhere.write("诗经.txt", "关雎\n关关雎鸠，在河之洲。\n");
    // Each refusal names a file of its own: the bar drops a repeat of the
    // text it shows.
    struct Case {
        const char* name;
        std::vector<std::string> refused;
        bool opens;
    };
    const Case cases[] = {
        {"alone", {"离骚.pdf"}, false},
        {"with a book that opens", {"楚辞.pdf"}, true},
        {"two at once", {"九歌.pdf", "天问.pdf"}, false},
    };
    // Each shows from its slide in until the next slides in over it, the
    // last for the 8 s a refusal stays.
    constexpr double kRefusalStays = 8.0;
    const double each = kRefusalStays - StatusBarOverlay::kSlideDuration;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nav().popToRootViewControllerAnimated(false);
        settle();
        std::vector<std::string> paths;
        for (const auto& name : c.refused)
            paths.push_back(elsewhere.write(name, "%PDF-1.4"));
        if (c.opens)
            paths.push_back(txt);
        const size_t opened = openings.size();
        app::DesktopBooks::take(paths);
        // The clock runs on as the shelf reloads and a book opens: each word
        // is looked at by the time since the files were taken.
        double at = 0;
        auto until = [&](double t) {
            advance(t - at);
            at = t;
        };
        for (size_t k = 0; k < c.refused.size(); ++k) {
            const std::string word = "《" + c.refused[k] + "》暂不支持该格式";
            const bool last = k + 1 == c.refused.size();
            until(static_cast<double>(k) * each + StatusBarOverlay::kSlideDuration + 0.1);
            EXPECT_EQ(overlay.visibleStatusLabel().text(), word);
            EXPECT_EQ(overlay.finishedLabel().text(), "✗");
            until(static_cast<double>(k) * each + (last ? kRefusalStays : each) - 0.1);
            EXPECT_FALSE(overlay.isReallyHidden());
            EXPECT_EQ(overlay.visibleStatusLabel().text(), word);
        }
        EXPECT_EQ(openings.size(), opened + (c.opens ? 1 : 0));
        until(at + 0.2 + StatusBarOverlay::kFadeDuration);
        EXPECT_TRUE(overlay.isReallyHidden());
    }
}

// An EPUB book handed over is copied and its package and cover read off the
// main thread: while that is held nothing has reached the shelf and the
// shelf answers its tabs; let go, the book stands on the local shelf and
// opens (read off the main thread in turn).
TEST_F(DesktopBooksTest, AnEpubBookIsTakenOffTheMainThreadWhileTheShelfAnswers) {
    agreeToTerms();
    auto& m = launch();
    std::vector<std::shared_ptr<core::Operation>> held;
    app::DesktopBooks::setLauncher([&](std::shared_ptr<core::Operation> op) { held.push_back(std::move(op)); });
    std::string problem;
    const auto made = test::makeEpub(elsewhere.path() / "论语.epub", test::EpubOptions{}, &problem);
    ASSERT_TRUE(made) << problem;
    app::DesktopBooks::take({made->path});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(BookTB::getAllLocalBooks()->empty());
    EXPECT_FALSE(fs::exists(m_home / "Documents/论语.epub"));
    for (const int tab : {MainViewController::kTabLocalShelf, MainViewController::kTabSiteShelf}) {
        tapView(m.tabButton(tab));
        settle();
        EXPECT_EQ(m.selectedTab(), tab);
    }
    held.front()->start();
    advance(0.1);
    EXPECT_EQ(m.selectedTab(), MainViewController::kTabLocalShelf);
    ASSERT_NE(bookNamed("论语.epub"), nullptr);
    ASSERT_TRUE(until([&] { return !openings.empty(); }));
    EXPECT_EQ(openings[0].bookFormat, LocalBook::kEpub);
    EXPECT_EQ(openings[0].bookId, bookNamed("论语.epub")->bid);
}

TEST_F(DesktopBooksTest, BeforeTheAgreementBooksWaitOnTheShelf) {
    auto& m = launch();
    ASSERT_NE(nav().presentedViewController(), nullptr);
    app::DesktopBooks::take({umd()});
    advance(0.7);
    EXPECT_TRUE(openings.empty());
    EXPECT_EQ(BookTB::getAllLocalBooks()->size(), 1u);
    EXPECT_EQ(m.selectedTab(), MainViewController::kTabSiteShelf);
}

} // namespace
} // namespace pw
