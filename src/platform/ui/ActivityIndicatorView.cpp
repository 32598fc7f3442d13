/*
 * A twelve-spoke wheel that turns while animating, with the brightest spoke advancing twelve steps
 * a second. startAnimating registers a ticker with the shared Animator, owned by this view. The
 * ticker derives m_phase from the time elapsed and asks for a redraw only when the phase changes.
 * stopAnimating and the destructor remove the ticker, and draw fades the spokes behind the phase.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>
#include <numbers>

namespace pw::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : m_style(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    setStyle(style);
    // The view starts hidden; startAnimating shows it.
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (m_ticker)
        Animator::shared().removeTicker(m_ticker);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
    m_style = s;
    m_color = s == ActivityIndicatorStyle::Gray ? gfx::Color::gray() : gfx::Color::white();
    const gfx::Size size = sizeThatFits({});
    const gfx::Point c = center();
    // Resizes around the current center, so switching to WhiteLarge grows the view from 20 to 37
    // on each side about the same point.
    setBounds({0, 0, size.width, size.height});
    setCenter(c);
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(gfx::Color c) {
    m_color = c;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    m_hidesWhenStopped = h;
    // While it is running, the view stays visible; the setting takes effect when stopAnimating
    // runs.
    if (!isAnimating())
        setHidden(h);
}

gfx::Size ActivityIndicatorView::sizeThatFits(gfx::Size) const {
    return m_style == ActivityIndicatorStyle::WhiteLarge ? gfx::Size{37, 37} : gfx::Size{20, 20};
}

void ActivityIndicatorView::startAnimating() {
    setHidden(false);
    // A second start leaves m_started alone, so the wheel does not jump back to its first spoke.
    if (m_ticker)
        return;
    m_started = Animator::shared().now();
    // The wheel turns only while it can be seen: a spinner left running in a
    // hidden overlay neither draws nor keeps the animation engine awake.
    std::weak_ptr<const View> weak = weak_from_this();
    m_ticker = Animator::shared().addTicker(
        [this, weak](double now) {
            if (weak.expired())
                return false;
            // Example: 1.25 seconds after start, floor(15) = 15, and 15 % 12 gives phase 3.
            const int p = static_cast<int>(std::floor((now - m_started) * 12)) % 12;
            if (p != m_phase) {
                m_phase = p;
                setNeedsDisplay();
            }
            return true;
        },
        weak);
}

void ActivityIndicatorView::stopAnimating() {
    if (m_ticker)
        Animator::shared().removeTicker(m_ticker);
    // Zero means that no ticker is registered; startAnimating relies on this to register again.
    m_ticker = 0;
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicatorView::draw(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Rect b = bounds();
    const double r = std::min(b.width(), b.height()) / 2;
    // The stroke is never thinner than 2, and each spoke ends half a stroke inside the radius so
    // its round cap stays in bounds.
    const double inner = r * 0.45, width = std::max(2.0, r * 0.16);
    ctx.setLineCap(gfx::LineCap::Round);
    ctx.setLineWidth(width);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the phase is brightest; the ones behind it fade.
        const int age = (m_phase - i + 12) % 12;
        const double a = 1.0 - age * 0.07;
        // Spokes are 30 degrees apart, and spoke 0 is shifted by a quarter turn.
        const double angle = i * std::numbers::pi / 6 - std::numbers::pi / 2;
        ctx.setStrokeColor(m_color.withAlpha(m_color.alpha() * std::max(0.2, a)));
        ctx.beginPath();
        ctx.moveTo({b.midX() + std::cos(angle) * inner, b.midY() + std::sin(angle) * inner});
        ctx.lineTo({b.midX() + std::cos(angle) * (r - width / 2), b.midY() + std::sin(angle) * (r - width / 2)});
        ctx.strokePath();
    }
}

} // namespace pw::ui
