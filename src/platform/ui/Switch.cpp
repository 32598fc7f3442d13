/*
 * A two-state control drawn as a rounded pill with a round knob at one end and an ON or OFF label
 * in the free area. The state flips only when tracking ends with the finger within kTouchSlop of
 * the bounds, and value-changed follows each flip. setOn redraws only when the state really
 * changes.
 */
#include "platform/ui/Switch.h"

namespace pw::ui {

Switch::Switch() {
    setOpaque(false);
    // The default frame has the same size that sizeThatFits reports.
    setFrame({0, 0, 79, 27});
}

void Switch::setOn(bool on, bool) {
    if (on == m_on)
        return;
    m_on = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(gfx::Color c) {
    m_onTint = c;
    setNeedsDisplay();
}

void Switch::endTrackingWithTouch(const Touch* t) {
    // A null touch, or a lift outside the bounds grown by kTouchSlop on every side, leaves the
    // state as it was and sends nothing.
    if (!t || !bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(t->locationInView(this)))
        return;
    setOn(!m_on, true);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void Switch::draw(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Rect b = bounds().insetBy(0.5, 0.5);
    const double r = b.height() / 2;
    ctx.setFillColor(m_on ? m_onTint : gfx::Color::fromWhite(0.93));
    ctx.beginPath();
    ctx.addRoundedRect(b, r);
    ctx.fillPath();
    ctx.setStrokeColor(gfx::Color::fromWhite(0.6));
    ctx.setLineWidth(1);
    ctx.beginPath();
    ctx.addRoundedRect(b, r);
    ctx.strokePath();
    // The knob is a square as wide as the pill is high, at the right end when on and the left end
    // when off.
    const gfx::Rect knob(m_on ? b.maxX() - b.height() : b.x(), b.y(), b.height(), b.height());
    ctx.setFillColor(isHighlighted() ? gfx::Color::fromWhite(0.85) : gfx::Color::white());
    ctx.fillEllipse(knob);
    ctx.strokeEllipse(knob);
    ctx.setFillColor(m_on ? gfx::Color::white() : gfx::Color::gray());
    const gfx::Font f = gfx::Font::boldSystemFont(13);
    const char* text = m_on ? "ON" : "OFF";
    const gfx::Size s = gfx::TextLayout::measure(text, f);
    // The label is centred in the width beside the knob: to the knob's left when on, to its right
    // when off.
    const double area = b.width() - b.height();
    const double x = m_on ? b.x() + (area - s.width) / 2 : b.x() + b.height() + (area - s.width) / 2;
    ctx.drawText(text, {x, b.midY() - s.height / 2}, f);
}

} // namespace pw::ui
