// Turning the device: which window answers for the turn, what a refused turn
// leaves behind, and how the turn reaches the screens inside containers,
// presented over others, and in popups.
#include "UiTestSupport.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/PopupWindow.h"
#include "platform/ui/TabBarController.h"

namespace pw::ui::test {
namespace {

using device::Orientation;
using gfx::Rect;

// A screen that turns where it is told it may, and notes what it is told of turns.
class Turner : public ViewController {
public:
    explicit Turner(std::string name = {}) : m_name(std::move(name)) {}
    bool shouldAutorotateToInterfaceOrientation(Orientation o) const override {
        ++asked;
        return locked ? o == interfaceOrientation() : o != Orientation::PortraitUpsideDown || upsideDown;
    }
    void willRotateToInterfaceOrientation(Orientation o, double) override {
        calls.push_back("will " + std::to_string(static_cast<int>(o)));
    }
    void willAnimateRotationToInterfaceOrientation(Orientation o, double) override {
        calls.push_back("animate " + std::to_string(static_cast<int>(o)) + " " +
                        std::to_string(static_cast<int>(view()->bounds().width())) + "x" +
                        std::to_string(static_cast<int>(view()->bounds().height())));
    }
    void didRotateFromInterfaceOrientation(Orientation o) override {
        calls.push_back("did " + std::to_string(static_cast<int>(o)));
    }
    bool locked = false;
    bool upsideDown = false;
    mutable int asked = 0;
    std::vector<std::string> calls;

private:
    std::string m_name;
};

class TurningTest : public UiTest {
protected:
    Orientation interface() const { return Application::shared().statusBarOrientation(); }
    void turnDevice(int quarters) {
        Application::shared().turnDevice(quarters);
        settle();
    }
};

// After an alert over a status-bar overlay closes, the overlay may hold the
// keys; the main window still answers for turning.
TEST_F(TurningTest, TheMainWindowAnswersForTurningWhateverWindowHoldsTheKeys) {
    auto root = ViewController::create<Turner>();
    m_window->setRootViewController(root);
    auto overlay = View::create<Window>(Rect(0, 0, 320, 20));
    overlay->setWindowLevel(kWindowLevelStatusBar);
    overlay->makeVisible();
    auto alert = PopupWindow::create();
    alert->show();
    alert->close();
    EXPECT_EQ(Application::shared().mainWindow(), m_window.get());
    turnDevice(1);
    EXPECT_EQ(interface(), Orientation::LandscapeLeft);
    turnDevice(-1);
    EXPECT_EQ(interface(), Orientation::Portrait);
    // An alert up while the device turns: the screen under it still turns.
    alert->show();
    turnDevice(-1);
    EXPECT_EQ(interface(), Orientation::LandscapeRight);
    alert->close();
}

// A refused turn leaves the interface as it is; the next press turns from
// what the user sees, not from where the refused turn left the device.
TEST_F(TurningTest, ARefusedTurnLeavesTheInterfaceAndTheNextPressTurnsFromIt) {
    auto root = ViewController::create<Turner>();
    m_window->setRootViewController(root);
    struct Case {
        const char* what;
        int refused;       // the press made while the screen refuses
        int next;          // the press once it accepts again
        Orientation after; // where that press turns the interface
    };
    const Case cases[] = {
        {"the same way again", 1, 1, Orientation::LandscapeLeft},
        {"back the other way", 1, -1, Orientation::LandscapeRight},
        {"two refused, then on", -1, -1, Orientation::LandscapeRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Application::shared().setStatusBarOrientation(Orientation::Portrait);
        device::Device::current().setOrientation(Orientation::Portrait);
        root->locked = true;
        EXPECT_FALSE(Application::shared().turnDevice(c.refused));
        if (c.refused == c.next)
            EXPECT_FALSE(Application::shared().turnDevice(c.refused));
        settle();
        EXPECT_EQ(interface(), Orientation::Portrait);
        root->locked = false;
        EXPECT_TRUE(Application::shared().turnDevice(c.next));
        settle();
        EXPECT_EQ(interface(), c.after);
        EXPECT_EQ(device::Device::current().orientation(), c.after);
    }
}

// Upside down is refused by most screens: a press from a landscape goes on
// through it to the other landscape rather than doing nothing; a screen that
// takes upside down gets it.
TEST_F(TurningTest, APressPassesOverUpsideDownWhereTheScreenRefusesIt) {
    auto root = ViewController::create<Turner>();
    m_window->setRootViewController(root);
    turnDevice(1);
    ASSERT_EQ(interface(), Orientation::LandscapeLeft);
    turnDevice(1);
    EXPECT_EQ(interface(), Orientation::LandscapeRight);
    turnDevice(-1);
    EXPECT_EQ(interface(), Orientation::LandscapeLeft);
    root->upsideDown = true;
    turnDevice(1);
    EXPECT_EQ(interface(), Orientation::PortraitUpsideDown);
}

} // namespace
} // namespace pw::ui::test
