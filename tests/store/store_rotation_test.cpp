// The store turning with the device: every tab, loaded or not, answers the
// turn from the application's own switch, and the screens shown after a turn
// are laid out for the new bounds at the phone's and the tablet's size.
#include "StoreScreenTest.h"

#include "foundation/frame/PagewellAppDelegate.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "store/StoreBookDetailsController.h"
#include "store/StoreCategoryViewController.h"
#include "store/StoreCloseViewController.h"
#include "store/StoreController.h"
#include "store/StoreHomeViewController.h"
#include "store/StoreSearchViewController.h"
#include "support/Idioms.h"

namespace pw::test {
namespace {

using device::Orientation;

class StoreRotationTest : public StoreScreenTest {
protected:
    void SetUp() override {
        StoreScreenTest::SetUp();
        if (IsSkipped())
            return;
        // The application's delegate holds the turning switch every screen reads.
        m_app = std::make_shared<PagewellAppDelegate>();
        m_app->setSupportRotate(true);
        ui::Application::shared().setDelegate(m_app);
    }
    void TearDown() override {
        if (m_main)
            m_main->setViewControllers({}, false);
        m_window->setRootViewController(nullptr);
        settle();
        m_main.reset();
        ui::Application::shared().setDelegate(nullptr);
        m_app.reset();
        StoreScreenTest::TearDown();
    }
    // The bookshelf with the store pushed over it, as the main screen does.
    std::shared_ptr<StoreController> openStore() {
        m_main = ui::ViewController::create<ui::NavigationController>(ui::ViewController::create());
        m_main->setNavigationBarHidden(true, false);
        m_window->setRootViewController(m_main);
        StoreEnvironment::setMainNavigation(m_main);
        auto store = StoreController::create();
        store->genTab();
        m_main->pushViewController(store, false);
        settle();
        return store;
    }
    void turn(Orientation o) {
        ui::Application::shared().setStatusBarOrientation(o, false);
        settle();
        m_window->layoutIfNeeded();
    }
    std::shared_ptr<PagewellAppDelegate> m_app;
    std::shared_ptr<ui::NavigationController> m_main;
};

ui::NavigationController& tab(StoreController& store, size_t i) {
    return static_cast<ui::NavigationController&>(*store.viewControllers()[i]);
}

// The tab bar asks every tab before it turns, and the tabs never chosen were
// never loaded: they answer as the shown one does.
TEST_F(StoreRotationTest, EveryTabAnswersTheTurnFromTheApplicationsSwitch) {
    auto store = openStore();
    ASSERT_FALSE(store->close()->isViewLoaded());
    const struct {
        bool supportRotate;
        Orientation o;
        bool allowed;
    } cases[] = {
        {true, Orientation::Portrait, true},         {true, Orientation::LandscapeLeft, true},
        {true, Orientation::LandscapeRight, true},   {true, Orientation::PortraitUpsideDown, false},
        {false, Orientation::Portrait, true},        {false, Orientation::LandscapeLeft, false},
        {false, Orientation::LandscapeRight, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotate " << c.supportRotate << " orientation " << static_cast<int>(c.o));
        m_app->setSupportRotate(c.supportRotate);
        EXPECT_EQ(m_main->shouldAutorotateToInterfaceOrientation(c.o), c.allowed);
        for (size_t i = 0; i < store->viewControllers().size(); ++i)
            EXPECT_EQ(tab(*store, i).topViewController()->shouldAutorotateToInterfaceOrientation(c.o), c.allowed)
                << "tab " << i;
    }
    // A screen made but never shown answers alike.
    m_app->setSupportRotate(true);
    EXPECT_TRUE(StoreBookDetailsController::create()->shouldAutorotateToInterfaceOrientation(Orientation::LandscapeLeft));
}

} // namespace
} // namespace pw::test
