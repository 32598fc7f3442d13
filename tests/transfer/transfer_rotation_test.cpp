// The import and Wi-Fi screens turned with the device: every row, label,
// switch and mark stands where the same screen opened in that orientation
// puts it, at the phone's and the tablet's size.
#include "foundation/db/MainDB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/paths/AppPaths.h"
#include "platform/device/NetworkInterfaces.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "transfer/import/ImportBookViewController.h"
#include "transfer/wifi/WifiViewController.h"

#include "platform/ui/UiTestSupport.h"
#include "support/Idioms.h"
#include "support/Patience.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>
#include <tuple>

using namespace pw;
namespace fs = std::filesystem;

namespace {

using device::Orientation;

// A view the table shows: its kind, its text when it has one, and where it
// stands in the table's own coordinates.
struct Shown {
    // kind is the view's dynamic type name; the rect is in the table's coordinates.
    std::string kind, text;
    double x, y, w, h;
    // Positions and sizes match within half a point, so rounding below one point after a turn does
    // not count as a move.
    bool operator==(const Shown& o) const {
        return kind == o.kind && text == o.text && std::abs(x - o.x) < 0.5 && std::abs(y - o.y) < 0.5 &&
               std::abs(w - o.w) < 0.5 && std::abs(h - o.h) < 0.5;
    }
    // Sorts by y, then by x, so a sorted list reads top to bottom and left to right.
    bool operator<(const Shown& o) const {
        return std::tie(y, x, kind, text, w, h) < std::tie(o.y, o.x, o.kind, o.text, o.w, o.h);
    }
};
// Lets googletest print a Shown when a comparison fails.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.kind << " \"" << s.text << "\" at " << s.x << "," << s.y << " " << s.w << "x" << s.h;
}

// Lays out the table, then walks its view tree depth first and collects every visible subview with
// a non-empty size. The result is sorted, so the comparison does not depend on subview order.
std::vector<Shown> shown(ui::TableView& table) {
    table.layoutIfNeeded();
    std::vector<Shown> out;
    std::function<void(ui::View&)> walk = [&](ui::View& v) {
        // A hidden or almost fully transparent view is skipped together with its whole subtree.
        if (v.isHidden() || v.alpha() <= 0.01)
            return;
        const gfx::Rect r = v.convertRectToView(v.bounds(), &table);
        std::string text;
        if (auto* l = dynamic_cast<ui::Label*>(&v))
            text = l->text();
        // The address carries the port the server took, which each start picks anew.
        if (auto at = text.find("http://"); at != std::string::npos)
            text.resize(at);
        // The table itself is left out; the test checks its bounds separately.
        if (&v != &table && r.width() > 0 && r.height() > 0)
            out.push_back({typeid(v).name(), text, r.x(), r.y(), r.width(), r.height()});
        for (const auto& sub : v.subviews())
            walk(*sub);
    };
    walk(table);
    std::sort(out.begin(), out.end());
    return out;
}

struct TransferRotationTest : ui::test::UiTest {
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<PagewellAppDelegate> app;

    // Prepares an app home with its startup folders and main database, and installs an app
    // delegate that allows rotation. Two IPv4 interfaces are faked, so the Wi-Fi screen shows the
    // same addresses on every run.
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(core::Paths::ensureHome());
        for (const auto& f : AppPaths::startupFolders())
            fs::create_directories(core::Paths::home() / f);
        ASSERT_TRUE(MainDB::createMainDBIfNotExists());
        app = std::make_shared<PagewellAppDelegate>();
        app->setSupportRotate(true);
        ui::Application::shared().setDelegate(app);
        device::NetworkInterfaces::setIPv4AddressesProvider([] {
            return std::optional<device::NetworkInterfaces::AddressList>(
                device::NetworkInterfaces::AddressList{{"lo", "127.0.0.1"}, {"wlan0", "192.168.1.5"}});
        });
        nav = ui::ViewController::create<ui::NavigationController>();
        m_window->setRootViewController(nav);
    }
    // Turns back to portrait before detaching the root, so the next test starts upright, then
    // undoes SetUp's global settings.
    void TearDown() override {
        turn(Orientation::Portrait);
        m_window->setRootViewController(nullptr);
        nav.reset();
        settle();
        device::NetworkInterfaces::setIPv4AddressesProvider({});
        ui::Application::shared().setDelegate(nullptr);
        app.reset();
        UiTest::TearDown();
    }
    // Rotates without animation, lets pending work run, then lays out the window at its new
    // bounds.
    void turn(Orientation o) {
        ui::Application::shared().setStatusBarOrientation(o, false);
        settle();
        m_window->layoutIfNeeded();
    }
};

// Each screen as the user leaves it to be turned: the import screen with its
// files listed and one of them on the shelf, the Wi-Fi screen with its
// server started and the address showing under the switch.
struct Screen {
    const char* name;
    // Pushes the screen onto the navigation stack and brings it to the state being compared.
    std::function<std::shared_ptr<ui::ViewController>()> open;
    // Returns the table whose views are compared.
    std::function<ui::TableView&(ui::ViewController&)> table;
};

TEST_F(TransferRotationTest, ImportAndWifiScreensAreLaidOutForTheBoundsTheyTurnedTo) {
    const fs::path docs = AppPaths::importFolder();
    std::ofstream(docs / "novel.txt") << "第一章 开端\n天色渐晚。\n";
    // A file with a long name, so its row's label has to fit the width of each orientation.
    std::ofstream(docs / "一个名字很长很长很长很长很长很长很长很长很长很长很长很长的书.txt") << "第一章\n正文。\n";
    const std::vector<Screen> screens = {
        {"import",
         [&] {
             auto s = ImportBookViewController::create();
             nav->pushViewController(s, false);
             settle();
             // Waits until the file list has loaded; it is filled by pending run-loop work.
             EXPECT_TRUE(pw::test::waitUntilDue([&] {
                 core::RunLoop::current().runPending();
                 return s->data().has_value();
             }));
             // Selects the first row only when it is a file rather than the add entry.
             if (s->data() && !s->data()->empty() && !s->data()->front()->isAdd)
                 s->didSelectRow(*s->table(), {0, 0});
             settle();
             return s;
         },
         [](ui::ViewController& vc) -> ui::TableView& {
             return *static_cast<ImportBookViewController&>(vc).table();
         }},
        {"wifi",
         [&] {
             auto s = WifiViewController::create();
             nav->pushViewController(s, false);
             settle();
             s->table()->layoutIfNeeded();
             // The switch sits two levels below the first cell's content view. Turning it on and
             // sending value-changed starts the server the way a tap would.
             if (auto* cell = s->table()->cellForRow({0, 0}))
                 for (auto& container : cell->contentView().subviews())
                     for (auto& v : container->subviews())
                         if (auto* sw = dynamic_cast<ui::Switch*>(v.get())) {
                             sw->setOn(true);
                             sw->sendActionsForControlEvents(ui::ControlEventValueChanged);
                         }
             settle();
             EXPECT_EQ(s->arrMenuTitles().size(), 2u);
             return s;
         },
         [](ui::ViewController& vc) -> ui::TableView& { return *static_cast<WifiViewController&>(vc).table(); }},
    };
    const Orientation all[] = {Orientation::Portrait, Orientation::LandscapeLeft, Orientation::LandscapeRight};
    for (const test::Idiom& idiom : test::kIdioms) {
        test::useIdiom(*m_window, idiom);
        for (const Screen& screen : screens) {
            // Reference layouts: the screen opened fresh in each orientation.
            std::map<Orientation, std::vector<Shown>> fresh;
            for (Orientation o : all) {
                turn(o);
                // Every pass starts from the same stack, a plain controller with the screen pushed
                // on top of it.
                nav->setViewControllers({ui::ViewController::create()}, false);
                auto s = screen.open();
                fresh[o] = shown(screen.table(*s));
                nav->setViewControllers({}, false);
                settle();
            }
            // Opens the screen upright or in landscape, then turns it through every orientation,
            // ending in portrait. At each stop the layout must equal the fresh layout for that
            // orientation.
            for (Orientation opened : {Orientation::Portrait, Orientation::LandscapeLeft}) {
                turn(opened);
                nav->setViewControllers({ui::ViewController::create()}, false);
                auto s = screen.open();
                for (Orientation o : {Orientation::LandscapeRight, Orientation::Portrait, Orientation::LandscapeLeft,
                                      Orientation::Portrait}) {
                    SCOPED_TRACE(testing::Message() << idiom.name << " " << screen.name << " opened in "
                                                    << static_cast<int>(opened) << " turned to "
                                                    << static_cast<int>(o));
                    turn(o);
                    // In portrait the table spans the idiom's width, and in landscape the idiom's
                    // height.
                    EXPECT_EQ(screen.table(*s).bounds().width(), o == Orientation::Portrait ? idiom.w : idiom.h);
                    EXPECT_EQ(shown(screen.table(*s)), fresh[o]);
                }
                nav->setViewControllers({}, false);
                settle();
            }
        }
    }
}

} // namespace
