#pragma once
#include "platform/core/ObserverToken.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

namespace pw {

namespace core {
struct Notification;
}
namespace ui {
class Button;
class Label;
class PopupWindow;
class TextField;
} // namespace ui

class RQHTTPRequest;

// The engine's credentials screen: asks for a user name, a password and, for
// NTLM, a domain, when a server or a proxy wants credentials the engine cannot
// find. One dialog shows at a time; other requests wait, and one answer serves
// every waiting request for the same place and realm.
class RQAuthenticationDialog : public ui::View {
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
    std::string titleText() const;
    std::string promptText(bool portrait = true) const;
    int numberOfSections() const;
    std::string headerTitle() const;
    std::string footerText() const;
    ui::TextField* usernameField() const { return m_fields.size() > 0 ? m_fields[0].get() : nullptr; }
    ui::TextField* passwordField() const { return m_fields.size() > 1 ? m_fields[1].get() : nullptr; }
    ui::TextField* domainField() const { return m_fields.size() > 2 ? m_fields[2].get() : nullptr; }
    // The form's fields by place: row 0 and 1 of section 0 (user, password),
    // row 0 of section 1 (domain, NTLM only); nullptr elsewhere.
    ui::TextField* textFieldInRow(int row, int section) const;
    // The prompt as the interface stands: shown upright, none in landscape.
    void showTitle();
    std::string shownPrompt() const;
    // The window the dialog is shown in, made on first use.
    std::shared_ptr<ui::PopupWindow> presentingController();
    // Phone only: the form stays clear of the keyboard, and turns with the interface.
    void keyboardWillShow(const core::Notification& notification);
    void orientationChanged(const core::Notification& notification);
    double keyboardInset() const { return m_keyboardInset; }

    void loginWithCredentialsFromDialog();
    void cancelAuthenticationFromDialog();
    std::vector<std::shared_ptr<RQHTTPRequest>> requestsRequiringTheseCredentials() const;

protected:
    RQAuthenticationDialog(std::shared_ptr<RQHTTPRequest> request);
    friend class ui::View;

private:
    bool usesNTLM() const;
    void observeNotifications();
    void placeInWindow();
    void show();
    void dismiss();
    static void presentNextDialog();

    std::shared_ptr<RQHTTPRequest> m_request;
    Type m_type = ServerAuthentication;
    std::shared_ptr<ui::PopupWindow> m_window;
    std::vector<std::shared_ptr<ui::TextField>> m_fields;
    std::vector<std::shared_ptr<ui::Label>> m_labels;
    std::vector<std::shared_ptr<ui::Button>> m_buttons;
    std::shared_ptr<ui::Label> m_promptLabel;
    core::ObserverToken m_keyboardObserver;
    core::ObserverToken m_orientationObserver;
    double m_keyboardInset = 0;
};

} // namespace pw
