/*
 * Builds the turn-test fixtures: a text rendering of the fake page view's call log, a delegate
 * that hands a held chapter text to the manager, a bounded wait for pictures, and a setup that
 * makes the home's folders, the main database and one local book. makeManager wires each manager
 * to the fixed-advance breaker, a queue of held preload jobs, a phone configuration, the window
 * and the shared delegate. runPreloads later drains that queue.
 */
#include "TurnTestSupport.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/MainDB.h"

#include "support/Patience.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace pw::test {

std::vector<std::string> FakePageView::describe(const std::map<const void*, std::string>& labels) const {
    auto name = [&](const void* p) {
        auto it = labels.find(p);
        return it == labels.end() ? std::string("?") : it->second;
    };
    std::vector<std::string> out;
    for (const auto& c : calls) {
        std::string s = c.op;
        // "Image" also matches setTopImage, setLeftImage and replacePageImage; setTopPage has no
        // "Image" in it, so it is named here. Every pair op adds a second label.
        if (c.op.find("Image") != std::string::npos || c.op == "setCanvas" || c.op == "setTopPage") {
            s += "(" + name(c.image) +
                 (c.op == "setTopPage" || c.op == "setTopImage" || c.op == "setLeftImage" || c.op == "replacePageImage"
                      ? "," + name(c.image2)
                      : "") +
                 ")";
        } else if (c.op.rfind("touches", 0) == 0) {
            char buf[64];
            // %g prints 300 as "300" and 300.7 as "300.7", so whole-point touches read as plain
            // integers.
            std::snprintf(buf, sizeof buf, "(%g,%g)", c.point.x, c.point.y);
            s += buf;
        } else if (c.op == "setSplitLineShow") {
            s += c.flag ? "(YES)" : "(NO)";
        }
        out.push_back(s);
    }
    return out;
}

// The call and its seam data are always recorded, even when the answer is false.
bool FakeDelegate::canLoadAnotherChapter(bool previous, const std::optional<SeamData>& data) {
    calls.push_back(previous ? "canLoadAnotherChapter(prev)" : "canLoadAnotherChapter(next)");
    seamData.push_back(data);
    auto& text = previous ? prevText : nextText;
    if (!text || !manager)
        return false;
    manager->setData(*text);
    manager->setChapterId(previous ? prevChapterId : nextChapterId);
    // Each held text answers once: a second question at the same seam finds nothing and returns
    // false.
    text.reset();
    return true;
}

bool TurnTest::picturesArrive(PageManager& m, pw::test::CallSite where) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(kAnswerSeconds);
    // Pending loop work runs on every pass, so decoded pictures can land. The deadline is measured
    // from the start, and the wait gives up with a report once it passes.
    while (m.awaitsPictures()) {
        core::RunLoop::current().runPending();
        if (std::chrono::steady_clock::now() > giveUp) {
            reportGaveUp(kAnswerSeconds, where);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void TurnTest::SetUp() {
    UiTest::SetUp();
    std::filesystem::create_directories(m_home / "Documents" / "torvane" / "main");
    std::filesystem::create_directories(m_home / "Documents" / "torvane" / "book");
    ASSERT_TRUE(MainDB::createMainDBIfNotExists());
    ASSERT_EQ(BookTB::addLocalBookWithBookName("书", "", "/x.txt", "TXT", "", &m_bookId), 0);
    m_delegate = std::make_shared<FakeDelegate>();
}

void TurnTest::TearDown() {
    m_preloads.clear();
    m_fakeView.reset();
    UiTest::TearDown();
}

std::shared_ptr<RZConfig> TurnTest::phoneConfig(int turnType) const {
    auto cfg = std::make_shared<RZConfig>(DeviceKind::Phone);
    cfg->setCanvasSize({320, 480});
    cfg->setPageTurningType(turnType);
    return cfg;
}

std::unique_ptr<PageManager> TurnTest::makeManager(const std::u16string& text, int turnType,
                                                   std::shared_ptr<BaseView> view) {
    // The lambda captures m_advance by value when the manager is made, so a later change only
    // affects managers made after it.
    auto m = std::make_unique<PageManager>(
        [advance = m_advance] { return std::make_unique<FixedAdvanceTypesetter>(advance); });
    // Jobs are only queued here; nothing runs until runPreloads.
    m->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
    m->setTitle("第一章");
    m->setChapterId(100);
    m->setBookFormat(BookFormat::Site);
    m->setData(text);
    m->setBookId(m_bookId);
    m->setRzConfig(phoneConfig(turnType));
    m->setupPageConfig();
    // Only a default view is kept in m_fakeView; a view passed in is not stored there.
    if (!view) {
        m_fakeView = ui::View::create<FakePageView>(gfx::Rect(0, 0, 320, 480));
        view = m_fakeView;
    }
    m_window->addSubview(view);
    m->setPageView(view);
    // The one delegate is pointed at each new manager, so canLoadAnotherChapter feeds the newest
    // one.
    m_delegate->manager = m.get();
    m->setDelegate(m_delegate);
    return m;
}

void TurnTest::runPreloads() {
    while (!m_preloads.empty()) {
        auto job = std::move(m_preloads.front());
        // The job is popped before it runs, so any job it queues is still run by this loop.
        m_preloads.pop_front();
        job();
    }
}

std::u16string TurnTest::darkThenBlank(int darkChars, int blankLines) {
    // For example, darkChars 3 and blankLines 2 give "甲甲甲\n \n \n".
    std::u16string s(static_cast<size_t>(darkChars), u'甲');
    s += u'\n';
    for (int i = 0; i < blankLines; ++i)
        s += u" \n";
    return s;
}

std::u16string TurnTest::chapter(char16_t c, int chars) {
    std::u16string s;
    for (int i = 0; i < chars; ++i)
        s += (i % 40 == 39) ? u'\n' : static_cast<char16_t>(c + i % 7);
    return s;
}

std::filesystem::path artifactsDir() {
    // Tests run in <build>/bin.
    auto dir = std::filesystem::current_path().parent_path() / "artifacts" / "pages";
    std::error_code ec;
    // The error_code overload does not throw; the path is returned even if creating it failed.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

} // namespace pw::test
