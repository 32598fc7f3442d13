/*
 * Exercises the login dialog that a 407 from a proxy or a 401 from a server brings up. Requests
 * run asynchronously; the first challenged request opens the dialog and others needing the same
 * credentials wait behind it. Each test turns the main run loop with waitFor until the dialog is
 * shown, drives it through its fields, bar buttons, orientation and keyboard notifications, then
 * checks how the requests ended. AuthDialogTest gives each test a home in its temporary folder and
 * a key window on a simulated screen. On tear-down it cancels any dialog still up, so no request
 * waits into the next test.
 */
#include "NetTest.h"
#include "NtlmPeer.h"

#include "network/RQAuthenticationDialog.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/device/Device.h"
#include "platform/net/HttpAuthentication.h"
#include "platform/ui/Application.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <filesystem>
#include <numbers>

using namespace pw;
using namespace pw::test;
using fakesite::RawRequest;
using fakesite::RawServer;

namespace {
// A 407 carrying a Proxy-Authenticate challenge; the default realm "gate" is what the form test
// expects as the section's header.
fakesite::RawReply authDialogProxyChallenge(const std::string& value = "Basic realm=\"gate\"") {
    return fakesite::RawReply::bytes(
        fakesite::httpResponse(407, "Proxy Authentication Required", {{"Proxy-Authenticate", value}}, ""));
}
// A 401 with the given WWW-Authenticate value; the NTLM test sends it both for the bare first
// challenge and for the handshake's challenge step.
fakesite::RawReply authDialogServerChallenge(const std::string& value) {
    return fakesite::RawReply::bytes(
        fakesite::httpResponse(401, "Unauthorized", {{"WWW-Authenticate", value}}, "denied"));
}
// Turned views land on their places give or take rounding.
void authDialogExpectRectNear(const gfx::Rect& a, const gfx::Rect& b) {
    EXPECT_NEAR(a.x(), b.x(), 1e-6);
    EXPECT_NEAR(a.y(), b.y(), 1e-6);
    EXPECT_NEAR(a.width(), b.width(), 1e-6);
    EXPECT_NEAR(a.height(), b.height(), 1e-6);
}
} // namespace

class AuthDialogTest : public NetTest {
protected:
    // Home points into the test's temporary folder, so whatever is written under it goes when
    // NetTest removes that folder; then a 320 by 480 phone screen.
    void SetUp() override {
        NetTest::SetUp();
        core::Paths::setHome(m_dir);
        useScreen(320, 480);
    }
    // Order matters: dialogs are answered while the window still exists, the window is dropped
    // before the application and device are reset, and NetTest's tear-down runs last because it
    // deletes the folder that home points into.
    void TearDown() override {
        // A dialog left up is answered, so nothing waits into the next test.
        for (int i = 0; i < 4 && RQAuthenticationDialog::currentDialog(); ++i) {
            RQAuthenticationDialog::currentDialog()->cancelAuthenticationFromDialog();
            waitFor([] { return !RQAuthenticationDialog::currentDialog(); });
            // A few turns of the run loop, so a following dialog can appear before the loop checks
            // again.
            runFor(0.05);
        }
        EXPECT_FALSE(RQAuthenticationDialog::currentDialog());
        EXPECT_EQ(RQAuthenticationDialog::waitingRequestCount(), 0u);
        // Lets dismissal work queued on the main loop run while the window and application still
        // exist.
        runFor(0.05);
        m_window.reset();
        ui::Application::shared().reset();
        core::Paths::setHome({});
        device::Device::current().reset();
        NetTest::TearDown();
    }
    // The window is dropped first and remade only after the device and application are reset, so
    // the new key window takes the new screen's size at scale 1.
    void useScreen(double w, double h) {
        m_window.reset();
        device::Device::current().reset();
        device::Device::current().setScreen({w, h, 1});
        ui::Application::shared().reset();
        m_window = ui::View::create<ui::Window>(gfx::Rect(0, 0, w, h));
        m_window->setBackgroundColor(gfx::Color::white());
        m_window->makeKeyAndVisible();
    }
    // Both blocks bump the same counter, so a test waits on the number of requests that ended,
    // whether they succeeded or failed; the counter must outlive the request, since the blocks
    // hold only its address.
    std::shared_ptr<RQHTTPRequest> viaProxy(const RawServer& proxy, const std::string& url, int* done) {
        auto r = RQHTTPRequest::requestWithURL(url);
        r->setProxyHost("127.0.0.1");
        r->setProxyPort(proxy.port());
        r->setCompletionBlock([done] { ++*done; });
        r->setFailedBlock([done] { ++*done; });
        r->startAsynchronous();
        return r;
    }
    // The dialog shown and its presentation played out.
    std::shared_ptr<RQAuthenticationDialog> shownDialog() {
        // EXPECT, not ASSERT, because the helper returns a value; callers assert on the dialog it
        // returns, which may be null.
        EXPECT_TRUE(waitFor([] { return RQAuthenticationDialog::currentDialog() != nullptr; }));
        EXPECT_TRUE(waitFor([] {
            auto d = RQAuthenticationDialog::currentDialog();
            return d && d->isAppearing();
        }));
        auto dialog = RQAuthenticationDialog::currentDialog();
        // Laying the view out now means frames read by the test are settled rather than pending.
        if (dialog && dialog->isViewLoaded())
            dialog->view()->layoutIfNeeded();
        return dialog;
    }
    // Lays out first so the frame is current, then converts the view's centre to window
    // coordinates and sends touch 1 beginning and ending there 0.05 s apart, a tap.
    void tapOn(ui::View& v) {
        m_window->layoutIfNeeded();
        const gfx::Point p = v.convertPointToView(v.bounds().center(), nullptr);
        ui::Application::shared().sendTouch(1, ui::TouchPhase::Began, p, 1.0);
        ui::Application::shared().sendTouch(1, ui::TouchPhase::Ended, p, 1.05);
    }
    // The bar's button at one side (left: cancel, right: login).
    static ui::Button* barButton(RQAuthenticationDialog& dialog, bool right) {
        // Keeps the leftmost or rightmost button among the bar's subviews by frame x; a tie keeps
        // the first found, and a bar without buttons gives null.
        ui::Button* found = nullptr;
        for (auto& sub : dialog.navigationBar()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(sub.get()))
                if (!found || (right ? b->frame().x() > found->frame().x() : b->frame().x() < found->frame().x()))
                    found = b;
        return found;
    }
    // Holds the key window for the whole test; it is released before the application is reset.
    std::shared_ptr<ui::Window> m_window;
};

// Two requests to the same proxy: the first's challenge opens the dialog and the second waits
// behind it, so one login answers both.
TEST_F(AuthDialogTest, OneLoginServesEveryRequestWaitingForTheSameProxy) {
    // The proxy accepts only this exact Basic value for "pu" and "pp"; a request sent anything
    // else is challenged again and would come back to the dialog instead of finishing.
    const std::string expected = net::HttpAuthentication::basicValue("pu", "pp");
    RawServer proxy([&](const RawRequest& req) {
        if (req.header("Proxy-Authorization") == expected)
            return ok(req.target);
        return authDialogProxyChallenge();
    });
    int done = 0;
    auto a = viaProxy(proxy, "http://books.example/1", &done);
    auto b = viaProxy(proxy, "http://books.example/2", &done);
    // Waits until the second request is queued behind the dialog, so the dialog lists both as
    // needing these credentials.
    ASSERT_TRUE(waitFor(
        [] { return RQAuthenticationDialog::currentDialog() && RQAuthenticationDialog::waitingRequestCount() == 1; }));
    auto dialog = shownDialog();
    EXPECT_EQ(dialog->type(), RQAuthenticationDialog::ProxyAuthentication);
    EXPECT_EQ(dialog->requestsRequiringTheseCredentials().size(), 2u);

    // Typed into the form's fields and sent with the bar's Login button.
    dialog->usernameField()->setText("pu");
    dialog->passwordField()->setText("pp");
    ui::Button* login = barButton(*dialog, true);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->currentTitle(), "Login");
    tapOn(*login);
    // Both completion blocks have run only once both requests were answered with the typed
    // credentials.
    ASSERT_TRUE(waitFor([&] { return done == 2; }));
    EXPECT_FALSE(a->error());
    EXPECT_FALSE(b->error());
    EXPECT_EQ(a->proxyUsername(), "pu");
    EXPECT_EQ(b->proxyUsername(), "pu");
    EXPECT_EQ(a->responseString(), "http://books.example/1");
    EXPECT_EQ(b->responseString(), "http://books.example/2");
    ASSERT_TRUE(waitFor([] { return !RQAuthenticationDialog::currentDialog(); }));
    EXPECT_EQ(RQAuthenticationDialog::waitingRequestCount(), 0u);
    // The form leaves the screen with the dialog, and its unseen host goes with the dialog.
    EXPECT_FALSE(dialog->view()->window());
    // The host is watched through a weak pointer; its expiry once the test's reference to the
    // dialog is dropped shows that nothing else keeps it alive.
    std::weak_ptr<ui::View> host = dialog->presentingController()->view();
    EXPECT_TRUE(host.lock()->window());
    dialog.reset();
    EXPECT_TRUE(host.expired());
}

// A request to a second proxy (a different port) does not share the first's dialog: cancelling the
// first fails only its own request, and the second then gets a dialog of its own.
TEST_F(AuthDialogTest, CancelFailsTheRequestAndTheNextOneGetsItsOwnDialog) {
    RawServer proxy([](const RawRequest&) { return authDialogProxyChallenge(); });
    RawServer other([](const RawRequest&) { return authDialogProxyChallenge(); });
    int done = 0;
    auto a = viaProxy(proxy, "http://one.example/", &done);
    auto first = shownDialog();
    ASSERT_TRUE(first);
    auto b = viaProxy(other, "http://two.example/", &done);
    ASSERT_TRUE(waitFor([] { return RQAuthenticationDialog::waitingRequestCount() == 1; }));
    EXPECT_EQ(first->requestsRequiringTheseCredentials().size(), 1u); // another proxy waits
    ui::Button* cancel = barButton(*first, false);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->currentTitle(), "取消"); // the platform's own Cancel item
    tapOn(*cancel);
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
    ASSERT_TRUE(a->error());
    EXPECT_EQ(a->error()->code, RQAuthenticationErrorType);
    // Waits for a dialog object other than the cancelled one, which is the second request's.
    ASSERT_TRUE(waitFor(
        [&] { return RQAuthenticationDialog::currentDialog() && RQAuthenticationDialog::currentDialog() != first; }));
    auto second = shownDialog();
    EXPECT_EQ(second->request(), b);
    EXPECT_FALSE(first->view()->window());
    // Cancelled directly so the second request ends too and done reaches 2.
    second->cancelAuthenticationFromDialog();
    ASSERT_TRUE(waitFor([&] { return done == 2; }));
}

// The bar names the proxy with its prompt and two buttons; the grouped form
// has one section of user and password with the proxy realm's header and the
// footer saying how the password travels, at the sizes each device takes.
TEST_F(AuthDialogTest, TheFormIsAGroupedTableUnderANavigationBar) {
    // Phone first, then tablet; the tablet's screen is set before its server and request are made,
    // so the dialog is presented on it.
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        if (tablet)
            useScreen(768, 1024);
        RawServer proxy([](const RawRequest&) { return authDialogProxyChallenge(); });
        int done = 0;
        auto r = viaProxy(proxy, "http://books.example/", &done);
        auto dialog = shownDialog();
        ASSERT_TRUE(dialog);
        auto& bar = *dialog->navigationBar();
        // The bar's title is the proxy's host, as the request was sent to 127.0.0.1.
        EXPECT_EQ(bar.titleLabel().text(), "127.0.0.1");
        EXPECT_EQ(bar.promptLabel().text(), "Login to this secure proxy server.");
        EXPECT_FALSE(bar.promptLabel().isHidden());
        // With its prompt shown, the bar is taller by the prompt's height, and the table starts at
        // the bar's bottom.
        EXPECT_EQ(bar.frame().height(), ui::NavigationBar::kHeight + ui::NavigationBar::kPromptHeight);
        ASSERT_TRUE(dialog->barItem().rightBarButtonItem);
        EXPECT_EQ(dialog->barItem().rightBarButtonItem->style, ui::BarButtonItemStyle::Done);

        auto& table = *dialog->tableView();
        EXPECT_EQ(table.style(), ui::TableViewStyle::Grouped);
        EXPECT_EQ(table.frame().y(), bar.frame().maxY()); // right below the bar
        EXPECT_EQ(table.frame().maxY(), dialog->view()->bounds().height());
        EXPECT_EQ(table.numberOfSections(), 1);
        EXPECT_EQ(table.numberOfRows(0), 2);
        // The header is 54 high on a tablet and 30 on a phone; the table's own header rect must
        // agree with the dialog's answer.
        EXPECT_EQ(dialog->heightForHeader(table, 0), tablet ? 54 : 30);
        EXPECT_EQ(table.rectForHeaderInSection(0).height(), tablet ? 54 : 30);
        EXPECT_EQ(dialog->titleForHeader(table, 0), "gate"); // the proxy's realm, not the server's
        EXPECT_EQ(dialog->heightForFooter(table, 0), 30);
        // A Basic proxy is answered in the clear, whatever the address's scheme.
        EXPECT_EQ(dialog->titleForFooter(table, 0), "Password will be sent in the clear.");
        EXPECT_EQ(dialog->textFieldInRow(0, 0), dialog->usernameField());
        EXPECT_EQ(dialog->textFieldInRow(1, 0), dialog->passwordField());
        EXPECT_EQ(dialog->textFieldInRow(0, 1), nullptr); // no domain without NTLM
        EXPECT_EQ(dialog->usernameField()->placeholder(), "User");
        EXPECT_EQ(dialog->passwordField()->placeholder(), "Password");
        EXPECT_TRUE(dialog->passwordField()->secureTextEntry);
        // The user field takes focus when the dialog is shown.
        EXPECT_TRUE(dialog->usernameField()->isFirstResponder());
        // Each field sits in its row's cell, 10 in from every side.
        auto* cell = table.cellForRow({0, 1});
        ASSERT_TRUE(cell);
        EXPECT_EQ(dialog->passwordField()->superview(), &cell->contentView());
        EXPECT_EQ(dialog->passwordField()->frame(), cell->contentView().bounds().inset({10, 10, 10, 10}));
        EXPECT_EQ(cell->selectionStyle, ui::TableViewCellSelectionStyle::None);
        // A phone's dialog covers the screen below the status bar; a tablet's is a form sheet.
        const gfx::Rect shown = dialog->view()->convertRectToView(dialog->view()->bounds(), nullptr);
        if (tablet)
            EXPECT_EQ(shown.size,
                      (gfx::Size{ui::ViewController::kFormSheetWidth, ui::ViewController::kFormSheetHeight}));
        else
            authDialogExpectRectNear(shown, ui::Application::shared().applicationFrame());
        EXPECT_FALSE(dialog->didEnableRotationNotifications()); // the platform always tells of turns
        EXPECT_TRUE(dialog->shouldAutorotateToInterfaceOrientation(device::Orientation::LandscapeRight));

        dialog->cancelAuthenticationFromDialog();
        ASSERT_TRUE(waitFor([&] { return done == 1; }));
        ASSERT_TRUE(waitFor([] { return !RQAuthenticationDialog::currentDialog(); }));
    }
}

// An NTLM server gets the Domain section; the server's credentials and domain
// typed there answer the handshake.
TEST_F(AuthDialogTest, AnNtlmServerAsksForTheDomainTooAndTheAnswerLogsIn) {
    // The peer knows one user, password and domain; the server answers each step it reads: a
    // negotiate message gets the peer's challenge, an authenticated message gets the body, and
    // anything else gets a bare NTLM challenge.
    NtlmPeer peer("User", "Password", "Domain");
    RawServer server([&](const RawRequest& req) {
        auto step = peer.read(req.header("Authorization").value_or(""));
        if (step == NtlmPeer::Step::Negotiate)
            return authDialogServerChallenge(peer.challenge());
        if (step == NtlmPeer::Step::Authenticated)
            return ok("ntlm ok");
        return authDialogServerChallenge("NTLM");
    });
    int done = 0;
    auto r = RQHTTPRequest::requestWithURL(server.url("/intranet"));
    // Asks for the dialog on a server's challenge; the proxy tests above never set this.
    r->setShouldPresentAuthenticationDialog(true);
    r->setCompletionBlock([&] { ++done; });
    r->setFailedBlock([&] { ++done; });
    r->startAsynchronous();
    auto dialog = shownDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->type(), RQAuthenticationDialog::ServerAuthentication);
    EXPECT_EQ(dialog->navigationBar()->titleLabel().text(), "127.0.0.1");
    EXPECT_EQ(dialog->barItem().prompt, "Login to this secure server.");
    auto& table = *dialog->tableView();
    // A second section, of one row for the domain, follows the credentials section; it has no
    // header.
    ASSERT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.numberOfRows(1), 1);
    EXPECT_EQ(dialog->heightForHeader(table, 1), 0);
    EXPECT_EQ(dialog->titleForHeader(table, 1), "");
    // The footer belongs to the last section only.
    EXPECT_EQ(dialog->heightForFooter(table, 0), 0);
    EXPECT_EQ(dialog->titleForFooter(table, 0), "");
    EXPECT_EQ(dialog->heightForFooter(table, 1), 30);
    EXPECT_EQ(dialog->titleForFooter(table, 1), "Password will be sent securely.");
    ASSERT_TRUE(dialog->domainField());
    EXPECT_EQ(dialog->textFieldInRow(0, 1), dialog->domainField());
    EXPECT_EQ(dialog->domainField()->placeholder(), "Domain");

    dialog->usernameField()->setText("User");
    dialog->passwordField()->setText("Password");
    dialog->domainField()->setText("Domain");
    // Sent through the dialog's own login call rather than a tap on the bar's button.
    dialog->loginWithCredentialsFromDialog();
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseString(), "ntlm ok");
    EXPECT_EQ(r->domain(), "Domain");
    EXPECT_EQ(r->proxyUsername(), ""); // a server's credentials stay the server's
}

// The footer warns of a Basic server's password going over plain HTTP only.
TEST_F(AuthDialogTest, ABasicServerOverPlainHttpIsWarnedOf) {
    // The server challenges every time, so only cancelling ends the request, and only its failure
    // block is set.
    RawServer server([](const RawRequest&) { return authDialogServerChallenge("Basic realm=\"Members\""); });
    int done = 0;
    auto r = RQHTTPRequest::requestWithURL(server.url("/"));
    r->setShouldPresentAuthenticationDialog(true);
    r->setFailedBlock([&] { ++done; });
    r->startAsynchronous();
    auto dialog = shownDialog();
    ASSERT_TRUE(dialog);
    auto& table = *dialog->tableView();
    EXPECT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(dialog->titleForHeader(table, 0), "Members");
    EXPECT_EQ(dialog->titleForFooter(table, 0), "Password will be sent in the clear.");
    dialog->cancelAuthenticationFromDialog();
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
}

// On a phone the prompt follows the interface's turn, the dialog turns with
// it, and the form makes room for the keyboard.
TEST_F(AuthDialogTest, OnAPhoneThePromptAndTheDialogFollowTheTurnAndTheKeyboard) {
    RawServer proxy([](const RawRequest&) { return authDialogProxyChallenge(); });
    int done = 0;
    auto a = viaProxy(proxy, "http://one.example/", &done);
    auto dialog = shownDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->presentingController());
    auto& bar = *dialog->navigationBar();

    // Turning to landscape drops the prompt from the bar and moves the table up to the bar's plain
    // height; the view's bounds swap width and height, and its transform turns it a quarter turn
    // to cover the same area.
    auto& nc = core::NotificationCenter::defaultCenter();
    auto& app = ui::Application::shared();
    app.setStatusBarOrientation(device::Orientation::LandscapeLeft);
    nc.post(ui::kDeviceOrientationDidChangeNotification);
    EXPECT_EQ(dialog->barItem().prompt, "");
    EXPECT_TRUE(bar.promptLabel().isHidden());
    EXPECT_EQ(bar.frame().height(), ui::NavigationBar::kHeight);
    EXPECT_EQ(dialog->tableView()->frame().y(), ui::NavigationBar::kHeight);
    const gfx::Rect area = app.applicationFrame();
    EXPECT_EQ(dialog->view()->bounds().size, (gfx::Size{area.height(), area.width()}));
    authDialogExpectRectNear(dialog->view()->convertRectToView(dialog->view()->bounds(), nullptr), area);
    EXPECT_NEAR(dialog->view()->transform().b, std::sin(std::numbers::pi / 2), 1e-9);

    // Back in portrait, the prompt and its height return and the view again covers the application
    // frame.
    app.setStatusBarOrientation(device::Orientation::Portrait);
    nc.post(ui::kDeviceOrientationDidChangeNotification);
    EXPECT_EQ(dialog->barItem().prompt, "Login to this secure proxy server.");
    EXPECT_EQ(dialog->tableView()->frame().y(), ui::NavigationBar::kHeight + ui::NavigationBar::kPromptHeight);
    authDialogExpectRectNear(dialog->view()->convertRectToView(dialog->view()->bounds(), nullptr),
                             app.applicationFrame());

    // A keyboard whose end frame is 216 high gives the table a bottom inset of 216, so its rows
    // can scroll above it.
    core::Value info = core::Value::map();
    core::Value frame = core::Value::map();
    frame.set("height", 216.0);
    info.set("frameEnd", frame);
    nc.post(ui::kKeyboardWillShowNotification, info);
    EXPECT_EQ(dialog->tableView()->contentInset(), (gfx::EdgeInsets{0, 0, 216, 0}));

    dialog->cancelAuthenticationFromDialog();
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
}

// What the user sees, kept as pictures under the build's artifacts: the bar
// with its prompt and buttons over the grouped form, on a phone and as a
// tablet's form sheet over the dimmed screen.
TEST_F(AuthDialogTest, TheDialogAsItShowsOnAPhoneAndATablet) {
    // Renders the whole screen, saves it as a PNG under the build's artifacts folder, then checks
    // a few pixels by colour.
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        if (tablet)
            useScreen(768, 1024);
        RawServer proxy([](const RawRequest&) { return authDialogProxyChallenge(); });
        int done = 0;
        auto r = viaProxy(proxy, "http://books.example/", &done);
        auto dialog = shownDialog();
        ASSERT_TRUE(dialog);
        dialog->usernameField()->setText("reader");
        m_window->layoutIfNeeded();
        ui::Compositor compositor;
        compositor.renderAll();
        const gfx::Image shot = compositor.snapshot();
        // PW_ARTIFACTS_DIR is a macro given by the build.
        const std::filesystem::path dir = PW_ARTIFACTS_DIR;
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(
            shot.writePNG((dir / (std::string("auth-dialog-") + (tablet ? "tablet" : "phone") + ".png")).string()));

        // Converts a view-local point to window coordinates and reads the snapshot there; this
        // relies on the window sitting at the screen's origin at scale 1, as useScreen sets it.
        auto at = [&](ui::View& v, double x, double y) {
            const gfx::Point p = v.convertPointToView({x, y}, nullptr);
            return shot.pixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
        };
        // The bar's tint at its left edge (blue-grey, not the form's grey or white).
        const auto barPixel = at(*dialog->navigationBar(), 2, ui::NavigationBar::kHeight);
        EXPECT_LT(barPixel.r, barPixel.b);
        // A row's cell is white; the grouped form's ground around it is not.
        auto* cell = dialog->tableView()->cellForRow({0, 0});
        ASSERT_TRUE(cell);
        const auto inCell = at(*cell, cell->bounds().width() - 4, cell->bounds().height() / 2);
        EXPECT_GT(inCell.r, 240);
        const auto ground = at(*dialog->tableView(), 4, dialog->tableView()->bounds().height() - 4);
        EXPECT_LT(ground.r, 230);
        if (tablet) {
            // Outside the sheet the screen is shaded.
            const auto outside = shot.pixelAt(10, 1000);
            EXPECT_LT(outside.r, 200);
        }
        dialog->cancelAuthenticationFromDialog();
        ASSERT_TRUE(waitFor([&] { return done == 1; }));
        ASSERT_TRUE(waitFor([] { return !RQAuthenticationDialog::currentDialog(); }));
    }
}
