/*
 * Tests for the chapter purchase screen, LocalBuyChapterController, run against a scripted site
 * while logged in as the reader. BuyChapterTest calls the controller's methods directly. Its
 * openScreen builds the screen on a fresh navigation stack, opens it and waits for the first
 * answer. settle then waits out the purchase answer and the delayed hand-back. Each case checks
 * the POST form, the "<book>,<chapter>" or "<book>" strings handed back, and whether the screen
 * popped itself. BuyScreenTest pushes the screen into the app's window and checks taps, pictures,
 * cover loading and layout after rotation. A standalone test checks the quick-scroll arithmetic.
 */
#include "account/AccountTest.h"

#include "account/LocalBuyChapterController.h"
#include "endpoints/AccountData.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/Bytes.h"
#include "platform/core/OperationQueue.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/OwnPictureLoads.h"
#include "platform/ui/NavigationController.h"
#include "site/BookContentDownloader.h"
#include "support/Idioms.h"

namespace pw::test {
namespace {

using standin::Catalogue;
using standin::Host;
using standin::Reply;

// Path of the purchase endpoint; cases count and read the POSTs sent to it.
constexpr const char* kBuy = "/api/BuyVipChapter.ashx";

// Purchases of paid chapters against the stand-in site, logged in as the reader.
class BuyChapterTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        // Returns before logging in when the base setup skipped or failed, so every test here that
        // runs on a working site starts as the logged-in reader.
        if (IsSkipped() || HasFatalFailure())
            return;
        logInAsReader();
    }

    // Maps an index in the kShijing catalogue to its chapter id. The check is non-fatal: a free or
    // non-VIP index only records a failure and still returns the id. at() throws if the index is
    // out of range.
    int64_t paidChapter(size_t index) {
        const auto& chapters = SiteTest::book(Catalogue::kShijing).chapters;
        EXPECT_TRUE(Catalogue::isVipIndex(index) && Catalogue::priceOfIndex(index) > 0);
        return chapters.at(index).id;
    }

    // A screen opened for a chapter on a navigation stack, its first answer read.
    std::shared_ptr<LocalBuyChapterController> openScreen(int64_t chapterId) {
        // Each call replaces m_nav with a new stack whose root is a plain view controller, so
        // popped() always refers to the screen opened last.
        auto screen = LocalBuyChapterController::create();
        screen->rzBookId = Catalogue::kShijing;
        screen->chapterId = chapterId;
        screen->setCallbackTarget(m_target);
        // Each string the screen hands back is appended, and tests compare the whole vector, so a
        // second hand-back would show up as an extra entry.
        screen->setCallbackSelector([this](const std::string& r) { m_results.push_back(r); });
        m_nav = ui::ViewController::create<ui::NavigationController>(ui::ViewController::create());
        m_nav->pushViewController(screen, false);
        screen->open();
        // The screen's first request, for the chapter's details, must finish before any button is
        // pressed.
        EXPECT_TRUE(waitFor([&] { return !screen->busy(); }));
        return screen;
    }

    // Waits for the purchase answer and the half-second hand-back.
    void settle(LocalBuyChapterController& screen) {
        EXPECT_TRUE(waitFor([&] { return !screen.busy(); }));
        // 0.6 s clears the half-second delay with a margin. A shorter advance would leave
        // m_results empty and popped() false even for a successful purchase.
        advance(0.6);
    }

    // The screen popped itself.
    bool popped() const { return m_nav->viewControllers().size() == 1; }

    // Passed only as the callback target alongside the selector.
    std::shared_ptr<int> m_target = std::make_shared<int>(0);
    std::shared_ptr<ui::NavigationController> m_nav;
    std::vector<std::string> m_results;
};

// Covers the four purchase kinds and then checks the site's purchase records and the balance left.
TEST_F(BuyChapterTest, TheFourPurchasesSendTheirFormsAndLowerTheBalance) {
    // The reader owns the first two paid chapters (3 and 7) from the start.
    const int64_t first = paidChapter(11);
    const std::string book = std::to_string(Catalogue::kShijing);

    auto screen = openScreen(first);
    // The opening request carries the book and chapter as query parameters in this order.
    EXPECT_EQ(m_site->requests(Host::Interface, "/api/GetVipChapter.ashx").at(0).target,
              "/api/GetVipChapter.ashx?BookId=" + book + "&ChapterId=" + std::to_string(first));
    // Index 11 is priced at 5, and the reader has bought nothing yet, so the shown balance is the
    // untouched starting balance.
    EXPECT_EQ(screen->price(), "5");
    EXPECT_EQ(screen->own(), std::to_string(standin::AccountData::kStartingBalance));
    EXPECT_FALSE(screen->bookName().empty());
    EXPECT_TRUE(screen->wordCount().starts_with("字数："));
    EXPECT_TRUE(screen->buttonsEnabled());

    // Page 1: the chapters on sale; nothing ticked sends nothing.
    screen->setCurrPage(1);
    ASSERT_TRUE(waitFor([&] { return !screen->busy(); }));
    EXPECT_EQ(m_site->requests(Host::Interface, "/api/GetBuyChapterList.ashx").at(0).target,
              "/api/GetBuyChapterList.ashx?BookId=" + book);
    ASSERT_GE(screen->vipChapters().asArray()->size(), 3u);
    // With nothing ticked, the purchase only sets a tip and sends no POST.
    screen->btnBuySelected();
    EXPECT_EQ(screen->tip(), "请选择章节");
    EXPECT_EQ(m_site->count(Host::Interface, kBuy), 0u);
    screen->btnSelectedAll();
    EXPECT_EQ(screen->selected().size(), screen->vipChapters().asArray()->size());
    // Select-all toggles: a second press clears every tick and puts the title back.
    screen->btnSelectedAll();
    EXPECT_TRUE(screen->selected().empty());
    EXPECT_EQ(screen->selectAllTitle(), "全选");

    // type is the form's type code, forward the count sent for "next ten", result the string
    // expected back, and popped whether the screen leaves the stack.
    struct Case {
        const char* name;
        std::function<void(LocalBuyChapterController&)> press;
        std::string type, forward, chapterList, result;
        bool popped;
    };
    // The ticks go b then a, but the form below lists a before b, so the list sent does not follow
    // tick order.
    const int64_t a = paidChapter(23), b = paidChapter(27);
    // The type codes are 0 for this chapter, 2 with forward=10 for the next ten, 3 for ticked
    // chapters and 1 for the whole book. Only the whole book answers with the bare book id and
    // keeps the screen.
    const std::vector<Case> cases = {
        {"this chapter", [](auto& s) { s.btnThisChapterClick(); }, "0", "", "", book + "," + std::to_string(first),
         true},
        {"next ten", [](auto& s) { s.btnAfterChapterClick(10); }, "2", "10", "", book + "," + std::to_string(first),
         true},
        // Ticked chapters without the one that led here open the first of
        // them: the chapter that led here was not bought.
        {"ticked", [&](auto& s) { s.toggleChapter(b), s.toggleChapter(a); }, "3", "",
         std::to_string(a) + "," + std::to_string(b), book + "," + std::to_string(a), true},
        {"whole book", [](auto& s) { s.btnAllChapterClick(); }, "1", "", "", book, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_site->clearRequests();
        m_results.clear();
        // A fresh screen is opened on the same chapter for every case, so the cases do not share
        // selection or button state.
        auto s = openScreen(first);
        c.press(*s);
        // Toggling only ticks rows; the ticked purchase needs its own button press.
        if (c.type == "3")
            s->btnBuySelected();
        settle(*s);
        auto posts = m_site->requests(Host::Interface, kBuy);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].method, "POST");
        // ChapterList is empty except for the ticked case, where the comma between the two ids is
        // form-encoded as %2C.
        EXPECT_EQ(posts[0].body, "bookId=" + book + "&chapterid=" + std::to_string(first) + "&type=" + c.type +
                                     "&forward=" + c.forward + "&ChapterList=" +
                                     (c.chapterList.empty() ? "" : std::to_string(a) + "%2C" + std::to_string(b)));
        EXPECT_EQ(m_results, std::vector<std::string>{c.result});
        EXPECT_EQ(popped(), c.popped);
        // popToRoot is expected to report true exactly when the case left the screen on the stack.
        EXPECT_EQ(s->popToRoot(), !c.popped);
    }
    // Every paid chapter is unlocked and paid for once; the bought list holds
    // no free chapter.
    const auto bought = m_site->purchases(standin::StandinSite::kReaderId, Catalogue::kShijing);
    // Starts by subtracting the two chapters owned from the start, then adds every chapter's
    // price. spent therefore totals what the four purchases cost, and the loop also requires each
    // paid chapter to be bought exactly once.
    int64_t spent = -Catalogue::priceOfIndex(3) - Catalogue::priceOfIndex(7);
    const auto& chapters = SiteTest::book(Catalogue::kShijing).chapters;
    for (size_t i = 0; i < chapters.size(); ++i) {
        EXPECT_EQ(bought.count(chapters[i].id) == 1, chapters[i].vip && chapters[i].price > 0) << i;
        spent += Catalogue::priceOfIndex(i);
    }
    m_results.clear();
    // Chapter 15 is already bought. Its screen hands the chapter back after the delay without any
    // purchase.
    auto after = openScreen(paidChapter(15));
    advance(0.6);
    EXPECT_EQ(m_results, std::vector<std::string>{book + "," + std::to_string(paidChapter(15))});
    m_site->clearRequests();
    after = openScreen(first);
    EXPECT_EQ(m_site->count(Host::Interface, kBuy), 0u);
    // For an owned chapter, no POST is made and no balance is shown.
    EXPECT_EQ(after->own(), "");
    auto balance = fetch(m_site->baseUrl(Host::Interface) + "/api/GetVipChapter.ashx?BookId=" + book +
                         "&ChapterId=" + std::to_string(first))
                       ->responseString()
                       .value_or("");
    // The balance is read from the site's own JSON, so it checks what the site charged rather than
    // what the screen displayed.
    EXPECT_NE(balance.find("\"Balance\":" + std::to_string(standin::AccountData::kStartingBalance - spent)), std::string::npos) << balance;
}

// The purchase answer's Result decides the outcome. 0 and 1 hand back the chapter and pop. 2, as a
// number or as text, hands back the book and stays. A negative Result shows the answer's Message.
// Any other code, a missing Result, or a non-JSON body shows "订阅失败".
TEST_F(BuyChapterTest, PurchaseAnswersDecideWhatTheScreenDoes) {
    struct Case {
        std::string body;
        std::string tip;
        std::vector<std::string> results;
        int pops;
    };
    const int64_t chapter = paidChapter(11);
    const std::string book = std::to_string(Catalogue::kShijing);
    const std::vector<Case> cases = {
        {R"({"Result":0})", "", {book + "," + std::to_string(chapter)}, 1},
        {R"({"Result":1})", "", {book + "," + std::to_string(chapter)}, 1},
        {R"({"Result":2})", "", {book}, 0},
        {R"({"Result":-5,"Message":"余额不足"})", "余额不足", {}, 0},
        {R"({"Result":-1,"Message":"请先登录"})", "请先登录", {}, 0},
        {R"({"Result":3,"Message":"x"})", "订阅失败", {}, 0},
        {R"({"Result":"2"})", "", {book}, 0},
        // No result code is no purchase, whatever else the answer says.
        {R"({"Message":"已处理"})", "订阅失败", {}, 0},
        {"<html>busy</html>", "订阅失败", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        m_results.clear();
        auto s = openScreen(chapter);
        m_site->script(Host::Interface, kBuy, Reply::text(200, c.body));
        s->btnThisChapterClick();
        // The buttons are disabled as soon as the purchase is sent, before any answer.
        EXPECT_FALSE(s->buttonsEnabled());
        settle(*s);
        EXPECT_EQ(s->tip(), c.tip);
        EXPECT_EQ(m_results, c.results);
        EXPECT_EQ(popped(), c.pops == 1);
        // The buttons come back exactly when nothing was handed back, so a screen that succeeded
        // cannot send a second purchase.
        EXPECT_EQ(s->buttonsEnabled(), c.results.empty());
    }
    // A failed request only gives the buttons back.
    m_site->script(Host::Interface, kBuy, Reply::drop(R"({"Result":0})", 3), 3);
    auto s = openScreen(chapter);
    s->btnThisChapterClick();
    settle(*s);
    EXPECT_TRUE(s->buttonsEnabled());
    EXPECT_EQ(s->tip(), "");
    EXPECT_TRUE(m_results.empty());
}

// Prices arrive as an integer, as text and as a decimal. Each is shown as written, between a
// leading space and " 点", so 2.5 is neither rounded nor reformatted.
TEST_F(BuyChapterTest, TheListShowsEachPriceAsTheSiteWroteIt) {
    m_site->script(Host::Interface, "/api/GetBuyChapterList.ashx",
                   Reply::json(R"({"Result":0,"Chapter":[{"ChapterId":5,"ChapterName":"甲","Price":5},)"
                               R"({"ChapterId":7,"ChapterName":"乙","Price":"6"},)"
                               R"({"ChapterId":9,"ChapterName":"丙","Price":2.5}]})"));
    auto s = openScreen(paidChapter(11));
    s->setCurrPage(1);
    ASSERT_TRUE(waitFor([&] { return !s->busy(); }));
    // The table exists only to be passed to the data-source calls; its frame does not affect the
    // text checked.
    auto table = ui::TableView::create({0, 0, 320, 400});
    const std::vector<std::string> shown = {" 5 点", " 6 点", " 2.5 点"};
    ASSERT_EQ(s->numberOfRows(*table, 0), 3);
    for (int64_t row = 0; row < 3; ++row)
        EXPECT_EQ(s->cellForRow(*table, {0, row})->detailTextLabel().text(), shown[static_cast<size_t>(row)]);
}

// The screen as the reader and the store push it: the caller hears the
// PurchaseResult, downloads the bought chapter and opens it.
class BuyScreenTest : public AccountTest {
protected:
    // Like openScreen, but pushed into the app's window by the fixture's push. It first copies a
    // cover into place so the screen has a cover file to show.
    std::shared_ptr<LocalBuyChapterController> pushFor(int64_t chapterId) {
        auto screen = LocalBuyChapterController::create();
        screen->rzBookId = Catalogue::kShijing;
        screen->chapterId = chapterId;
        screen->setCallbackTarget(m_target);
        screen->setCallbackSelector([this](const std::string& r) { m_results.push_back(r); });
        std::error_code ec;
        // The error code is swallowed, so a missing source cover leaves the screen coverless
        // rather than failing the test.
        std::filesystem::copy_file(m_site->coversFolder() / "1001.jpg", AppPaths::coverFile(Catalogue::kShijing),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        push(screen);
        EXPECT_TRUE(waitFor([&] { return !screen->busy(); }));
        settle();
        return screen;
    }
    // Same as paidChapter but without the VIP and price check.
    int64_t paid(size_t index) { return book(Catalogue::kShijing).chapters.at(index).id; }
    // What the caller does with "<book>,<chapter>": fetch the paid chapter's text.
    std::string readBought(const std::string& result) {
        // Splits the handed-back string at its first comma into book and chapter ids and downloads
        // the paid text, as the caller would.
        const auto comma = result.find(',');
        EXPECT_NE(comma, std::string::npos);
        auto downloader = BookContentDownloader::create();
        auto receiver = std::make_shared<int>(0);
        std::optional<core::Value> got;
        downloader->downloadBookVipContentByRZBookId(std::stoll(result.substr(0, comma)),
                                                     std::stoll(result.substr(comma + 1)), receiver,
                                                     [&](const core::Value& v) { got = v; });
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }));
        // Returns empty when the download gives no bytes under "cnt", so an unbought chapter reads
        // as "".
        if (!got || !(*got)["cnt"].isBytes())
            return {};
        return core::toString(core::ByteView(*(*got)["cnt"].bytesPtr()));
    }
    std::shared_ptr<int> m_target = std::make_shared<int>(0);
    std::vector<std::string> m_results;
};

TEST_F(BuyScreenTest, AChapterFromItsButtonThenTheTickedListThenTheWholeBook) {
    logInAsReader();
    const int64_t chapter = paid(11);
    auto screen = pushFor(chapter);
    EXPECT_EQ(screen->title(), "章节订阅");
    EXPECT_EQ(screen->lblPrice()->text(), "5");
    EXPECT_EQ(screen->lblOwn()->text(), std::to_string(standin::AccountData::kStartingBalance));
    EXPECT_FALSE(screen->lblBookName()->text().empty());
    EXPECT_TRUE(screen->btnThisChapter()->isEnabled());
    keepPicture("buy_single");
    // Baseline of page-view requests, compared at the end to prove that more were counted.
    const auto counted = m_site->requests(Host::Statistics, "/statajax.aspx");

    tapView(screen->btnThisChapter());
    // The tap disables every purchase button, not only the one pressed.
    EXPECT_FALSE(screen->btnAllChapter()->isEnabled());
    ASSERT_TRUE(waitPaced([&] {
        return !m_results.empty();
    }));
    settle();
    const std::string book = std::to_string(Catalogue::kShijing);
    EXPECT_EQ(m_results, std::vector<std::string>{book + "," + std::to_string(chapter)});
    // After a single-chapter purchase, the screen has left the stack and the root is on top again.
    EXPECT_EQ(top(), m_root.get());
    EXPECT_EQ(readBought(m_results[0]), SiteTest::book(Catalogue::kShijing).chapters.at(11).text);

    // The list of chapters on sale, two ticked.
    m_results.clear();
    screen = pushFor(paid(15));
    // Index 1 selects the list page in the horizontal strip.
    screen->horizontalScrollButtonClick(*screen->btnThisChapter(), 1);
    ASSERT_TRUE(waitFor([&] { return !screen->busy() && screen->vipChapters().asArray()->size() > 2; }));
    settle();
    auto* table = screen->vipTable();
    table->layoutIfNeeded();
    ASSERT_GE(table->visibleCells().size(), 2u);
    ASSERT_GE(table->visibleCells().size(), 4u);
    // The first chapter on sale stays for the whole-book purchase below.
    const int64_t stillOnSale = (*screen->vipChapters().asArray())[0]["ChapterId"].asInt().value_or(0);
    screen->didSelectRow(*table, {0, 2});
    screen->didSelectRow(*table, {0, 3});
    EXPECT_EQ(screen->selected().size(), 2u);
    table->layoutIfNeeded();
    EXPECT_EQ(table->visibleCells()[2]->accessoryType, ui::TableViewCellAccessory::Checkmark);
    EXPECT_EQ(table->visibleCells()[0]->accessoryType, ui::TableViewCellAccessory::None);
    {
        // The check mark is drawn on the ticked row only (rows 44 high under the strip).
        const auto picture = keepPicture("buy_batch");
        // Row rectangles are converted to window coordinates so that they match the kept picture.
        const gfx::Rect first = table->convertRectToView(table->rectForRow({0, 0}), nullptr);
        const gfx::Rect third = table->convertRectToView(table->rectForRow({0, 2}), nullptr);
        auto marked = [&](const gfx::Rect& row) {
            // Looks at a 30-point-wide band 40 points in from each row's right edge and counts
            // bluish pixels (red under 150, blue more than 40 above red).
            const gfx::Rect mark(row.maxX() - 40, row.y(), 30, row.height());
            return countPixels(picture, mark, [](gfx::Pixel p) { return p.a > 0 && p.r < 150 && p.b > p.r + 40; });
        };
        EXPECT_GT(marked(third), 10);
        EXPECT_EQ(marked(first), 0);
    }
    tapView(screen->btnBuySelectedButton());
    ASSERT_TRUE(waitPaced([&] {
        return !m_results.empty();
    }));
    const auto post = m_site->requests(Host::Interface, kBuy).back();
    // The form's chapterid stays the chapter the screen was opened for, while the ticked ids
    // travel in ChapterList; exactly one comma means two ids.
    EXPECT_EQ(post.param("type"), "3");
    EXPECT_EQ(post.param("chapterid"), std::to_string(paid(15)));
    const std::string ticked = post.param("ChapterList");
    EXPECT_EQ(std::count(ticked.begin(), ticked.end(), ','), 1) << ticked;
    settle();
    // The chapter that led here was not ticked: the caller is told of the
    // first ticked one, which it can fetch now.
    const int64_t firstTicked = (*screen->vipChapters().asArray())[2]["ChapterId"].asInt().value_or(0);
    ASSERT_EQ(m_results, std::vector<std::string>{book + "," + std::to_string(firstTicked)});
    EXPECT_FALSE(readBought(m_results[0]).empty());

    // The whole book: the screen stays for the caller to remove.
    m_results.clear();
    screen = pushFor(stillOnSale);
    // Nothing is handed back on opening, which shows this chapter was not bought by the earlier
    // purchases.
    ASSERT_TRUE(m_results.empty());
    screen->btnAllChapterClick();
    ASSERT_TRUE(waitPaced([&] {
        return !m_results.empty();
    }));
    settle();
    EXPECT_EQ(m_results, std::vector<std::string>{book});
    // For the whole book, the screen is left on top for the caller to remove.
    EXPECT_EQ(top(), screen.get());
    // Each opening and the list page counted a page view.
    EXPECT_TRUE(waitFor([&] { return m_site->count(Host::Statistics, "/statajax.aspx") > counted.size(); }));
}

// Turned with the device, both pages take the new width side by side: the
// list page's bar stays off the single-chapter page, whose purchase buttons
// are reached by scrolling it, and the page shown stays shown.
// The book's cover, kept as a picture of the app's own making, is read off
// the main thread: its place is empty until then.
TEST_F(BuyScreenTest, TheCoverIsReadOffTheMainThread) {
    logInAsReader();
    // A green 74×92 cover is written in the app's own picture format, so its colour can be checked
    // after it loads.
    ASSERT_TRUE(gfx::writeOwnPicture(gfx::Image::filled(74, 92, {30, 160, 40, 255}),
                                     AppPaths::coverFile(Catalogue::kShijing), gfx::OwnFormat::Jpeg, 0.95));
    // Clears earlier loads so the cover has to be read and decoded again.
    gfx::OwnPictureLoads::clear();
    const gfx::DecodesHere here = gfx::decodesHere();
    auto& pictures = core::OperationQueue::pictures();
    // With the picture queue suspended, the decode cannot finish. An empty image while loading
    // therefore shows the screen does not decode on the main thread while pushing.
    pictures.setSuspended(true);
    auto screen = LocalBuyChapterController::create();
    screen->rzBookId = Catalogue::kShijing;
    screen->chapterId = paid(11);
    screen->setCallbackTarget(m_target);
    screen->setCallbackSelector([this](const std::string& r) { m_results.push_back(r); });
    push(screen);
    ASSERT_TRUE(screen->imgCover());
    EXPECT_TRUE(screen->imgCover()->image().isNull());
    EXPECT_TRUE(screen->imgCover()->isLoadingOwnPicture());
    pictures.setSuspended(false);
    ASSERT_TRUE(waitFor([&] { return !screen->imgCover()->isLoadingOwnPicture(); }));
    // Pixel (30, 40) lies inside the 74×92 cover; a green value above 120 shows the written
    // picture was the one loaded.
    EXPECT_GT(screen->imgCover()->image().pixelAt(30, 40).g, 120);
    // The count of decodes made on the main thread is unchanged by this load.
    EXPECT_EQ(gfx::decodesHere().ownOnMain, here.ownOnMain) << "decoded on the main thread";
    EXPECT_TRUE(waitFor([&] { return !screen->busy(); }));
    gfx::OwnPictureLoads::clear();
}

TEST_F(BuyScreenTest, TurnedBothPagesTakeTheNewBoundsAndKeepThePageShown) {
    logInAsReader();
    for (const test::Idiom& idiom : test::kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(*m_window, idiom);
        settle();
        auto screen = pushFor(paid(11));
        auto* pager = screen->bottomScroll();
        ASSERT_NE(pager, nullptr);
        // Page 0 is the scroll view holding the single-chapter buttons; page 1 is found two levels
        // above the select-all button.
        auto* page0 = dynamic_cast<ui::ScrollView*>(screen->btnThisChapter()->superview());
        auto* page1 = screen->btnSelectedAllButton()->superview()->superview();
        ASSERT_NE(page0, nullptr);
        HorizontalScrollButtonsView* strip = nullptr;
        // Takes the last strip found among the screen's direct subviews.
        for (auto& v : screen->view()->subviews())
            if (auto* s = dynamic_cast<HorizontalScrollButtonsView*>(v.get()))
                strip = s;
        ASSERT_NE(strip, nullptr);
        // A tap on the strip's title of the page.
        auto show = [&](int page) {
            strip->arrButtons().at(static_cast<size_t>(page))->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
            settle();
        };
        struct Turn {
            device::Orientation o;
            int page; // shown before the turn
        };
        // The turns alternate between orientations and start from each page, so a turn on page 1
        // must keep the list page shown.
        for (const Turn& t : {Turn{device::Orientation::LandscapeLeft, 0}, Turn{device::Orientation::Portrait, 0},
                              Turn{device::Orientation::LandscapeRight, 1}, Turn{device::Orientation::Portrait, 1},
                              Turn{device::Orientation::LandscapeLeft, 0}}) {
            SCOPED_TRACE(testing::Message() << "turned to " << static_cast<int>(t.o) << " on page " << t.page);
            show(t.page);
            ui::Application::shared().setStatusBarOrientation(t.o, true);
            // Lets the animated rotation finish before the layout is read.
            advance(0.5);
            settle();
            m_window->layoutIfNeeded();
            const double w = pager->bounds().width();
            EXPECT_EQ(w, screen->view()->bounds().width());
            // Two pages sit side by side, each the pager's full width and height, and the offset
            // puts the shown page in view: page 1 at w = 320 gives offset 320.
            EXPECT_EQ(pager->contentSize().width, 2 * w);
            EXPECT_EQ(pager->contentOffset().x, t.page * w);
            EXPECT_EQ(page0->frame(), gfx::Rect(0, 0, w, pager->bounds().height()));
            EXPECT_EQ(page1->frame(), gfx::Rect(w, 0, w, pager->bounds().height()));
            // The list page's buttons lie on it, at its foot, centred.
            const gfx::Rect all = screen->btnSelectedAllButton()->convertRectToView(
                screen->btnSelectedAllButton()->bounds(), page1);
            EXPECT_NEAR(all.maxY(), page1->bounds().height() - 5, 1e-9);
            // The select-all row is centred for a width of 280: at w = 320 its x is (320 − 280) /
            // 2 = 20.
            EXPECT_EQ(all.x(), (w - 280) / 2);
            // Page 0 scrolls down to its last button.
            auto* last = screen->btnForward(100);
            // Page 0's content ends 20 below its last button, so scrolling to the bottom reaches
            // it.
            EXPECT_EQ(page0->contentSize().height, last->frame().maxY() + 20);
            EXPECT_EQ(page0->contentSize().width, w);
            // The strip marks the page shown.
            EXPECT_EQ(strip->currPage(), t.page);
            const gfx::Rect mark = strip->buttonImage()->frame();
            // The strip's marker sits in its left half on page 0 and in its right half on page 1.
            EXPECT_EQ(mark.midX() < strip->bounds().midX(), t.page == 0) << mark.midX();
        }
        // Landscape on the phone: page 0 is shorter than its buttons; scrolled
        // down it shows them, and no part of the list page shows beside it.
        show(0);
        // Scrolls page 0 to its bottom so the last button is in view for the picture and the
        // checks below.
        page0->setContentOffset({0, page0->contentSize().height - page0->bounds().height()}, false);
        settle();
        keepPicture(std::string("buy_turned_") + idiom.name);
        const gfx::Rect lastOnScreen =
            screen->btnForward(100)->convertRectToView(screen->btnForward(100)->bounds(), screen->view().get());
        EXPECT_LE(lastOnScreen.maxY(), screen->view()->bounds().height());
        EXPECT_GE(lastOnScreen.minY(), pager->frame().minY());
        const gfx::Rect allOnScreen = screen->btnSelectedAllButton()->convertRectToView(
            screen->btnSelectedAllButton()->bounds(), screen->view().get());
        // The select-all button begins at or past the view's right edge, so no part of page 1
        // shows beside page 0.
        EXPECT_GE(allOnScreen.minX(), screen->view()->bounds().width());
        ui::Application::shared().setStatusBarOrientation(device::Orientation::Portrait, false);
        // Portrait and the root are restored before the next idiom pushes a new screen.
        m_nav->popToRootViewControllerAnimated(false);
        settle();
    }
}

// One quick scroll moves 200 rows: at 44 points a row that is 8800. Down, the target is offset +
// 8800 while that stays within the content height, so 1000 gives 9800 with 10000 of content. Past
// that it is content minus table, so 3000 of content gives 2600. Content shorter than the table
// gives no target. Up, the target is offset − 8800, floored at 0: 9000 gives 200, and 100 gives 0.
TEST(BuyScreenParts, TheQuickScrollMovesTwoHundredRows) {
    struct Case {
        bool down;
        double offset, row, content, table;
        std::optional<double> target;
    };
    const std::vector<Case> cases = {
        {true, 0, 44, 100000, 400, 8800}, {true, 0, 44, 3000, 400, 2600}, // past the end: the last screenful
        {true, 1000, 44, 10000, 400, 9800},                               // within the content height
        {true, 2600, 44, 3000, 400, 2600},                                // at the end already
        {true, 0, 44, 300, 400, {}},                                      // shorter than the table
        {false, 9000, 44, 100000, 400, 200}, {false, 100, 44, 3000, 400, 0}, {false, 0, 44, 3000, 400, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalBuyChapterController::quickScrollTarget(c.down, c.offset, c.row, c.content, c.table), c.target)
            << c.down << " " << c.offset << " " << c.content;
}

} // namespace
} // namespace pw::test
