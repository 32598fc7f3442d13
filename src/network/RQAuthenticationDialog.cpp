/*
 * Shows a login form for HTTP requests that a server or proxy has challenged, one dialog at a
 * time. presentAuthenticationDialogForRequest makes a new dialog current, or queues the request in
 * g_waiting if one is already up. The dialog lays out two text fields (three for NTLM) in a
 * grouped table, presented from a transparent host controller placed over the first window. Login
 * copies the typed values into its own request and into every waiting request with the same
 * challenge, then retries them; Cancel cancels the same set; either way they leave the queue. When
 * the dialog disappears it clears g_current and posts presentNextDialog, which opens a dialog for
 * the oldest waiting request.
 */
#include "network/RQAuthenticationDialog.h"

#include "network/RQHTTPRequest.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/device/Device.h"
#include "platform/net/HttpAuthentication.h"
#include "platform/net/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <atomic>
#include <numbers>

namespace pw {
namespace {

// g_current holds the dialog on screen and keeps it alive until viewDidDisappear resets it.
// g_waiting lists the challenged requests behind it, oldest first.
std::shared_ptr<RQAuthenticationDialog> g_current;
std::vector<std::shared_ptr<RQHTTPRequest>> g_waiting;
std::atomic<bool> g_enabled = true;

constexpr double kRotationDuration = 0.3;

bool authDialogOnPhone() {
    return device::Device::current().idiom() == device::Idiom::Phone;
}

// Two addresses match on host, port and scheme, ignoring path and query. An address that does not
// parse matches nothing, not even itself.
bool authDialogSameAddress(const RQHTTPRequest& a, const RQHTTPRequest& b) {
    auto ua = net::Url::parse(a.url());
    auto ub = net::Url::parse(b.url());
    if (!ua || !ub)
        return false;
    return ua->host() == ub->host() && ua->port() == ub->port() && ua->scheme() == ub->scheme();
}

// The turn of the interface for the status bar's orientation, as the window
// turns its own screens.
double authDialogInterfaceAngle(device::Orientation o) {
    switch (o) {
    case device::Orientation::PortraitUpsideDown:
        return std::numbers::pi;
    case device::Orientation::LandscapeLeft:
        return std::numbers::pi / 2; // home button right
    case device::Orientation::LandscapeRight:
        return -std::numbers::pi / 2; // home button left
    default:
        return 0;
    }
}

} // namespace

void RQAuthenticationDialog::setPresentationEnabled(bool enabled) {
    g_enabled = enabled;
}

bool RQAuthenticationDialog::presentationEnabled() {
    return g_enabled;
}

std::shared_ptr<RQAuthenticationDialog> RQAuthenticationDialog::currentDialog() {
    return g_current;
}

size_t RQAuthenticationDialog::waitingRequestCount() {
    return g_waiting.size();
}

void RQAuthenticationDialog::presentAuthenticationDialogForRequest(std::shared_ptr<RQHTTPRequest> request) {
    // A request that arrives while a dialog is up waits in the queue. It may be answered by that
    // dialog if its challenge matches, or get a dialog of its own later.
    if (g_current) {
        g_waiting.push_back(std::move(request));
        return;
    }
    g_current = ui::ViewController::create<RQAuthenticationDialog>(std::move(request));
    g_current->show();
}

RQAuthenticationDialog::RQAuthenticationDialog(std::shared_ptr<RQHTTPRequest> request) : m_request(std::move(request)) {
    // An authenticationNeeded() of 2 gives ProxyAuthentication; any other value gives
    // ServerAuthentication.
    m_type = m_request->authenticationNeeded() == 2 ? ProxyAuthentication : ServerAuthentication;
    // The tokens go with the dialog, so the observers never outlive it.
    auto& nc = core::NotificationCenter::defaultCenter();
    m_keyboardObserver =
        nc.addObserver(ui::kKeyboardWillShowNotification, [this](const core::Notification& n) { keyboardWillShow(n); });
    // Only a phone follows the device's turns; on other devices no orientation observer is
    // registered, so orientationChanged is never called.
    if (authDialogOnPhone()) {
        // The platform posts the device's turns whether or not anyone asked,
        // so there is nothing to switch on and didEnableRotationNotifications
        // stays false.
        m_orientationObserver = nc.addObserver(ui::kDeviceOrientationDidChangeNotification,
                                               [this](const core::Notification& n) { orientationChanged(n); });
    }
}

RQAuthenticationDialog::~RQAuthenticationDialog() {
    m_keyboardObserver.reset();
    m_orientationObserver.reset();
    // The host view that presentingController() added to the window goes away with the dialog, but
    // only if it was loaded.
    if (m_presentingController && m_presentingController->isViewLoaded())
        m_presentingController->view()->removeFromSuperview();
}

bool RQAuthenticationDialog::usesNTLM() const {
    const std::string& scheme =
        m_type == ProxyAuthentication ? m_request->proxyAuthenticationScheme() : m_request->authenticationScheme();
    return scheme == net::kAuthenticationSchemeNTLM;
}

std::vector<std::shared_ptr<RQHTTPRequest>> RQAuthenticationDialog::requestsRequiringTheseCredentials() const {
    std::vector<std::shared_ptr<RQHTTPRequest>> out;
    for (const auto& r : g_waiting) {
        // A waiting request shares these credentials only if it has the same kind of challenge,
        // the same host, port and scheme, and the same server realm.
        if (r->authenticationNeeded() != m_request->authenticationNeeded() || !authDialogSameAddress(*r, *m_request) ||
            r->authenticationRealm() != m_request->authenticationRealm())
            continue;
        // Credentials typed for one proxy are never handed to another.
        if (m_type == ProxyAuthentication &&
            (r->proxyHost() != m_request->proxyHost() || r->proxyPort() != m_request->proxyPort()))
            continue;
        out.push_back(r);
    }
    // The dialog's own request is always added last, so Login and Cancel answer it exactly once
    // even though it is not in the queue.
    out.push_back(m_request);
    return out;
}

// --- showing ---

std::shared_ptr<RQAutorotatingViewController> RQAuthenticationDialog::presentingController() {
    // The host is created once per dialog and attached only to the first window. With no window it
    // stays detached, and show() then cancels.
    if (!m_presentingController) {
        m_presentingController = ui::ViewController::create<RQAutorotatingViewController>();
        auto& host = m_presentingController->view();
        host->setBackgroundColor(gfx::Color::clear());
        host->setOpaque(false);
        host->setUserInteractionEnabled(false);
        host->setAutoresizingMask(ui::AutoresizingNone);
        // Over the whole interface area rather than a point: a presented
        // screen here takes the size of the one it covers.
        placeOverInterface(*host);
        auto windows = ui::Application::shared().windows();
        if (!windows.empty())
            windows.front()->addSubview(host);
    }
    return m_presentingController;
}

void RQAuthenticationDialog::placeOverInterface(ui::View& view) {
    auto& app = ui::Application::shared();
    const device::Orientation o = app.statusBarOrientation();
    const gfx::Rect area = app.applicationFrame();
    const bool landscape = device::Device::isLandscape(o);
    view.setTransform(gfx::AffineTransform::rotation(authDialogInterfaceAngle(o)));
    // In landscape, the width and height of the application frame are swapped before the rotation
    // so that the turned view covers the frame. For example, a 320 by 480 frame in LandscapeLeft
    // gives 480 by 320 bounds, turned a quarter turn about the frame's centre.
    view.setBounds({0, 0, landscape ? area.height() : area.width(), landscape ? area.width() : area.height()});
    view.setCenter(area.center());
}

void RQAuthenticationDialog::show() {
    auto& root = view();
    // The root view is cleared first, so calling show again rebuilds the bar, fields and table
    // from scratch.
    for (auto& v : std::vector(root->subviews()))
        v->removeFromSuperview();
    root->setBackgroundColor(gfx::Color::fromRGB255(197, 204, 212));
    const gfx::Rect b = root->bounds();

    auto self = std::static_pointer_cast<RQAuthenticationDialog>(shared_from_this());
    // The bar buttons hold the dialog only weakly, so they do not keep it alive once g_current
    // lets it go.
    std::weak_ptr<RQAuthenticationDialog> weak = self;
    m_navigationBar = ui::View::create<ui::NavigationBar>();
    m_navigationBar->setFrame({0, 0, b.width(), ui::NavigationBar::kHeight});
    m_navigationBar->setAutoresizingMask(ui::FlexibleWidth);
    m_barItem = {};
    // The title is the proxy host for a proxy challenge; otherwise it is the host of the request's
    // address, or empty if the address does not parse.
    m_barItem.title = m_type == ProxyAuthentication ? m_request->proxyHost() : [this] {
        auto u = net::Url::parse(m_request->url());
        return u ? u->host() : std::string();
    }();
    m_barItem.leftBarButtonItem = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak] {
        if (auto me = weak.lock())
            me->cancelAuthenticationFromDialog();
    });
    m_barItem.rightBarButtonItem = ui::BarButtonItem::withTitle(
        "Login",
        [weak] {
            if (auto me = weak.lock())
                me->loginWithCredentialsFromDialog();
        },
        ui::BarButtonItemStyle::Done);
    root->addSubview(m_navigationBar);

    m_fields.clear();
    // Fields are built in the order user, password, domain. textFieldInRow and the field accessors
    // rely on these indexes, so the order must not change.
    const int fieldCount = usesNTLM() ? 3 : 2;
    for (int i = 0; i < fieldCount; ++i) {
        auto f = ui::View::create<ui::TextField>();
        f->setPlaceholder(i == 0 ? "User" : i == 1 ? "Password" : "Domain");
        f->secureTextEntry = i == 1;
        f->setFont(gfx::Font::systemFont(17));
        f->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        m_fields.push_back(f);
    }

    m_tableView = ui::TableView::create(
        gfx::Rect(0, ui::NavigationBar::kHeight, b.width(), std::max(0.0, b.height() - ui::NavigationBar::kHeight)),
        ui::TableViewStyle::Grouped);
    m_tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    m_tableView->setTableDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    root->addSubview(m_tableView);
    showTitle();
    m_tableView->reloadData();

    auto host = presentingController();
    if (!host->view()->window()) {
        // No window to show in: nobody could answer, so the request fails now
        // instead of waiting for ever.
        cancelAuthenticationFromDialog();
        return;
    }
    if (!authDialogOnPhone())
        modalPresentationStyle = ui::ModalPresentationStyle::FormSheet;
    host->presentViewController(self, true);
    root->layoutIfNeeded();
    if (auto* user = usernameField())
        user->becomeFirstResponder();
}

void RQAuthenticationDialog::showTitle() {
    if (!m_navigationBar)
        return;
    const bool portrait = !device::Device::isLandscape(ui::Application::shared().statusBarOrientation());
    // The prompt shows only in portrait. Because the bar's height is measured with sizeThatFits
    // after the prompt changes, the table is moved to start where the bar now ends, with its
    // height clamped at 0.
    m_barItem.prompt = !portrait                       ? std::string()
                       : m_type == ProxyAuthentication ? "Login to this secure proxy server."
                                                       : "Login to this secure server.";
    m_navigationBar->setItems({&m_barItem});
    const gfx::Rect b = view()->bounds();
    const double barHeight = m_navigationBar->sizeThatFits({b.width(), 0}).height;
    m_navigationBar->setFrame({0, 0, b.width(), barHeight});
    if (m_tableView)
        m_tableView->setFrame({0, barHeight, b.width(), std::max(0.0, b.height() - barHeight)});
}

// --- the form ---

int64_t RQAuthenticationDialog::numberOfSections(ui::TableView&) {
    // An NTLM challenge adds a second section that holds only the domain field.
    return usesNTLM() ? 2 : 1;
}

int64_t RQAuthenticationDialog::numberOfRows(ui::TableView&, int64_t section) {
    return section == 0 ? 2 : 1;
}

ui::TextField* RQAuthenticationDialog::textFieldInRow(int row, int section) const {
    size_t index = 0;
    // Section 0, rows 0 and 1, map to fields 0 and 1, and section 1, row 0, maps to field 2. Any
    // other position, or an index beyond the fields built, gives no field and an empty cell.
    if (section == 0 && (row == 0 || row == 1))
        index = static_cast<size_t>(row);
    else if (section == 1 && row == 0)
        index = 2;
    else
        return nullptr;
    return index < m_fields.size() ? m_fields[index].get() : nullptr;
}

std::shared_ptr<ui::TableViewCell> RQAuthenticationDialog::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    // Cells are created fresh on each call, and the field is moved into the new cell, leaving
    // whatever cell held it before.
    auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, std::string());
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    ui::TextField* field = textFieldInRow(static_cast<int>(ip.row), static_cast<int>(ip.section));
    if (!field)
        return cell;
    // The cell takes its row's size first, so the field's inset holds as it resizes.
    ui::View::performWithoutAnimation([&] {
        cell->setFrame(table.rectForRow(ip));
        cell->layoutIfNeeded();
        field->removeFromSuperview();
        field->setFrame(cell->contentView().bounds().inset({10, 10, 10, 10}));
    });
    cell->contentView().addSubview(field->sharedFromThis());
    return cell;
}

std::string RQAuthenticationDialog::titleForHeader(ui::TableView&, int64_t section) {
    if (section != 0)
        return {};
    // A proxy's login is headed by the proxy's realm: the server's (if any)
    // would name an account the proxy does not know.
    return m_type == ProxyAuthentication ? m_request->proxyAuthenticationRealm() : m_request->authenticationRealm();
}

double RQAuthenticationDialog::heightForHeader(ui::TableView&, int64_t section) {
    if (section != 0)
        return 0;
    // Only the first section has a header: 30 points on a phone and 54 elsewhere.
    return authDialogOnPhone() ? 30 : 54;
}

std::string RQAuthenticationDialog::titleForFooter(ui::TableView& table, int64_t section) {
    // The footer sits under the last section only, which is section 0 without NTLM and section 1
    // with it.
    if (section != numberOfSections(table) - 1)
        return {};
    bool clear = false;
    if (m_type == ProxyAuthentication) {
        // The proxy is spoken to in plain HTTP whatever the address's scheme
        // (an https address only tunnels through it), so a Basic answer to it
        // always travels in the clear.
        clear = m_request->proxyAuthenticationScheme() == net::kAuthenticationSchemeBasic;
    } else {
        // A server challenge is in the clear only for Basic over a non-https address, and an
        // address that does not parse counts as non-https. Digest or NTLM is always reported as
        // sent securely.
        auto u = net::Url::parse(m_request->url());
        clear = m_request->authenticationScheme() == net::kAuthenticationSchemeBasic && (!u || u->scheme() != "https");
    }
    return clear ? "Password will be sent in the clear." : "Password will be sent securely.";
}

double RQAuthenticationDialog::heightForFooter(ui::TableView& table, int64_t section) {
    // Only the last section's footer gets height, matching titleForFooter.
    return section == numberOfSections(table) - 1 ? 30 : 0;
}

// --- keyboard and rotation ---

void RQAuthenticationDialog::keyboardWillShow(const core::Notification& notification) {
    if (!authDialogOnPhone() || !m_tableView)
        return;
    // The keyboard's end height becomes the table's bottom inset, so the fields can scroll above
    // it. A missing height gives 0 and removes the inset.
    const double height = notification.payload["frameEnd"]["height"].asDouble().value_or(0);
    m_tableView->setContentInset({0, 0, height, 0});
}

void RQAuthenticationDialog::orientationChanged(const core::Notification&) {
    if (!authDialogOnPhone() || !isViewLoaded())
        return;
    // The title and bar height are redone first; then the dialog's own view is placed over the
    // interface again, animated over kRotationDuration seconds.
    showTitle();
    auto v = view();
    ui::View::animate(kRotationDuration, [v] { placeOverInterface(*v); });
}

// --- answers ---

void RQAuthenticationDialog::loginWithCredentialsFromDialog() {
    // A second tap while the dialog leaves must not answer the requests again.
    if (m_answered)
        return;
    m_answered = true;
    // keep holds the dialog through the loop and dismiss(), because viewDidDisappear resets
    // g_current, which may be the last owner.
    auto keep = std::static_pointer_cast<RQAuthenticationDialog>(shared_from_this());
    auto* user = usernameField();
    auto* password = passwordField();
    auto* domain = domainField();
    // A field that does not exist gives an empty string. The domain is set only for NTLM, since
    // only then does a third field exist.
    const std::string u = user ? user->text() : std::string();
    const std::string p = password ? password->text() : std::string();
    const std::string d = domain ? domain->text() : std::string();
    const bool ntlm = usesNTLM();
    for (auto& r : requestsRequiringTheseCredentials()) {
        if (m_type == ProxyAuthentication) {
            r->setProxyUsername(u);
            r->setProxyPassword(p);
            if (ntlm)
                r->setProxyDomain(d);
        } else {
            r->setUsername(u);
            r->setPassword(p);
            if (ntlm)
                r->setDomain(d);
        }
        // Each request is retried, then removed from the queue so that presentNextDialog does not
        // open a dialog for it later. Removing the dialog's own request does nothing when it was
        // never queued.
        r->retryUsingSuppliedCredentials();
        g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), r), g_waiting.end());
    }
    dismiss();
}

void RQAuthenticationDialog::cancelAuthenticationFromDialog() {
    if (m_answered)
        return;
    m_answered = true;
    auto keep = std::static_pointer_cast<RQAuthenticationDialog>(shared_from_this());
    // Cancels the same set of requests that Login would have answered, the dialog's own request
    // last.
    for (auto& r : requestsRequiringTheseCredentials()) {
        r->cancelAuthentication();
        g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), r), g_waiting.end());
    }
    dismiss();
}

// --- closing and the queue ---

void RQAuthenticationDialog::dismiss() {
    // keep holds the dialog while the dismissal or viewDidDisappear resets g_current.
    auto keep = std::static_pointer_cast<RQAuthenticationDialog>(shared_from_this());
    for (auto& f : m_fields)
        f->resignFirstResponder();
    // A presented dialog goes through dismissViewController and reaches viewDidDisappear as it
    // disappears. One that was never presented calls viewDidDisappear itself, so the queue still
    // moves on.
    if (presentingViewController()) {
        presentingViewController()->dismissViewController(true);
        return;
    }
    // Never shown (no window): it is gone as soon as it is closed.
    viewDidDisappear(false);
}

void RQAuthenticationDialog::viewDidDisappear(bool animated) {
    RQAutorotatingViewController::viewDidDisappear(animated);
    // Only the current dialog advances the queue, so a second disappearance, or one from a dialog
    // already replaced, changes nothing.
    if (g_current.get() != this)
        return;
    g_current.reset();
    // The next waiting request gets its dialog on the next turn of the main loop.
    core::RunLoop::main().post([] { presentNextDialog(); });
}

void RQAuthenticationDialog::presentNextDialog() {
    // Does nothing while a dialog is up or the queue is empty. Otherwise the oldest request is
    // taken off the queue before it is presented, so it is never both current and waiting.
    if (g_current || g_waiting.empty())
        return;
    auto next = g_waiting.front();
    g_waiting.erase(g_waiting.begin());
    presentAuthenticationDialogForRequest(next);
}

} // namespace pw
