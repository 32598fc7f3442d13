/*
 * Tests alert views and action sheets: their button indices, how their buttons are laid out, the
 * order of delegate calls, that their bodies are opaque, and how taps reach the screen below once
 * a choice is made. Each test builds a popup, shows it and runs `settle()` before checking layout
 * or pixels, then taps through the `UiTest` helpers. Delegates record into an `AlertLog` whose
 * strings the tests compare whole. The expected positions assume a window 320 points wide and 480
 * high.
 */
#include "UiTestSupport.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"

#include <functional>

namespace pw::ui::test {
namespace {

using gfx::Rect;

// Records each delegate call as a string in call order, so a test can compare the whole sequence
// at once; alert clicks log as clickN and sheet clicks as sheetN.
struct AlertLog : AlertViewDelegate, ActionSheetDelegate {
    std::vector<std::string> seen;
    void clickedButtonAtIndex(AlertView&, int64_t i) override { seen.push_back("click" + std::to_string(i)); }
    void didPresentAlertView(AlertView&) override { seen.push_back("presented"); }
    void willDismissWithButtonIndex(AlertView&, int64_t) override { seen.push_back("willDismiss"); }
    void didDismissWithButtonIndex(AlertView&, int64_t i) override { seen.push_back("dismissed" + std::to_string(i)); }
    void clickedButtonAtIndex(ActionSheet&, int64_t i) override { seen.push_back("sheet" + std::to_string(i)); }
};

class PopupTest : public UiTest {};

TEST_F(PopupTest, AlertLaysOutTwoButtonsSideBySideAndReportsTheTappedOne) {
    auto log = std::make_shared<AlertLog>();
    auto alert = AlertView::create("提示", "似乎无法访问，请检查下网络吧", log, "取消", {"确定"});
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    // The weak pointer shows whether the alert lives on only through its own hold once shown, and
    // whether it is freed once the last strong pointer goes after dismissal.
    std::weak_ptr<AlertView> weak = alert;
    alert->show();
    alert.reset(); // a shown alert keeps itself alive
    ASSERT_FALSE(weak.expired());
    settle();
    auto a = weak.lock();
    EXPECT_TRUE(a->isVisible());
    Button* cancel = a->buttonAtIndex(0);
    Button* ok = a->buttonAtIndex(1);
    EXPECT_EQ(cancel->frame().y(), ok->frame().y());
    EXPECT_LT(cancel->frame().x(), ok->frame().x());
    // The box is centred and drawn over a dimmed screen.
    const gfx::Rect box = a->convertRectToView(a->bounds(), nullptr);
    // 160 is half of the 320-point window width, so the box is centred horizontally to within a
    // point.
    EXPECT_NEAR(box.midX(), 160, 1);
    const auto img = renderScreen();
    // The point (5, 470) lies outside the box near the bottom-left corner; a red value under 200
    // means the white screen is dimmed there.
    EXPECT_LT(img.pixelAt(5, 470).r, 200); // dimmed white
    // Counts pixels whose blue exceeds red by more than 30, in the box inset by 20 on each side;
    // over 1000 means the box body itself is drawn there.
    EXPECT_GT(countPixels(img, box.insetBy(20, 20), [](gfx::Pixel p) { return p.b > p.r + 30; }), 1000);
    // Taps outside the box go nowhere; a tap on a button dismisses.
    tap({5, 470});
    EXPECT_TRUE(a->isVisible());
    tapView(ok);
    settle();
    EXPECT_FALSE(a->isVisible());
    // The tap outside the box added nothing; the ok tap at index 1 gives a click, then
    // willDismiss, then a dismissal with that same index.
    EXPECT_EQ(log->seen, (std::vector<std::string>{"presented", "click1", "willDismiss", "dismissed1"}));
    a.reset();
    EXPECT_TRUE(weak.expired());
}

// A pop-up reads the same whatever lies behind it: over white and over black
// every pixel of its body, text and buttons included, is the same.
TEST_F(PopupTest, PopupBodiesHideWhatIsBehindThem) {
    // Renders the screen twice, over a white and over a black window, and counts pixels in the
    // popup's window-space box that differ in red, green or blue; alpha is ignored, and zero means
    // nothing behind shows through.
    auto differingPixels = [&](View& popup, double inset) {
        const gfx::Rect box = popup.convertRectToView(popup.bounds(), nullptr).insetBy(inset, inset);
        m_window->setBackgroundColor(gfx::Color::white());
        const auto overWhite = renderScreen();
        m_window->setBackgroundColor(gfx::Color::black());
        const auto overBlack = renderScreen();
        int differ = 0;
        for (int y = static_cast<int>(box.y()); y < static_cast<int>(box.maxY()); ++y)
            for (int x = static_cast<int>(box.x()); x < static_cast<int>(box.maxX()); ++x) {
                const gfx::Pixel a = overWhite.pixelAt(x, y), b = overBlack.pixelAt(x, y);
                if (a.r != b.r || a.g != b.g || a.b != b.b)
                    ++differ;
            }
        return differ;
    };
    auto alert = AlertView::create("下载提醒", "本章节尚未下载，是否立即下载？", {}, "取消", {"确定"});
    alert->show();
    settle();
    EXPECT_EQ(differingPixels(*alert, 6), 0); // inside the rounded corners
    closeAlerts();

    auto sheet = ActionSheet::create("删除这本书?", {}, "取消", "删除", {"只删本地"});
    sheet->showInView(m_window.get());
    settle();
    // The sheet is checked with no inset, so its edges must be opaque as well.
    EXPECT_EQ(differingPixels(*sheet, 0), 0);
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    settle();
}

TEST_F(PopupTest, AlertWithManyButtonsStacksThemCancelLast) {
    auto alert = AlertView::create("t", "", {}, "取消", {"一", "二"});
    alert->show();
    settle();
    // Two other buttons stack vertically in index order, and the cancel button at index 0 sits
    // below both of them.
    EXPECT_LT(alert->buttonAtIndex(1)->frame().y(), alert->buttonAtIndex(2)->frame().y());
    EXPECT_GT(alert->buttonAtIndex(0)->frame().y(), alert->buttonAtIndex(2)->frame().y());
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(PopupTest, ActionSheetOrdersDestructiveOthersCancel) {
    auto log = std::make_shared<AlertLog>();
    auto sheet = ActionSheet::create("删除这本书?", log, "取消", "删除", {"只删本地"});
    // Indices run destructive, then the others, then cancel; adding a button returns 2 and moves
    // cancel from 2 to 3, so cancel stays last.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->addButtonWithTitle("更多"), 2);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showInView(m_window.get());
    settle();
    const gfx::Rect f = sheet->convertRectToView(sheet->bounds(), nullptr);
    // The sheet's bottom edge meets the bottom of the 480-point window.
    EXPECT_NEAR(f.maxY(), 480, 1);
    Button* del = sheet->buttonAtIndex(0);
    tapView(del);
    settle();
    EXPECT_EQ(log->seen, (std::vector<std::string>{"sheet0"}));
    EXPECT_FALSE(sheet->isVisible());
}

// While a popup is up the screen below takes no tap; once one of its buttons
// is chosen, the next tap is the screen's at once, also while the popup is
// still fading or sliding away.
TEST_F(PopupTest, ATapRightAfterAPopupsChoiceReachesTheScreenBelow) {
    // Pairs a show step with a visibility check, so one loop runs the same tap sequence on both
    // kinds of popup; the lambdas keep the popups alive in the test's own pointers.
    struct Popup {
        const char* name;
        // Shows the popup and returns the button that makes the choice.
        std::function<Button*()> show;
        std::function<bool()> visible;
    };
    std::shared_ptr<AlertView> alert;
    std::shared_ptr<ActionSheet> sheet;
    const Popup popups[] = {
        {"alert",
         [&] {
             alert = AlertView::create("提示", "确认删除本书？", {}, "取消", {"确认"});
             alert->show();
             return alert->buttonAtIndex(1);
         },
         [&] { return alert->isVisible(); }},
        {"action sheet",
         [&] {
             sheet = ActionSheet::create("下载提醒", {}, "取消", "点击下载", {"单章阅读"});
             sheet->showInView(m_window.get());
             return sheet->buttonAtIndex(1);
         },
         [&] { return sheet->isVisible(); }},
    };
    int taps = 0;
    auto done = Button::create(ButtonType::Custom);
    done->setFrame({250, 30, 60, 30});
    done->addTarget([&](Control&) { ++taps; }, ControlEventTouchUpInside);
    m_window->addSubview(done);
    for (const Popup& p : popups) {
        SCOPED_TRACE(p.name);
        taps = 0;
        Button* choice = p.show();
        settle();
        // While the popup is up, a tap on the button below must not reach it.
        tapView(done.get());
        EXPECT_EQ(taps, 0);
        tapView(choice);
        // No settle has run since the choice, so the popup is still on screen when the next tap
        // must already reach the button below.
        ASSERT_TRUE(p.visible()); // still on its way out
        tapView(done.get());
        EXPECT_EQ(taps, 1);
        settle();
        EXPECT_FALSE(p.visible());
        tapView(done.get());
        EXPECT_EQ(taps, 2);
    }
}

} // namespace
} // namespace pw::ui::test
