/*
 * Builds the pieces the account screens share: a tiled background that reports taps on itself,
 * buttons over stretched bundle pictures, and the login text fields. Field and button frames come
 * from centredLoginControl, which keeps a portrait-width control centred at any view width.
 * stackLoginControls places the fields and then the buttons, narrowing only the gaps when the
 * container is too short. LoginStackView holds its controls weakly and reruns that stacking on
 * every layout pass, skipping controls already destroyed. It also shows a one-button alert and
 * opens only http and https addresses.
 */
#include "account/AccountControls.h"

#include "platform/ui/Application.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

namespace pw {

// The tablet test picks the margins in loginFieldFrame and loginButtonFrame and the gap in
// loginButtonGap.
bool AccountControls::isPad() {
    return device::Device::current().idiom() == device::Idiom::Pad;
}

void AccountControls::loginBackground(ui::View& view, std::function<void()> onTap) {
    // When the bundle has no such picture, a plain grey fills the background instead.
    if (auto bg = ui::BundleImage::named("iPhone_table_bg.png"))
        view.setBackgroundColor(gfx::Color::patternImage(bg));
    else
        view.setBackgroundColor(gfx::Color::fromRGB255(228, 230, 234));
    auto tapRecognizer = ui::TapGestureRecognizer::create([onTap = std::move(onTap)](ui::GestureRecognizer&) { onTap(); });
    ui::View* own = &view;
    // Only touches whose view is this view itself reach the recognizer, so taps on fields and
    // buttons never fire onTap; a touch whose view has gone locks to null and never matches.
    tapRecognizer->shouldReceiveTouch = [own](ui::GestureRecognizer&, const ui::Touch& t) {
        return t.view.lock().get() == own;
    };
    // A recognised tap leaves the touches with the view, not cancelled.
    tapRecognizer->cancelsTouchesInView = false;
    view.addGestureRecognizer(tapRecognizer);
}

std::shared_ptr<ui::Button> AccountControls::imageButton(const gfx::Rect& frame, const std::string& image,
                                                         double leftCap, double topCap, const std::string& title,
                                                         double fontSize, ui::View& container) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setFrame(frame);
    const gfx::Image picture = ui::BundleImage::named(image);
    // A missing picture gives a plain grey background; the caps are then unused.
    if (picture.isNull())
        button->setBackgroundColor(gfx::Color::fromRGB255(226, 226, 226));
    else
        button->setBackgroundImage(picture.stretchable(leftCap, topCap));
    // An empty title leaves the button's title untouched.
    if (!title.empty())
        button->setTitle(title);
    button->titleLabel().setFont(gfx::Font::systemFont(fontSize));
    button->setTitleColor(gfx::Color::black());
    button->setTitleColor(gfx::Color::lightGray(), ui::ControlStateDisabled);
    container.addSubview(button);
    return button;
}

std::shared_ptr<ui::TextField> AccountControls::loginField(ui::View& container, double y,
                                                           const std::string& placeholder, bool secure) {
    // The frame follows the container's width at this moment; later width changes rely on the
    // autoresizing mask or on stackLoginControls.
    auto field = ui::View::create<ui::TextField>(loginFieldFrame(container.bounds().width(), y));
    field->setPlaceholder(placeholder);
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
    field->clearsOnBeginEditing = false;
    field->setTextAlignment(gfx::TextAlignment::Left);
    field->secureTextEntry = secure;
    // A secure field gets the default keyboard, and the plain field gets the e-mail keyboard.
    field->keyboardType = secure ? ui::KeyboardType::Default : ui::KeyboardType::EmailAddress;
    field->returnKeyType = ui::ReturnKeyType::Done;
    field->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    container.addSubview(field);
    return field;
}

namespace {

// A control as wide as a portrait view less its side margins, centred in the
// view: in portrait it stands `margin` from each side; a wider view (the
// screen turned) stretches its margins and keeps its width.
gfx::Rect centredLoginControl(double viewWidth, double y, double height, double margin) {
    const device::ScreenMetrics screen = device::Device::current().screen();
    // The portrait width is the smallest of the view width and both screen sides. On a 320×480
    // phone turned sideways, a 480-wide view gives 320; with the phone field margin of 30 the
    // width is 260 and x is (480−260)/2 = 110.
    const double portrait = std::min({viewWidth, screen.width, screen.height});
    // The width is clamped at zero when the margins exceed the portrait width.
    const double width = std::max(0.0, portrait - 2 * margin);
    return {(viewWidth - width) / 2, y, width, height};
}

} // namespace

gfx::Rect AccountControls::loginFieldFrame(double viewWidth, double y) {
    return centredLoginControl(viewWidth, y, 31, isPad() ? 100 : 30);
}

gfx::Rect AccountControls::loginButtonFrame(double viewWidth, double y) {
    return centredLoginControl(viewWidth, y, 38, isPad() ? 120 : 60);
}

void AccountControls::stackLoginControls(ui::View& container, const std::vector<ui::View*>& fields,
                                         const std::vector<ui::View*>& buttons) {
    // These heights must match the 31 and 38 used by loginFieldFrame and loginButtonFrame.
    constexpr double kTop = 20, kFieldHeight = 31, kFieldGap = 20, kButtonHeight = 38;
    const double width = container.bounds().width();
    const double height = container.bounds().height();
    const double buttonGap = loginButtonGap();
    // The gaps as built, and one more button gap under the last button.
    const double gaps = kTop + kFieldGap * (fields.empty() ? 0 : double(fields.size() - 1)) +
                        buttonGap * double(buttons.size() + 1);
    const double controls = kFieldHeight * double(fields.size()) + kButtonHeight * double(buttons.size());
    double scale = 1;
    // Only the gaps shrink; the control heights stay. With two fields and two phone buttons, gaps
    // = 20+20+15·3 = 85 and controls = 62+76 = 138; at a height of 200, scale = 62/85 ≈ 0.73. A
    // zero height skips scaling. Controls taller than the view give scale 0, leaving no gaps.
    if (height > 0 && controls + gaps > height)
        scale = std::max(0.0, (height - controls) / gaps);
    double y = kTop * scale;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            y += kFieldGap * scale;
        fields[i]->setFrame(loginFieldFrame(width, y));
        // Heights are added unscaled, because only the gaps give way.
        y += kFieldHeight;
    }
    for (ui::View* button : buttons) {
        y += buttonGap * scale;
        button->setFrame(loginButtonFrame(width, y));
        y += kButtonHeight;
    }
}

void LoginStackView::setControls(std::vector<std::weak_ptr<ui::View>> fields,
                                 std::vector<std::weak_ptr<ui::View>> buttons) {
    m_fields = std::move(fields);
    m_buttons = std::move(buttons);
    // The layout runs at once, so the controls stand right even before the next size change.
    layoutSubviews();
}

void LoginStackView::layoutSubviews() {
    std::vector<ui::View*> fields, buttons;
    // Expired controls are dropped; if none remain, nothing is laid out.
    for (const auto& f : m_fields)
        if (auto v = f.lock())
            fields.push_back(v.get());
    for (const auto& b : m_buttons)
        if (auto v = b.lock())
            buttons.push_back(v.get());
    if (!fields.empty() || !buttons.empty())
        AccountControls::stackLoginControls(*this, fields, buttons);
}

double AccountControls::loginButtonGap() {
    return isPad() ? 20 : 15;
}

std::shared_ptr<ui::AlertView> AccountControls::showAlert(const std::string& text,
                                                          std::weak_ptr<ui::AlertViewDelegate> delegate) {
    auto alert = ui::AlertView::create("", text, std::move(delegate), "知道了");
    alert->show();
    return alert;
}

bool AccountControls::openInBrowser(const std::string& url) {
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return false;
    // The result is whatever the application's openURL reports.
    return ui::Application::shared().openURL(url);
}

} // namespace pw
