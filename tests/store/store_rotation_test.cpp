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
#include "store/StoreCategoryBookController.h"
#include "store/StoreSearchFilterController.h"
#include "store/StoreSearchResultController.h"
#include "store/StoreSearchViewController.h"
#include "store/StoreTopBookController.h"
#include "store/StoreUserProfileViewController.h"
#include "support/Idioms.h"

#include <functional>
#include <random>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <tuple>

namespace pw::test {
namespace {

using device::Orientation;

class StoreRotationTest : public StoreScreenTest {
protected:
    void SetUp() override {
        StoreScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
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
    // The screen pushed in that orientation, so that it loads at that size.
    std::shared_ptr<StoreBaseViewController> openIn(Orientation o, std::shared_ptr<StoreBaseViewController> screen) {
        show(StoreCloseViewController::create());
        turn(o);
        push(screen);
        return screen;
    }
    std::shared_ptr<PagewellAppDelegate> m_app;
    std::shared_ptr<ui::NavigationController> m_main;
};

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

// A view shown past the screen's sides: its kind and where it runs.
struct Outside {
    std::string kind;
    double x, maxX;
    // A view stretched by its resizing flags may land a few points beside
    // where the fresh layout's arithmetic puts it.
    bool operator==(const Outside& o) const {
        return kind == o.kind && std::abs(x - o.x) <= 5 && std::abs(maxX - o.maxX) <= 5;
    }
    bool operator<(const Outside& o) const { return std::tie(kind, x, maxX) < std::tie(o.kind, o.x, o.maxX); }
};
void PrintTo(const Outside& o, std::ostream* os) {
    *os << o.kind << " from x " << o.x << " to " << o.maxX;
}

// The views the screen shows past its sides: a screen turned must show none
// that the same screen opened in that orientation does not. A paging or
// sliding strip's pages scroll inside their clipped view and are not looked
// into.
std::vector<Outside> outside(ui::View& root) {
    std::vector<Outside> found;
    const double w = root.bounds().width();
    std::function<void(ui::View&)> walk = [&](ui::View& v) {
        if (v.isHidden() || v.alpha() <= 0.01)
            return;
        const gfx::Rect r = v.convertRectToView(v.bounds(), &root);
        if (&v != &root && r.width() > 0 && r.height() > 0 && (r.x() < -0.5 || r.maxX() > w + 0.5))
            found.push_back({typeid(v).name(), r.x(), r.maxX()});
        if (dynamic_cast<ui::ScrollView*>(&v) && !dynamic_cast<ui::TableView*>(&v) && &v != &root)
            if (auto* sv = static_cast<ui::ScrollView*>(&v); sv->contentSize().width > sv->bounds().width() + 0.5)
                return;
        for (const auto& sub : v.subviews())
            walk(*sub);
    };
    walk(root);
    std::sort(found.begin(), found.end());
    return found;
}

// Each store screen, opened in one orientation and turned to the others,
// shows nothing past its sides, at the phone's and the tablet's size.
TEST_F(StoreRotationTest, EveryScreenIsLaidOutForTheBoundsItTurnedTo) {
    logInAsReader();
    struct Screen {
        const char* name;
        std::function<std::shared_ptr<StoreBaseViewController>()> make;
        std::function<bool(StoreBaseViewController&)> ready;
    };
    auto answered = [this](StoreBaseViewController& s) { return s.requestsInFlight() == 0; };
    const std::vector<Screen> screens = {
        {"home", [] { return StoreHomeViewController::create(); }, answered},
        {"categories", [] { return StoreCategoryViewController::create(); }, answered},
        {"profile", [] { return StoreUserProfileViewController::create(); },
         [](StoreBaseViewController& s) {
             auto& p = static_cast<StoreUserProfileViewController&>(s);
             if (!p.isLogin() && p.requestsInFlight() == 0)
                 p.requestForProfile();
             return p.shelf(0) && !p.shelf(0)->empty();
         }},
        {"search", [] { return StoreSearchViewController::create(); },
         [](StoreBaseViewController& s) { return !static_cast<StoreSearchViewController&>(s).words().empty(); }},
        {"details",
         [] {
             auto d = StoreBookDetailsController::create();
             d->rzBookId = standin::Catalogue::kLunyu;
             return d;
         },
         answered},
        {"top list",
         [] {
             auto t = StoreTopBookController::create();
             t->setTopId(1);
             return t;
         },
         answered},
        {"search results",
         [] {
             auto f = StoreSearchResultController::create();
             f->keyword = "诗";
             return f;
         },
         answered},
        {"category books",
         [] {
             auto b = StoreCategoryBookController::create();
             b->setChannelId(2);
             return b;
         },
         answered},
        {"filter", [] { return StoreSearchFilterController::create(); }, answered},
    };
    const Orientation landscapes[] = {Orientation::LandscapeLeft, Orientation::LandscapeRight};
    for (const Idiom& idiom : kIdioms) {
        useIdiom(*m_window, idiom);
        for (const Screen& screen : screens) {
            // What the screen shows past its sides when opened in landscape, and in portrait.
            std::vector<Outside> fresh[2];
            for (Orientation opened : {Orientation::LandscapeLeft, Orientation::Portrait}) {
                auto s = openIn(opened, screen.make());
                ASSERT_TRUE(waitFor([&] { return screen.ready(*s); }));
                pass(1);
                fresh[opened == Orientation::Portrait] = outside(*s->view());
                m_nav->setViewControllers({}, false);
                m_window->setRootViewController(nullptr);
                settle();
            }
            for (Orientation opened : {Orientation::Portrait, Orientation::LandscapeLeft}) {
                SCOPED_TRACE(testing::Message() << idiom.name << " " << screen.name << " opened in "
                                                << static_cast<int>(opened));
                auto s = openIn(opened, screen.make());
                ASSERT_TRUE(waitFor([&] { return screen.ready(*s); }));
                pass(1);
                for (Orientation o : {landscapes[0], landscapes[1], Orientation::Portrait, landscapes[0]}) {
                    turn(o);
                    pass(1);
                    EXPECT_EQ(s->view()->bounds().width(), o == Orientation::Portrait ? idiom.w : idiom.h);
                    EXPECT_EQ(outside(*s->view()), fresh[o == Orientation::Portrait])
                        << "turned to " << static_cast<int>(o);
                }
                m_nav->setViewControllers({}, false);
                m_window->setRootViewController(nullptr);
                settle();
            }
        }
    }
}

// Hot words drawn at the stage's left and right columns, the longest among
// them an author's name of nine characters, stand wholly inside the screen at
// both sizes, opened in either orientation, on the next page of words and
// after a turn.
TEST_F(StoreRotationTest, EveryHotWordStandsInsideTheScreen) {
    // The ten places in the first and last columns, every other row; then
    // the largest font for every word.
    const int cells[] = {0, 9, 20, 29, 40, 49, 60, 69, 80, 89};
    int draw = 0;
    auto random = [&] {
        const int i = draw++ % 50;
        return i < 10 ? cells[i] : 4;
    };
    for (const Idiom& idiom : kIdioms) {
        useIdiom(*m_window, idiom);
        std::set<std::string> seen;
        for (Orientation opened : {Orientation::Portrait, Orientation::LandscapeLeft}) {
            SCOPED_TRACE(testing::Message() << idiom.name << " opened in " << static_cast<int>(opened));
            auto made = StoreSearchViewController::create();
            made->setRandom(random);
            draw = 0;
            auto search = std::static_pointer_cast<StoreSearchViewController>(openIn(opened, made));
            ASSERT_TRUE(waitFor([&] { return !search->words().empty(); }));
            auto allInside = [&](const char* when) {
                SCOPED_TRACE(when);
                pass(1);
                const double w = search->view()->bounds().width();
                int shown = 0;
                for (const auto& b : search->arrInBtns()) {
                    if (b->isHidden() || b->currentTitle().empty())
                        continue;
                    ++shown;
                    seen.insert(b->currentTitle());
                    const gfx::Rect r = b->convertRectToView(b->bounds(), search->view().get());
                    EXPECT_GE(r.x(), -0.01) << b->currentTitle();
                    EXPECT_LE(r.maxX(), w + 0.01) << b->currentTitle();
                }
                return shown;
            };
            EXPECT_GT(allInside("first page"), 0);
            search->showSearchTopsAnimate();
            allInside("next page");
            turn(opened == Orientation::Portrait ? Orientation::LandscapeRight : Orientation::Portrait);
            allInside("turned");
            search->showSearchTopsAnimate();
            allInside("next page after the turn");
            m_nav->setViewControllers({}, false);
            m_window->setRootViewController(nullptr);
            settle();
        }
        EXPECT_TRUE(seen.count("孔子弟子及再传弟子")) << idiom.name;
    }
}

// Words are shown centred on their points: no two shown words cover each
// other, whichever cells the draws give, at both sizes, in both orientations,
// over several pages of words and after a turn.
TEST_F(StoreRotationTest, NoTwoShownHotWordsOverlap) {
    for (const Idiom& idiom : kIdioms) {
        useIdiom(*m_window, idiom);
        for (Orientation opened : {Orientation::Portrait, Orientation::LandscapeLeft}) {
            SCOPED_TRACE(testing::Message() << idiom.name << " opened in " << static_cast<int>(opened));
            std::minstd_rand draws(idiom.w + static_cast<unsigned>(opened));
            auto made = StoreSearchViewController::create();
            made->setRandom([&] { return static_cast<int>(draws() % 100000); });
            auto search = std::static_pointer_cast<StoreSearchViewController>(openIn(opened, made));
            ASSERT_TRUE(waitFor([&] { return !search->words().empty(); }));
            int shownInAll = 0;
            auto noneOverlap = [&](int page) {
                SCOPED_TRACE(testing::Message() << "page " << page);
                pass(1);
                std::vector<std::pair<std::string, gfx::Rect>> shown;
                for (const auto& b : search->arrInBtns())
                    if (!b->isHidden() && !b->currentTitle().empty())
                        shown.emplace_back(b->currentTitle(),
                                           b->convertRectToView(b->bounds(), search->view().get()));
                for (size_t i = 0; i < shown.size(); ++i)
                    for (size_t j = i + 1; j < shown.size(); ++j)
                        EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
                            << shown[i].first << " and " << shown[j].first;
                shownInAll += static_cast<int>(shown.size());
            };
            // Only the first pages hold words at the stand-in's count; the
            // sixth press comes back to the first page with new draws.
            for (int page = 0; page < 12; ++page) {
                if (page == 6)
                    turn(opened == Orientation::Portrait ? Orientation::LandscapeRight : Orientation::Portrait);
                noneOverlap(page);
                search->showSearchTopsAnimate();
            }
            EXPECT_GT(shownInAll, 12);
            m_nav->setViewControllers({}, false);
            m_window->setRootViewController(nullptr);
            settle();
        }
    }
}

// The details' texts beside the cover and the profile's nickname and balance
// end inside the screen, so a long name's end is not cut by its side: at both
// sizes, opened in either orientation and turned to the others.
TEST_F(StoreRotationTest, TheTextsBesideTheCoverAndTheAvatarEndInsideTheScreen) {
    logInAsReader();
    for (const Idiom& idiom : kIdioms) {
        useIdiom(*m_window, idiom);
        for (Orientation opened : {Orientation::Portrait, Orientation::LandscapeLeft}) {
            SCOPED_TRACE(testing::Message() << idiom.name << " opened in " << static_cast<int>(opened));
            auto details = StoreBookDetailsController::create();
            details->rzBookId = standin::Catalogue::kLunyu;
            openIn(opened, details);
            ASSERT_TRUE(waitAnswered(*details));
            details->lblName().setText(std::string(40, 'W'));
            auto insideAll = [&](const char* screen, ui::View& root, std::vector<ui::Label*> labels) {
                SCOPED_TRACE(screen);
                for (Orientation o : {Orientation::LandscapeLeft, Orientation::LandscapeRight, Orientation::Portrait,
                                      opened}) {
                    turn(o);
                    pass(1);
                    const double w = root.bounds().width();
                    EXPECT_EQ(w, o == Orientation::Portrait ? idiom.w : idiom.h);
                    for (ui::Label* label : labels) {
                        const gfx::Rect r = label->convertRectToView(label->bounds(), &root);
                        EXPECT_GT(r.width(), 0) << label->text();
                        EXPECT_LE(r.maxX(), w + 0.01) << label->text() << " turned to " << static_cast<int>(o);
                    }
                }
            };
            insideAll("details", *details->view(),
                      {&details->lblName(), &details->lblAuthor(), &details->lblTotalClick(),
                       &details->lblWeekClick(), &details->lblTotalRecommend(), &details->lblWords()});
            m_nav->setViewControllers({}, false);
            m_window->setRootViewController(nullptr);
            settle();

            auto profile = StoreUserProfileViewController::create();
            openIn(opened, profile);
            profile->requestForProfile();
            ASSERT_TRUE(waitFor([&] { return profile->isLogin(); }));
            insideAll("profile", *profile->view(), {&profile->lblNick(), &profile->lblRZB()});
            m_nav->setViewControllers({}, false);
            m_window->setRootViewController(nullptr);
            settle();
        }
    }
}

} // namespace
} // namespace pw::test
