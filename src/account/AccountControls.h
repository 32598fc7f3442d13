#pragma once
// What the account screens build alike: buttons over a
// stretched bundle picture, the login fields, the "知道了" alert and the
// tablet test.
#include "platform/device/Device.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pw {

// The login and registration screens' own view: it lays their fields and
// buttons out again whenever its size changes (a turn, the navigation bar
// shown or hidden), so they always stand for its bounds as they are.
class LoginStackView : public ui::View {
public:
    void setControls(std::vector<std::weak_ptr<ui::View>> fields, std::vector<std::weak_ptr<ui::View>> buttons);
    void layoutSubviews() override;

protected:
    explicit LoginStackView(const gfx::Rect& frame) : ui::View(frame) {}
    friend class ui::View;

private:
    std::vector<std::weak_ptr<ui::View>> m_fields, m_buttons;
};

class AccountControls {
public:
    AccountControls() = delete;

    static bool isPad();
    // A custom button over `image` stretched by its caps (plain colour when the
    // bundle has no such picture), black title, light grey when disabled.
    static std::shared_ptr<ui::Button> imageButton(const gfx::Rect& frame, const std::string& image, double leftCap,
                                                   double topCap, const std::string& title, double fontSize,
                                                   ui::View& container);
    // The account and password fields of the login and registration screens
    // (y is the field's top; the geometry follows the device).
    static std::shared_ptr<ui::TextField> loginField(ui::View& container, double y, const std::string& placeholder,
                                                     bool secure);
    // Where a field and a button stand in a view that wide: in portrait a
    // field 100 points from each side on a tablet (30 on a phone), a button
    // 120 (60); in a wider view they keep their portrait width, centred.
    static gfx::Rect loginFieldFrame(double viewWidth, double y);
    static gfx::Rect loginButtonFrame(double viewWidth, double y);
    // Lays the fields and then the buttons out top to bottom for the
    // container's bounds as they are now, each centred at its width; when
    // it is too short for them all (a phone turned sideways under its bars)
    // the gaps narrow evenly so that the last button still stands wholly
    // inside it.
    static void stackLoginControls(ui::View& container, const std::vector<ui::View*>& fields,
                                   const std::vector<ui::View*>& buttons);
    // The login and registration screens' tiled background, and `onTap` for a
    // tap on the background itself (fields and buttons keep their taps).
    static void loginBackground(ui::View& view, std::function<void()> onTap);
    static double loginButtonGap();
    // A prompt with no title and one button "知道了".
    static std::shared_ptr<ui::AlertView> showAlert(const std::string& text,
                                                    std::weak_ptr<ui::AlertViewDelegate> delegate = {});
    // Opens an http(s) page in the desktop's browser; anything else is refused.
    static bool openInBrowser(const std::string& url);
};

} // namespace pw
