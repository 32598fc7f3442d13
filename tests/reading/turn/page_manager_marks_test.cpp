// A marked text (an EPUB chapter) handed to the page manager: its marks reach
// every layout of it, the main thread's and the preloads', and a preload keeps
// them while a new text comes in.

#include "TurnTestSupport.h"

#include "platform/core/Thread.h"

#include <condition_variable>
#include <mutex>

namespace pw::test {
namespace {

constexpr gfx::Point kMarksForward{300, 240};
constexpr gfx::Point kMarksBackward{10, 240};

// The fixed-advance breaker, every copy writing the style runs it is handed
// (with the window's first character) into one shared log; a gate can hold a
// layout on a preload thread.
struct StyleLog {
    std::mutex mutex;
    std::vector<std::pair<char16_t, std::vector<gfx::TextStyleSpan>>> calls;
    // Set: the next layout on a thread other than `mainThread` waits for `open`.
    bool holdPreload = false;
    bool held = false;
    bool open = false;
    std::condition_variable changed;
    std::thread::id mainThread = std::this_thread::get_id();
};

class LoggingTypesetter : public PageTypesetter {
public:
    explicit LoggingTypesetter(std::shared_ptr<StyleLog> log) : m_log(std::move(log)) {}
    std::unique_ptr<TypesetLines> layout(std::u16string_view text, const gfx::Font& font, double width,
                                         std::span<const gfx::TextStyleSpan> styles) const override {
        std::unique_lock lock(m_log->mutex);
        if (m_log->holdPreload && std::this_thread::get_id() != m_log->mainThread) {
            m_log->holdPreload = false;
            m_log->held = true;
            m_log->changed.notify_all();
            m_log->changed.wait(lock, [&] { return m_log->open; });
        }
        // The caller's runs are read after the wait: a new text came meanwhile.
        m_log->calls.emplace_back(text.empty() ? u'\0' : text[0],
                                  std::vector<gfx::TextStyleSpan>(styles.begin(), styles.end()));
        lock.unlock();
        return m_inner.layout(text, font, width, styles);
    }

private:
    std::shared_ptr<StyleLog> m_log;
    FixedAdvanceTypesetter m_inner;
};

class PageManagerMarksTest : public TurnTest {
protected:
    std::unique_ptr<PageManager> makeLoggedManager(const std::u16string& text) {
        auto m = std::make_unique<PageManager>([log = m_log] { return std::make_unique<LoggingTypesetter>(log); });
        m->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
        m->setBookFormat(BookFormat::Site);
        m->setData(text);
        m->setBookId(m_bookId);
        m->setRzConfig(phoneConfig(kTurnSwipeHorizontal));
        m->setupPageConfig();
        m_fakeView = ui::View::create<FakePageView>(gfx::Rect(0, 0, 320, 480));
        m_window->addSubview(m_fakeView);
        m->setPageView(m_fakeView);
        return m;
    }
    std::shared_ptr<StyleLog> m_log = std::make_shared<StyleLog>();
};

// Every character bold, so every window's runs cover it whole.
std::shared_ptr<const TextMarks> allBold(size_t length) {
    auto marks = std::make_shared<TextMarks>();
    marks->styles.push_back({0, static_cast<int64_t>(length), kTextStyleBold});
    return marks;
}

} // namespace

TEST_F(PageManagerMarksTest, EveryLayoutOfTheTextReadsItsMarks) {
    const auto text = chapter(u'甲', 3000);
    auto m = makeLoggedManager(u"");
    m->setData(text, allBold(text.size()));
    ASSERT_TRUE(m->marks());
    m->getPageFromPosition(-1);
    runPreloads();
    for (int i = 0; i < 3; ++i) {
        m->tapTurning(kMarksForward);
        runPreloads();
    }
    m->tapTurning(kMarksBackward);
    runPreloads();
    m->reloadCurrentPage(); // laid out afresh on the main thread
    const size_t calls = m_log->calls.size();
    ASSERT_GE(calls, 6u);
    for (const auto& [first, spans] : m_log->calls) {
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].range.location, 0);
        EXPECT_TRUE(spans[0].bold && !spans[0].italic);
    }

    // The plain call keeps working as it always did: no marks, no runs.
    m->setData(text);
    EXPECT_FALSE(m->marks());
    m->setData(text, std::make_shared<TextMarks>());
    EXPECT_FALSE(m->marks()) << "empty marks page as a plain text";
    m->getPageFromPosition(-1);
    runPreloads();
    for (size_t i = calls; i < m_log->calls.size(); ++i)
        EXPECT_TRUE(m_log->calls[i].second.empty());
}

TEST_F(PageManagerMarksTest, APreloadKeepsItsTextsMarksWhileANewTextComesIn) {
    const auto first = chapter(u'甲', 3000), second = chapter(u'乙', 3000);
    auto m = makeLoggedManager(u"");
    m->setData(first, allBold(first.size()));
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    m->setPreloadLauncher([&](std::function<void()> job) {
        core::Thread::detach([&, job = std::move(job)] {
            job();
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
        });
    });
    m_log->holdPreload = true;
    m->getPageFromPosition(-1);
    {
        std::unique_lock lock(m_log->mutex);
        m_log->changed.wait(lock, [&] { return m_log->held; });
    }
    // The preload is inside its layout of the first text; the second comes in
    // with no marks, and nothing else holds the first text's.
    m->setData(second);
    {
        std::lock_guard lock(m_log->mutex);
        m_log->open = true;
        m_log->changed.notify_all();
    }
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
    // The held layout still saw the first text and its runs, whole.
    bool sawHeld = false;
    for (const auto& [c, spans] : m_log->calls)
        if (c >= u'甲' && c < u'甲' + 7 && spans.size() == 1 && spans[0].bold && spans[0].range.location == 0)
            sawHeld = true;
    EXPECT_TRUE(sawHeld);
    EXPECT_EQ(m->pageContents().size(), 0u) << "the old text's page is not served";
}

} // namespace pw::test

namespace pw::test {
namespace {

// Paragraphs of text, one line each on the fixed-advance breaker, and pictures.
struct PictureChapter {
    std::u16string text;
    std::shared_ptr<TextMarks> marks = std::make_shared<TextMarks>();
    void lines(int n) {
        for (int i = 0; i < n; ++i)
            text += std::u16string(14, static_cast<char16_t>(u'甲' + i % 9)) + u'\n';
    }
    void picture(int height) {
        TextPicture p;
        p.index = static_cast<int64_t>(text.size());
        p.pixelSize = {100, static_cast<double>(height)};
        p.load = [height](const PictureRequest&, PictureCost&) {
            return std::optional<gfx::Image>(gfx::Image::filled(100, height, {200, 0, 0, 255}));
        };
        marks->pictures.push_back(std::move(p));
        text += u"\uFFFC\n";
    }
};

} // namespace

TEST_F(PageManagerMarksTest, TurningBackAfterATurnShowsThePageTurnedFrom) {
    auto m = makeLoggedManager(u"");
    // Two pages of lines, three more, a picture two slots short of a page
    // (it does not fit below them: the third page ends short), then pages more.
    ContentManager probe(std::make_unique<FixedAdvanceTypesetter>());
    probe.setRzConfig(m->rzConfig());
    probe.setupConfig();
    const int lines = probe.totalLines();
    const double pitch = probe.lineHeight();
    PictureChapter c;
    c.lines(2 * lines + 3);
    c.picture(static_cast<int>((lines - 2) * pitch - pitch / 2));
    c.lines(3 * lines);
    m->setData(c.text, c.marks);
    m->getPageFromPosition(-1);
    runPreloads();
    std::vector<std::pair<int64_t, int64_t>> seen;
    while (!m->isLastPage()) {
        seen.emplace_back(m->currPage()->start, m->currPage()->end);
        m->tapTurning(kMarksForward);
        runPreloads();
        // One step back and forth again: the pages turned between.
        const std::pair<int64_t, int64_t> here{m->currPage()->start, m->currPage()->end};
        m->tapTurning(kMarksBackward);
        runPreloads();
        EXPECT_EQ(std::make_pair(m->currPage()->start, m->currPage()->end), seen.back());
        m->tapTurning(kMarksForward);
        runPreloads();
        EXPECT_EQ(std::make_pair(m->currPage()->start, m->currPage()->end), here);
        ASSERT_LT(seen.size(), 100u);
    }
    // The third page was cut short by the picture, which the fourth begins with.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[2].second - seen[2].first + 1, 3 * 15);
    EXPECT_EQ(seen[3].first, c.marks->pictures[0].index);
}

} // namespace pw::test

namespace pw::test {

TEST_F(PageManagerMarksTest, APictureFollowsThePageThroughATurnOfTheDevice) {
    auto m = makeLoggedManager(u"");
    PictureChapter c;
    c.lines(1);
    c.marks->pictures.push_back({});
    {
        TextPicture& p = c.marks->pictures.back();
        p.index = static_cast<int64_t>(c.text.size());
        p.pixelSize = {1000, 250};
        p.load = [](const PictureRequest&, PictureCost&) {
            return std::optional<gfx::Image>(gfx::Image::filled(1000, 250, {200, 0, 0, 255}));
        };
        c.text += u"\uFFFC\n";
    }
    c.lines(20);
    m->setData(c.text, c.marks);
    m->getPageFromPosition(-1);
    ASSERT_TRUE(picturesArrive(*m));
    // The width of the picture's red on the page shown, in points.
    auto redWidth = [&] {
        const gfx::Image& img = m->currPage()->pageImage;
        const int y = static_cast<int>((m->rzConfig()->paddings().top + 60) * img.scale());
        int first = -1, last = -1;
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (img.pixelAt(x, y) == gfx::Pixel{200, 0, 0, 255}) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return first < 0 ? 0.0 : (last - first + 1) / img.scale();
    };
    EXPECT_NEAR(redWidth(), m->rzConfig()->getPageBounds().width(), 0.51);
    const int64_t start = m->currPage()->start;
    m_fakeView->setFrame({0, 0, 480, 320});
    m->orientationChangedHandler({480, 320}, 3);
    ASSERT_TRUE(picturesArrive(*m));
    EXPECT_EQ(m->currPage()->start, start);
    EXPECT_EQ(m->currPage()->pageImage.size(), (gfx::Size{480, 320}));
    EXPECT_NEAR(redWidth(), m->rzConfig()->getPageBounds().width(), 0.51) << "as wide as the turned page's text";
}

} // namespace pw::test

namespace pw::test {

TEST_F(PageManagerMarksTest, ATallPictureTurnsPageByPageBothWaysAndKeepsItsPlace) {
    // Three lines, a picture five pages high at the page's width, lines after.
    auto m = makeLoggedManager(u"");
    PictureChapter c;
    c.lines(3);
    TextPicture strip;
    strip.index = static_cast<int64_t>(c.text.size());
    strip.pixelSize = {300, 2400};
    strip.parts = picturePartsFor(strip.pixelSize);
    strip.load = [](const PictureRequest&, PictureCost&) {
        return std::optional<gfx::Image>(gfx::Image::filled(300, 2400, {0, 0, 200, 255}));
    };
    c.text += pictureCharacters(strip.parts) + u'\n';
    c.marks->pictures.push_back(strip);
    c.lines(5);
    auto isPart = [&](int64_t i) { return i >= strip.index && i < strip.index + 2 * strip.parts && (i - strip.index) % 2 == 0; };
    m->setData(c.text, c.marks);
    m->getPageFromPosition(-1);
    runPreloads();
    std::vector<std::pair<int64_t, int64_t>> seen;
    float percent = -1;
    int picturePages = 0;
    while (!m->isLastPage()) {
        const auto page = m->currPage();
        seen.emplace_back(page->start, page->end);
        EXPECT_GT(m->getPercent(), percent) << "the percent rises through the picture's pages";
        percent = m->getPercent();
        picturePages += isPart(page->start);
        m->tapTurning(kMarksForward);
        runPreloads();
        const std::pair<int64_t, int64_t> here{m->currPage()->start, m->currPage()->end};
        EXPECT_EQ(here.first, seen.back().second + 1);
        m->tapTurning(kMarksBackward);
        runPreloads();
        EXPECT_EQ(std::make_pair(m->currPage()->start, m->currPage()->end), seen.back()) << "back where it was";
        m->tapTurning(kMarksForward);
        runPreloads();
        EXPECT_EQ(std::make_pair(m->currPage()->start, m->currPage()->end), here);
        ASSERT_LT(seen.size(), 100u);
    }
    EXPECT_GE(picturePages, 4);
    // A page in the middle of the picture, kept as the place and opened again.
    const auto middle = seen[seen.size() / 2];
    ASSERT_TRUE(isPart(middle.first));
    m->getPageFromPosition(middle.first - 1);
    runPreloads();
    EXPECT_EQ(std::make_pair(m->currPage()->start, m->currPage()->end), middle);
    // Through a turn of the device the page keeps its place in the picture.
    m_fakeView->setFrame({0, 0, 480, 320});
    m->orientationChangedHandler({480, 320}, 3);
    EXPECT_EQ(m->currPage()->start, middle.first);
    runPreloads();
    m->tapTurning(kMarksForward);
    runPreloads();
    EXPECT_TRUE(isPart(m->currPage()->start)) << "the next band, turned";
}

} // namespace pw::test
