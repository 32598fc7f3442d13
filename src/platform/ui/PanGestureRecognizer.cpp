/*
 * Follows a drag in window coordinates against a movable origin and turns it into translation and
 * velocity in any view's space. The touch handlers move the recognizer from Possible to Began once
 * the touch has travelled the hysteresis distance. Later moves report Changed, and the last lift
 * ends the gesture or fails it. Timed samples, trimmed to the last tenth of a second, feed the
 * velocity.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include "platform/ui/View.h"

#include <cmath>

namespace pw::ui {

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::create(Action action) {
    auto g = std::shared_ptr<PanGestureRecognizer>(new PanGestureRecognizer());
    if (action)
        g->addTarget(std::move(action));
    return g;
}

namespace {
// Window-space vector into a view's space (rotation and scale only).
gfx::Point vectorInView(gfx::Point v, const View* view) {
    if (!view)
        return v;
    // Converting both ends and subtracting drops the view's offset, so only rotation and scale act
    // on the vector.
    const gfx::Point a = view->convertPointFromView({0, 0}, nullptr);
    const gfx::Point b = view->convertPointFromView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}
} // namespace

gfx::Point PanGestureRecognizer::translationInView(const View* view) const {
    const gfx::Point p = locationInView(nullptr);
    // Zero where the drag started, or wherever setTranslation last placed the origin.
    return vectorInView({p.x - m_origin.x, p.y - m_origin.y}, view);
}

void PanGestureRecognizer::setTranslation(gfx::Point t, const View* view) {
    const gfx::Point p = locationInView(nullptr);
    // t is in the view's space; bring it back to the window's.
    gfx::Point w = t;
    if (view) {
        const gfx::Point a = view->convertPointToView({0, 0}, nullptr);
        const gfx::Point b = view->convertPointToView(t, nullptr);
        w = {b.x - a.x, b.y - a.y};
    }
    // Moves the origin so that the present location reads as t: at (100, 50), t = (10, 0) puts the
    // origin at (90, 50).
    m_origin = {p.x - w.x, p.y - w.y};
}

gfx::Point PanGestureRecognizer::velocityInView(const View* view) const {
    if (m_samples.size() < 2)
        return {0, 0};
    const Sample& a = m_samples.front();
    const Sample& b = m_samples.back();
    // The oldest kept sample to the newest; equal times would divide by zero, so they give no
    // speed.
    const double dt = b.t - a.t;
    if (dt <= 0)
        return {0, 0};
    return vectorInView({(b.p.x - a.p.x) / dt, (b.p.y - a.p.y) / dt}, view);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches) {
    const bool first = m_touches.empty();
    GestureRecognizer::touchesBegan(touches);
    // Only the first finger of a gesture still possible resets the origin; a second finger joining
    // keeps it.
    if (first && state() == GestureState::Possible) {
        m_origin = locationInView(nullptr);
        m_samples.clear();
    }
    m_samples.push_back({now(), locationInView(nullptr)});
    // Too many fingers fail the gesture only before it begins; once under way it carries on.
    if (static_cast<int>(m_touches.size()) > maximumNumberOfTouches && state() == GestureState::Possible)
        fail();
}

void PanGestureRecognizer::addSample(double t, gfx::Point p) {
    m_samples.push_back({t, p});
    // Two samples are always kept, so a pause longer than a tenth of a second still leaves a pair
    // to measure.
    while (m_samples.size() > 2 && t - m_samples.front().t > 0.1)
        m_samples.pop_front();
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches) {
    GestureRecognizer::touchesMoved(touches);
    const double t = now();
    const gfx::Point p = locationInView(nullptr);
    addSample(t, p);
    if (state() == GestureState::Possible) {
        if (static_cast<int>(m_touches.size()) < minimumNumberOfTouches)
            return;
        // Straight-line distance: a move of (6, 8) is exactly 10 and begins the gesture.
        if (std::hypot(p.x - m_origin.x, p.y - m_origin.y) >= kHysteresis)
            setState(GestureState::Began);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches) {
    GestureRecognizer::touchesEnded(touches);
    // Nothing ends while any finger is still down.
    if (!m_touches.empty())
        return;
    // The lift is the speed's last sample: a finger that rested before it
    // lifts has no speed left, whatever its moves before the rest.
    addSample(now(), locationInView(nullptr));
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else if (state() == GestureState::Possible)
        fail();
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    m_samples.clear();
}

} // namespace pw::ui
