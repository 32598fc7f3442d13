/*
 * Keeps a float value clamped to the range between the two bounds and converts it to and from a
 * thumb position along the track. Touch tracking runs track on the first touch and on each move,
 * turning the finger's x into a fraction of the thumb's travel. A continuous slider sends
 * value-changed on every change; otherwise a flag collects changes and one event goes out when
 * tracking ends. Drawing fills the track, fills it again in the tint clipped to the left of the
 * thumb's centre, then draws the thumb image or a default circle.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

namespace pw::ui {

namespace {
// Side of the square thumb; the thumb travels over the width minus this, so it stays inside the
// bounds at both ends.
constexpr double kThumb = 23;
}

void Slider::setValue(float v, bool) {
    // Taking min and max lets a reversed range still clamp: minimum 1 and maximum 0 clamp into [0,
    // 1].
    const float lo = std::min(minimumValue, maximumValue), hi = std::max(minimumValue, maximumValue);
    v = std::clamp(v, lo, hi);
    // An unchanged value, including one that clamped back to the current value, skips the redraw.
    if (v == m_value)
        return;
    m_value = v;
    setNeedsDisplay();
}

void Slider::setMinimumTrackTintColor(gfx::Color c) {
    m_minTrack = c;
    setNeedsDisplay();
}

void Slider::setThumbImage(gfx::Image image) {
    m_thumb = std::move(image);
    setNeedsDisplay();
}

gfx::Rect Slider::thumbRect() const {
    const gfx::Rect b = bounds();
    const double span = maximumValue - minimumValue;
    // A zero span puts the thumb at the left end instead of dividing by zero. Width 123 and value
    // 0.5 of 0..1 give x = 0.5 * (123 - 23) = 50 from the left.
    const double f = span != 0 ? (m_value - minimumValue) / span : 0;
    const double x = b.x() + f * std::max(0.0, b.width() - kThumb);
    return {x, b.midY() - kThumb / 2, kThumb, kThumb};
}

void Slider::track(const Touch& t) {
    const gfx::Rect b = bounds();
    // At least 1, so bounds narrower than the thumb never divide by zero or a negative width.
    const double usable = std::max(1.0, b.width() - kThumb);
    // Half a thumb is taken off so the value follows the thumb's centre under the finger: width
    // 123 and finger at x 61.5 give (61.5 - 11.5) / 100 = 0.5.
    const double f = std::clamp((t.locationInView(this).x - b.x() - kThumb / 2) / usable, 0.0, 1.0);
    const float old = m_value;
    setValue(static_cast<float>(minimumValue + f * (maximumValue - minimumValue)));
    // Compared with the value read before setValue, which may clamp or find nothing changed.
    if (m_value != old) {
        if (continuous)
            sendActionsForControlEvents(ControlEventValueChanged);
        else
            m_changedWhileTracking = true;
    }
}

bool Slider::beginTrackingWithTouch(const Touch& t) {
    // Cleared so a change from an earlier drag cannot fire when this one ends.
    m_changedWhileTracking = false;
    track(t);
    return true;
}

bool Slider::continueTrackingWithTouch(const Touch& t) {
    track(t);
    return true;
}

void Slider::endTrackingWithTouch(const Touch*) {
    // A non-continuous slider sends one event for the whole drag, and only if the value moved.
    if (!continuous && m_changedWhileTracking)
        sendActionsForControlEvents(ControlEventValueChanged);
    m_changedWhileTracking = false;
}

void Slider::draw(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Rect b = bounds();
    const gfx::Rect thumb = thumbRect();
    const gfx::Rect trackRect(b.x() + 2, b.midY() - 4.5, b.width() - 4, 9);
    ctx.setFillColor(gfx::Color::fromWhite(0.85));
    ctx.beginPath();
    ctx.addRoundedRect(trackRect, 4.5);
    ctx.fillPath();
    ctx.save();
    // The clip ends at the thumb's centre, so the tint covers just the part of the track left of
    // the thumb.
    ctx.clipToRect({trackRect.x(), trackRect.y(), thumb.midX() - trackRect.x(), trackRect.height()});
    // A disabled slider draws its tint at half alpha.
    ctx.setFillColor(isEnabled() ? m_minTrack : m_minTrack.withAlpha(0.5));
    ctx.beginPath();
    ctx.addRoundedRect(trackRect, 4.5);
    ctx.fillPath();
    ctx.restore();
    // A set image is drawn at its own size, centred on the thumb rectangle, in place of the
    // default circle.
    if (!m_thumb.isNull()) {
        const gfx::Size s = m_thumb.size();
        ctx.drawImage(m_thumb, gfx::Rect(thumb.midX() - s.width / 2, thumb.midY() - s.height / 2, s.width, s.height));
        return;
    }
    // The default thumb is inset by half a point so its 1-wide outline lies inside the thumb
    // rectangle.
    ctx.setFillColor(isHighlighted() ? gfx::Color::fromWhite(0.85) : gfx::Color::white());
    ctx.fillEllipse(thumb.insetBy(0.5, 0.5));
    ctx.setStrokeColor(gfx::Color::fromWhite(0.55));
    ctx.setLineWidth(1);
    ctx.strokeEllipse(thumb.insetBy(0.5, 0.5));
}

} // namespace pw::ui
