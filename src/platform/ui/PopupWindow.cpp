/*
 * A full-screen, see-through window with a dimming layer over the screen below and a container
 * turned to the interface orientation. The container is built on creation and rebuilt on every
 * orientation change, with or without animation.
 */
#include "platform/ui/PopupWindow.h"

#include "platform/ui/Application.h"

#include <numbers>

namespace pw::ui {

std::shared_ptr<PopupWindow> PopupWindow::create(double level) {
    auto w = View::create<PopupWindow>();
    w->setWindowLevel(level);
    return w;
}

// Covers the whole screen, status bar included, so the dimming reaches every edge.
PopupWindow::PopupWindow() : Window(Application::shared().screenBounds()) {
    setOpaque(false);
}

void PopupWindow::didCreate() {
    Window::didCreate();
    m_dim = View::create(bounds());
    m_dim->setBackgroundColor(gfx::Color(0, 0, 0, 0.4));
    addSubview(m_dim);
    m_container = View::create();
    m_container->setOpaque(false);
    // Placed before it joins the window, so it never shows unrotated.
    placeContainer(Application::shared().statusBarOrientation());
    addSubview(m_container);
}

void PopupWindow::placeContainer(device::Orientation o) {
    const gfx::Rect app = Application::shared().applicationFrame();
    const bool landscape = device::Device::isLandscape(o);
    double angle = 0;
    // Portrait keeps angle 0; every other orientation turns the container by a half or quarter
    // turn.
    if (o == device::Orientation::PortraitUpsideDown)
        angle = std::numbers::pi;
    else if (o == device::Orientation::LandscapeLeft)
        angle = std::numbers::pi / 2;
    else if (o == device::Orientation::LandscapeRight)
        angle = -std::numbers::pi / 2;
    m_container->setTransform(gfx::AffineTransform::rotation(angle));
    // In landscape the sides swap: an application frame 320 wide and 460 tall gives bounds 460 by
    // 320, which the quarter turn lays back over the frame.
    m_container->setBounds({0, 0, landscape ? app.height() : app.width(), landscape ? app.width() : app.height()});
    m_container->setCenter(app.center());
}

void PopupWindow::applyInterfaceOrientation(device::Orientation o, bool animated) {
    // No container exists before didCreate, so an orientation change that early does nothing.
    if (!m_container)
        return;
    if (animated)
        View::animate(0.3, [&] { placeContainer(o); });
    else
        View::performWithoutAnimation([&] { placeContainer(o); });
}

void PopupWindow::setDimAlpha(double a) {
    m_dim->setBackgroundColor(gfx::Color(0, 0, 0, a));
}

void PopupWindow::show() {
    makeKeyAndVisible();
}

void PopupWindow::beginClosing() {
    setUserInteractionEnabled(false);
}

void PopupWindow::close() {
    resignVisible();
}

} // namespace pw::ui
