// The login, registration and purchase screens laid out for the phone and
// the tablet: each control at the frame the screen gives it for the idiom,
// in the coordinates of the screen's own view (under the navigation bar).
#include "account/AccountTest.h"

#include "account/LocalBuyChapterController.h"
#include "account/LocalInteractiveViewController.h"
#include "account/RegistViewController.h"
#include "account/ZELLoginViewController.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "platform/ui/Application.h"
#include "support/Idioms.h"

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

namespace pw::test {
namespace {

using gfx::Rect;
using standin::Catalogue;

// Fields at x 100 and W - 200 wide on a tablet, x 30 and W - 60 on a phone,
// 31 high from y 20, 20 apart; buttons 38 high at x 120 and W - 240 (x 60 and
// W - 120), 20 apart on a tablet and 15 on a phone, the first one gap under top.
Rect fieldAt(double W, bool tablet, double y) { return tablet ? Rect(100, y, W - 200, 31) : Rect(30, y, W - 60, 31); }
Rect buttonAt(double W, bool tablet, double top, int i) {
    const double gap = tablet ? 20 : 15;
    const double y = top + gap + i * (38 + gap);
    return tablet ? Rect(120, y, W - 240, 38) : Rect(60, y, W - 120, 38);
}

class AccountLayoutTest : public AccountTest {
protected:
    // The view's frame in the screen's view.
    static Rect inScreen(const ui::View* v, ui::ViewController& screen) {
        return v->convertRectToView(v->bounds(), screen.view().get());
    }
};

TEST_F(AccountLayoutTest, LoginRegistrationAndPurchaseControlsStandWhereTheIdiomPutsThem) {
    logInAsReader();
    struct Row {
        const char* screen;
        const char* view;
        // The expected frame at the idiom's width W and view height V.
        Rect (*frame)(double W, double V, bool tablet);
    };
    const Row login[] = {
        {"login", "account field", [](double W, double, bool t) { return fieldAt(W, t, 20); }},
        {"login", "password field", [](double W, double, bool t) { return fieldAt(W, t, 71); }},
        {"login", "登     录", [](double W, double, bool t) { return buttonAt(W, t, 102, 0); }},
        {"login", "本手机号码登录", [](double W, double, bool t) { return buttonAt(W, t, 102, 1); }},
        {"login", "注册恒岳通行证", [](double W, double, bool t) { return buttonAt(W, t, 102, 2); }},
    };
    const Row regist[] = {
        {"registration", "account field", [](double W, double, bool t) { return fieldAt(W, t, 20); }},
        {"registration", "password field", [](double W, double, bool t) { return fieldAt(W, t, 71); }},
        {"registration", "confirmation field", [](double W, double, bool t) { return fieldAt(W, t, 122); }},
        {"registration", "检测用户名是否存在", [](double W, double, bool t) { return buttonAt(W, t, 153, 0); }},
        {"registration", "注       册", [](double W, double, bool t) { return buttonAt(W, t, 153, 1); }},
    };
    // Page 2's bar, 45 high at the foot: "全选" and "订阅" 130 x 35, 20
    // apart, centred, 5 under the bar's top.
    const Row purchase[] = {
        {"purchase", "全选", [](double W, double V, bool) { return Rect((W - 280) / 2, V - 40, 130, 35); }},
        {"purchase", "订阅", [](double W, double V, bool) { return Rect((W - 280) / 2 + 150, V - 40, 130, 35); }},
    };
    for (const Idiom& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(*m_window, idiom);
        settle();
        auto check = [&](ui::ViewController& screen, const Row& row, const ui::View* v) {
            ASSERT_NE(v, nullptr) << row.view;
            const double W = screen.view()->bounds().width(), V = screen.view()->bounds().height();
            EXPECT_EQ(W, idiom.w) << row.screen;
            EXPECT_EQ(inScreen(v, screen), row.frame(W, V, idiom.tablet())) << row.screen << ": " << row.view;
        };

        auto loginScreen = ZELLoginViewController::create();
        loginScreen->setDisableAutoLogin(true);
        push(loginScreen);
        const ui::View* loginViews[] = {loginScreen->txtTarvPt(), loginScreen->txtPassword(), loginScreen->btnLogin(),
                                        loginScreen->btnPhoneLogin(), loginScreen->btnRegist()};
        for (size_t i = 0; i < std::size(login); ++i)
            check(*loginScreen, login[i], loginViews[i]);
        keepPicture(std::string("layout-login-") + idiom.name);

        auto registScreen = RegistViewController::create();
        push(registScreen);
        const ui::View* registViews[] = {registScreen->txtTarvPt(), registScreen->txtPassword(),
                                         registScreen->txtPasswordConfirm(), registScreen->btnCheck(),
                                         registScreen->btnRegist()};
        for (size_t i = 0; i < std::size(regist); ++i)
            check(*registScreen, regist[i], registViews[i]);
        keepPicture(std::string("layout-registration-") + idiom.name);

        auto buy = LocalBuyChapterController::create();
        buy->rzBookId = Catalogue::kShijing;
        buy->chapterId = SiteTest::book(Catalogue::kShijing).chapters.at(11).id;
        push(buy);
        ASSERT_TRUE(waitFor([&] { return !buy->busy(); }));
        buy->horizontalScrollButtonClick(*buy->btnThisChapter(), 1);
        ASSERT_TRUE(waitFor([&] { return !buy->busy(); }));
        settle();
        check(*buy, purchase[0], buy->btnSelectedAllButton());
        check(*buy, purchase[1], buy->btnBuySelectedButton());
        keepPicture(std::string("layout-purchase-batch-") + idiom.name);
        m_nav->popToRootViewControllerAnimated(false);
        settle();
    }
}

// The login and registration screens turned with the device: every field
// and button stands wholly inside the screen's view, top to bottom without
// covering each other, in portrait and both landscapes at both sizes, keeps
// its portrait width with its side margins stretched, and stands where the
// same screen opened in that orientation puts it.
class AccountRotationTest : public AccountLayoutTest {
protected:
    void SetUp() override {
        AccountLayoutTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_app = std::make_shared<PagewellAppDelegate>();
        m_app->setSupportRotate(true);
        ui::Application::shared().setDelegate(m_app);
    }
    void TearDown() override {
        AccountLayoutTest::TearDown();
        ui::Application::shared().setDelegate(nullptr);
        m_app.reset();
    }
    void turn(device::Orientation o) {
        ui::Application::shared().setStatusBarOrientation(o, false);
        settle();
        m_window->layoutIfNeeded();
    }
    std::shared_ptr<PagewellAppDelegate> m_app;
};

TEST_F(AccountRotationTest, LoginAndRegistrationKeepEveryControlInsideTheTurnedScreen) {
    using device::Orientation;
    struct Screen {
        const char* name;
        std::function<std::shared_ptr<ui::ViewController>()> make;
        std::function<std::vector<const ui::View*>(ui::ViewController&)> controls;
    };
    const Screen screens[] = {
        {"login",
         [] {
             auto s = ZELLoginViewController::create();
             s->setDisableAutoLogin(true);
             return s;
         },
         [](ui::ViewController& vc) -> std::vector<const ui::View*> {
             auto& s = static_cast<ZELLoginViewController&>(vc);
             return {s.txtTarvPt(), s.txtPassword(), s.btnLogin(), s.btnPhoneLogin(), s.btnRegist()};
         }},
        {"registration", [] { return RegistViewController::create(); },
         [](ui::ViewController& vc) -> std::vector<const ui::View*> {
             auto& s = static_cast<RegistViewController&>(vc);
             return {s.txtTarvPt(), s.txtPassword(), s.txtPasswordConfirm(), s.btnCheck(), s.btnRegist()};
         }},
    };
    const Orientation all[] = {Orientation::Portrait, Orientation::LandscapeLeft, Orientation::LandscapeRight};
    for (const Idiom& idiom : kIdioms) {
        useIdiom(*m_window, idiom);
        for (const Screen& screen : screens) {
            // Where each control stands on the screen opened in each orientation.
            std::map<Orientation, std::vector<Rect>> fresh;
            for (Orientation o : all) {
                turn(o);
                auto s = screen.make();
                push(s);
                for (const ui::View* v : screen.controls(*s))
                    fresh[o].push_back(inScreen(v, *s));
                m_nav->popToRootViewControllerAnimated(false);
                settle();
            }
            for (Orientation opened : {Orientation::Portrait, Orientation::LandscapeLeft}) {
                turn(opened);
                auto s = screen.make();
                push(s);
                for (Orientation o : {Orientation::LandscapeLeft, Orientation::LandscapeRight, Orientation::Portrait,
                                      Orientation::LandscapeRight}) {
                    SCOPED_TRACE(testing::Message() << idiom.name << " " << screen.name << " opened in "
                                                    << static_cast<int>(opened) << " turned to "
                                                    << static_cast<int>(o));
                    turn(o);
                    const double W = s->view()->bounds().width(), H = s->view()->bounds().height();
                    EXPECT_EQ(W, o == Orientation::Portrait ? idiom.w : idiom.h);
                    double lastBottom = 0;
                    std::vector<Rect> now;
                    for (const ui::View* v : screen.controls(*s)) {
                        const Rect r = inScreen(v, *s);
                        now.push_back(r);
                        // The portrait width, whatever the turn; the margins take the rest.
                        const bool field = dynamic_cast<const ui::TextField*>(v) != nullptr;
                        const double margin = field ? (idiom.tablet() ? 100 : 30) : (idiom.tablet() ? 120 : 60);
                        EXPECT_NEAR(r.width(), idiom.w - 2 * margin, 1e-6) << testing::PrintToString(r);
                        EXPECT_NEAR(r.x(), (W - r.width()) / 2, 1e-6) << testing::PrintToString(r);
                        EXPECT_GE(r.x(), 0) << testing::PrintToString(r);
                        EXPECT_LE(r.maxX(), W) << testing::PrintToString(r);
                        EXPECT_GE(r.y(), lastBottom) << testing::PrintToString(r);
                        EXPECT_LE(r.maxY(), H) << testing::PrintToString(r) << " in a view " << H << " high";
                        lastBottom = r.maxY();
                    }
                    EXPECT_EQ(now, fresh[o]);
                }
                if (!idiom.tablet() && opened == Orientation::LandscapeLeft)
                    keepPicture(std::string("rotation-") + screen.name + "-phone-landscape");
                m_nav->popToRootViewControllerAnimated(false);
                settle();
            }
        }
        turn(Orientation::Portrait);
    }
}

// Buttons placed from the page's width: the purchase page's "订阅全部" (a
// phone's at the width less 150) and the interactions' "提 交" (20 points in
// from each side) stand, turned, where a screen opened in that orientation
// puts them.
TEST_F(AccountRotationTest, ButtonsPlacedByTheWidthStandAsOnAScreenOpenedTurned) {
    using device::Orientation;
    logInAsReader();
    const auto titled = [](ui::View& root, const std::string& title) {
        std::function<const ui::View*(ui::View&)> find = [&](ui::View& v) -> const ui::View* {
            if (auto* b = dynamic_cast<ui::Button*>(&v); b && b->currentTitle() == title)
                return b;
            for (auto& sub : v.subviews())
                if (const ui::View* hit = find(*sub))
                    return hit;
            return nullptr;
        };
        return find(root);
    };
    struct Screen {
        const char* name;
        std::function<std::shared_ptr<ui::ViewController>()> open;
        std::function<const ui::View*(ui::ViewController&)> button;
    };
    const Screen screens[] = {
        {"purchase",
         [&] {
             auto buy = LocalBuyChapterController::create();
             buy->rzBookId = Catalogue::kShijing;
             buy->chapterId = SiteTest::book(Catalogue::kShijing).chapters.at(11).id;
             push(buy);
             EXPECT_TRUE(waitFor([&] { return !buy->busy(); }));
             return std::static_pointer_cast<ui::ViewController>(buy);
         },
         [](ui::ViewController& vc) -> const ui::View* {
             return static_cast<LocalBuyChapterController&>(vc).btnAllChapter();
         }},
        {"interactions",
         [&] {
             auto screen = LocalInteractiveViewController::create();
             screen->setRzBookId(Catalogue::kShijing);
             push(screen);
             EXPECT_TRUE(waitFor([&] { return !screen->pageNames().empty() && !screen->busy(); }));
             return std::static_pointer_cast<ui::ViewController>(screen);
         },
         [&](ui::ViewController& vc) { return titled(*vc.view(), "提 交"); }},
    };
    for (const Idiom& idiom : kIdioms) {
        useIdiom(*m_window, idiom);
        for (const Screen& screen : screens) {
            std::map<Orientation, Rect> fresh;
            for (Orientation o : {Orientation::Portrait, Orientation::LandscapeLeft}) {
                turn(o);
                auto s = screen.open();
                settle();
                const ui::View* b = screen.button(*s);
                ASSERT_NE(b, nullptr) << screen.name;
                fresh[o] = inScreen(b, *s);
                m_nav->popToRootViewControllerAnimated(false);
                settle();
            }
            for (Orientation opened : {Orientation::Portrait, Orientation::LandscapeLeft}) {
                turn(opened);
                auto s = screen.open();
                for (Orientation o : {Orientation::LandscapeLeft, Orientation::Portrait}) {
                    SCOPED_TRACE(testing::Message() << idiom.name << " " << screen.name << " opened in "
                                                    << static_cast<int>(opened) << " turned to "
                                                    << static_cast<int>(o));
                    turn(o);
                    const Rect r = inScreen(screen.button(*s), *s);
                    EXPECT_EQ(r, fresh[o]);
                    EXPECT_LE(r.maxX(), s->view()->bounds().width());
                }
                m_nav->popToRootViewControllerAnimated(false);
                settle();
            }
        }
        turn(Orientation::Portrait);
    }
}

// Every page of the interactions turned: each control, those the page's
// width sizes (intro lines, message boxes and their hints, send buttons,
// notes) and those it places (the lists of amounts and votes), turned while
// shown or under another screen, stands where a screen opened in that
// orientation puts it, and nothing runs past the page's right edge.
TEST_F(AccountRotationTest, InteractionPagesStandAsOnAScreenOpenedTurned) {
    using device::Orientation;
    struct Turnable : ui::ViewController {
        bool shouldAutorotateToInterfaceOrientation(Orientation) const override { return true; }
    };
    logInAsReader();
    const auto open = [&] {
        auto screen = LocalInteractiveViewController::create();
        screen->setRzBookId(Catalogue::kShijing);
        push(screen);
        EXPECT_TRUE(waitFor([&] { return !screen->pageNames().empty() && !screen->busy(); }));
        settle();
        return screen;
    };
    const auto text = [](const Rect& r) {
        std::ostringstream out;
        out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        return out.str();
    };
    // The frames of each page's controls, page by page, in the page.
    using Frames = std::vector<std::vector<Rect>>;
    const auto frames = [](LocalInteractiveViewController& s) {
        Frames out;
        for (const auto& page : s.bottomScroll()->subviews())
            if (dynamic_cast<ui::ScrollView*>(page.get())) {
                out.emplace_back();
                for (const auto& control : page->subviews()) {
                    out.back().push_back(control->frame());
                    // A button's title too, laid out again only if its size changed.
                    if (auto* button = dynamic_cast<ui::Button*>(control.get())) {
                        button->layoutIfNeeded();
                        out.back().push_back(button->titleLabel().frame());
                    }
                }
            }
        return out;
    };
    for (const Idiom& idiom : kIdioms) {
        useIdiom(*m_window, idiom);
        std::map<Orientation, Frames> fresh;
        for (Orientation o : {Orientation::Portrait, Orientation::LandscapeLeft}) {
            turn(o);
            fresh[o] = frames(*open());
            m_nav->popToRootViewControllerAnimated(false);
            settle();
        }
        ASSERT_EQ(fresh[Orientation::Portrait].size(), 7u);
        for (Orientation opened : {Orientation::Portrait, Orientation::LandscapeLeft})
            for (const bool covered : {false, true}) {
                const Orientation o =
                    opened == Orientation::Portrait ? Orientation::LandscapeLeft : Orientation::Portrait;
                SCOPED_TRACE(testing::Message()
                             << idiom.name << " opened in " << static_cast<int>(opened) << " turned to "
                             << static_cast<int>(o) << (covered ? " under another screen" : ""));
                turn(opened);
                auto s = open();
                if (covered) {
                    m_nav->pushViewController(ui::ViewController::create<Turnable>(), false);
                    settle();
                }
                turn(o);
                if (covered) {
                    m_nav->popViewControllerAnimated(false);
                    settle();
                }
                const Frames turned = frames(*s);
                const double w = s->view()->bounds().width();
                ASSERT_EQ(turned.size(), fresh[o].size());
                for (size_t p = 0; p < turned.size(); ++p) {
                    ASSERT_EQ(turned[p].size(), fresh[o][p].size()) << s->pageNames()[p];
                    for (size_t c = 0; c < turned[p].size(); ++c) {
                        SCOPED_TRACE(testing::Message() << s->pageNames()[p] << ", control " << c);
                        EXPECT_LE(turned[p][c].maxX(), w);
                        EXPECT_EQ(text(turned[p][c]), text(fresh[o][p][c]));
                    }
                }
                // 我要打赏 as the turned screen shows it, for the eye.
                s->selectedAtIndex(1);
                keepPicture(std::string("interactions-tip-") + idiom.name + "-turned-" +
                            (o == Orientation::Portrait ? "upright" : "sideways"));
                m_nav->popToRootViewControllerAnimated(false);
                settle();
            }
        turn(Orientation::Portrait);
    }
}

// 我要打赏's list of amounts, drawn on in one orientation and turned: it
// shows as the list opened at the turned size does, from its top, with its X
// 20 points under the top and 20 from the right edge and the first amount
// whole under it. A tap on the dark overlay beside the amounts leaves it
// open; only the X (or an amount) closes it, at both sizes. On the phone the
// eight amounts (497 points) fill neither a landscape page (256) nor an
// upright one (416), so a list drawn to its end would keep the X out of
// sight after the turn. On the tablet they fit either way, and the list is
// held 120 points up, as a finger pulling it holds it while the device turns.
TEST_F(AccountRotationTest, TheListOfAmountsTurnedShowsFromItsTopWithItsClose) {
    using device::Orientation;
    logInAsReader();
    struct Case {
        Orientation opened, turnedTo;
        double drawnTo; // of the list's height past the page, 1 = its end
    };
    const Case cases[] = {
        {Orientation::Portrait, Orientation::LandscapeLeft, 1.0},
        {Orientation::LandscapeLeft, Orientation::Portrait, 1.0},
        {Orientation::LandscapeRight, Orientation::Portrait, 0.5},
    };
    // A frame to the hundredth of a point, as text (the turned window's
    // arithmetic leaves a trace in the last bits).
    const auto text = [](const Rect& r) {
        std::ostringstream out;
        const auto p = [](double v) { return std::round(v * 100) / 100; };
        out << p(r.x()) << "," << p(r.y()) << " " << p(r.width()) << "x" << p(r.height());
        return out.str();
    };
    for (const Idiom& idiom : kIdioms) {
        useIdiom(*m_window, idiom);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << idiom.name << " opened in " << static_cast<int>(c.opened)
                                            << " turned to " << static_cast<int>(c.turnedTo));
            turn(c.opened);
            auto s = LocalInteractiveViewController::create();
            s->setRzBookId(Catalogue::kShijing);
            push(s);
            ASSERT_TRUE(waitFor([&] { return !s->pageNames().empty() && !s->busy(); }));
            settle();
            s->selectedAtIndex(1);
            settle();
            ListButton* amounts = s->listButton(LocalInteractiveViewController::kListDaShang);
            ASSERT_NE(amounts, nullptr);
            tapView(amounts);
            settle();
            ui::ScrollView* list = s->listView();
            ASSERT_TRUE(list && !list->isHidden());
            const double past = list->contentSize().height - list->bounds().height();
            EXPECT_EQ(past > 0, !idiom.tablet()) << "the amounts fill the page on the phone only";
            const double drawn = (past > 0 ? past : 120) * c.drawnTo;
            list->setContentOffset({0, drawn});
            ASSERT_EQ(list->contentOffset().y, drawn);
            turn(c.turnedTo);
            const double W = s->view()->bounds().width();
            EXPECT_EQ(text(list->frame()), text(s->view()->bounds()));
            EXPECT_EQ(list->contentOffset().y, 0);
            ui::Button* close = nullptr;
            ui::View* first = nullptr;
            for (const auto& sub : list->subviews())
                if (auto* b = dynamic_cast<ui::Button*>(sub.get())) {
                    if (b->currentTitle() == "X")
                        close = b;
                    else if (b->tag() == 0)
                        first = b;
                }
            ASSERT_NE(close, nullptr);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(text(inScreen(close, *s)), text(Rect(W - 54, 20, 34, 34)));
            EXPECT_EQ(text(inScreen(first, *s)), text(Rect(20, 65, W - 40, 34)));
            keepPicture(std::string("interactions-amounts-") + idiom.name + "-turned-" +
                        (c.turnedTo == Orientation::Portrait ? "upright" : "sideways"));
            // Beside the amounts: left of the X above the first, and at the
            // left and right edges beside each row.
            const gfx::Point beside[] = {{W / 2, 40}, {8, 65 + 17}, {W - 8, 65 + 54 + 17}};
            for (const gfx::Point& p : beside) {
                tap(s->view()->convertPointToView(p, nullptr));
                settle();
                EXPECT_FALSE(list->isHidden()) << "a tap at " << p.x << "," << p.y << " beside the amounts closed them";
            }
            tapView(close);
            settle();
            EXPECT_TRUE(list->isHidden()) << "the X did not close the list";
            m_nav->popToRootViewControllerAnimated(false);
            settle();
        }
        turn(Orientation::Portrait);
    }
}

} // namespace
} // namespace pw::test
