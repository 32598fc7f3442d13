#pragma once
#include "network/RQAutorotatingViewController.h"
#include "platform/core/ObserverToken.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <string>
#include <vector>

namespace pw {

namespace core {
struct Notification;
}
namespace ui {
class NavigationBar;
class TextField;
} // namespace ui

class RQHTTPRequest;

// The engine's credentials screen: a navigation bar naming the server or
// proxy with Cancel and Login, over a grouped form asking for a user name, a
// password and, for NTLM, a domain. It is presented modally from an unseen
// host screen when a server or a proxy wants credentials the engine cannot
// find. One dialog shows at a time; other requests wait, and one answer serves
// every waiting request for the same place and realm.
class RQAuthenticationDialog : public RQAutorotatingViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate {
public:
    enum Type { ServerAuthentication = 0, ProxyAuthentication = 1 };

    // Main thread.
    static void presentAuthenticationDialogForRequest(std::shared_ptr<RQHTTPRequest> request);
    static std::shared_ptr<RQAuthenticationDialog> currentDialog();
    static size_t waitingRequestCount();
    // Headless tools can switch the dialog off: requests then fail instead of waiting.
    static void setPresentationEnabled(bool enabled);
    static bool presentationEnabled();

    ~RQAuthenticationDialog() override;

    std::shared_ptr<RQHTTPRequest> request() const { return m_request; }
    Type type() const { return m_type; }
    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ui::NavigationBar>& navigationBar() const { return m_navigationBar; }
    // The bar's one item: the title, the prompt and the two buttons.
    ui::NavigationItem& barItem() { return m_barItem; }
    // The unseen screen the dialog is presented from, made on first use.
    std::shared_ptr<RQAutorotatingViewController> presentingController();
    // Whether the dialog had to switch the device's orientation notices on.
    bool didEnableRotationNotifications() const { return m_didEnableRotationNotifications; }

    // The form's fields by place: row 0 and 1 of section 0 (user, password),
    // row 0 of section 1 (domain, NTLM only); nullptr elsewhere.
    ui::TextField* textFieldInRow(int row, int section) const;
    ui::TextField* usernameField() const { return textFieldInRow(0, 0); }
    ui::TextField* passwordField() const { return textFieldInRow(1, 0); }
    ui::TextField* domainField() const { return textFieldInRow(0, 1); }

    // The prompt over the title as the interface stands: shown upright, none
    // in landscape; the form follows the bar's new height.
    void showTitle();
    // Phone only: the form stays clear of the keyboard, and turns with the interface.
    void keyboardWillShow(const core::Notification& notification);
    void orientationChanged(const core::Notification& notification);

    void loginWithCredentialsFromDialog();
    void cancelAuthenticationFromDialog();
    std::vector<std::shared_ptr<RQHTTPRequest>> requestsRequiringTheseCredentials() const;

    // --- the form ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& ip) override;
    std::string titleForHeader(ui::TableView& table, int64_t section) override;
    std::string titleForFooter(ui::TableView& table, int64_t section) override;
    double heightForHeader(ui::TableView& table, int64_t section) override;
    double heightForFooter(ui::TableView& table, int64_t section) override;
    bool canEditRow(ui::TableView&, const ui::IndexPath&) override { return false; }
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, const ui::IndexPath&) override {
        return ui::TableViewCellEditingStyle::None;
    }

    void viewDidDisappear(bool animated) override;

protected:
    explicit RQAuthenticationDialog(std::shared_ptr<RQHTTPRequest> request);
    friend class ui::ViewController;

private:
    bool usesNTLM() const;
    void show();
    void dismiss();
    static void presentNextDialog();
    // Places a view over the interface area (status bar left out), turned
    // with the status bar.
    static void placeOverInterface(ui::View& view);

    std::shared_ptr<RQHTTPRequest> m_request;
    Type m_type = ServerAuthentication;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::NavigationBar> m_navigationBar;
    ui::NavigationItem m_barItem;
    std::shared_ptr<RQAutorotatingViewController> m_presentingController;
    bool m_didEnableRotationNotifications = false;
    // Login or cancel was chosen; the dialog is on its way out.
    bool m_answered = false;
    // The fields live as long as the dialog, so what was typed stays when a
    // row scrolls out of sight and its cell goes.
    std::vector<std::shared_ptr<ui::TextField>> m_fields;
    core::ObserverToken m_keyboardObserver;
    core::ObserverToken m_orientationObserver;
};

} // namespace pw
