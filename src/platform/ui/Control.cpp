/*
 * Keeps a list of actions, each with an event mask, and turns the first touch of each touch set
 * into control events. A press highlights the control and sends TouchDown. A move sends DragInside
 * or DragOutside, plus DragEnter or DragExit when the touch crosses the slop boundary. A lift
 * sends UpInside or UpOutside, and a cancel sends Cancel. The state setters do nothing unless the
 * value differs, then call stateDidChange, so a subclass repaints once per real change. The
 * tracking hooks run before the events are sent.
 */
#include "platform/ui/Control.h"

namespace pw::ui {

uint64_t Control::addTarget(Action action, unsigned events) {
    // The counter starts at 1 and only grows, so a removed handle is never reissued.
    const uint64_t h = m_nextHandle++;
    m_targets.push_back({h, std::move(action), events});
    return h;
}

void Control::removeTarget(uint64_t handle) {
    std::erase_if(m_targets, [handle](const Target& t) { return t.handle == handle; });
}

void Control::sendActionsForControlEvents(unsigned events) {
    auto self = shared_from_this(); // an action may drop the last other reference
    // Iterating a copy lets an action add or remove targets, even its own, without breaking the
    // loop. A target removed during this send is still called this round.
    auto targets = m_targets;
    for (auto& t : targets)
        if ((t.events & events) && t.action)
            t.action(*this);
}

void Control::setEnabled(bool e) {
    if (e == m_enabled)
        return;
    m_enabled = e;
    // Disabling also drops the highlight, so a disabled control never shows as pressed.
    if (!e)
        m_highlighted = false;
    stateDidChange();
}

void Control::setSelected(bool s) {
    if (s == m_selected)
        return;
    m_selected = s;
    stateDidChange();
}

void Control::setHighlighted(bool h) {
    if (h == m_highlighted)
        return;
    m_highlighted = h;
    stateDidChange();
}

unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (m_highlighted)
        s |= ControlStateHighlighted;
    if (!m_enabled)
        s |= ControlStateDisabled;
    if (m_selected)
        s |= ControlStateSelected;
    return s;
}

View* Control::hitTest(gfx::Point p) {
    // For points inside a disabled control this answers null, so neither the control nor its
    // subviews are picked.
    if (!m_enabled && pointInside(p))
        return nullptr;
    return View::hitTest(p);
}

bool Control::inside(const Touch& t) const {
    // With kTouchSlop 25, a 100x40 control counts touches from -25,-25 to 125,65 in its own
    // coordinates as inside.
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(t.locationInView(this));
}

void Control::touchesBegan(const TouchSet& touches) {
    if (touches.empty() || !m_enabled)
        return;
    const Touch& t = *touches.front();
    m_touchInside = true;
    // Inside is set before TouchDown goes out, so actions see the touch as inside. A tap count of
    // 2 or more adds TouchDownRepeat.
    m_tracking = beginTrackingWithTouch(t);
    setHighlighted(true);
    unsigned ev = ControlEventTouchDown;
    if (t.tapCount > 1)
        ev |= ControlEventTouchDownRepeat;
    sendActionsForControlEvents(ev);
}

void Control::touchesMoved(const TouchSet& touches) {
    if (touches.empty() || !m_enabled)
        return;
    const Touch& t = *touches.front();
    const bool was = m_touchInside;
    m_touchInside = inside(t);
    setHighlighted(m_touchInside);
    // Once a subclass returns false it gets no more continue calls for this touch, but the drag
    // events are still sent.
    if (m_tracking)
        m_tracking = continueTrackingWithTouch(t);
    unsigned ev = m_touchInside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    if (was != m_touchInside)
        ev |= m_touchInside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    sendActionsForControlEvents(ev);
}

void Control::touchesEnded(const TouchSet& touches) {
    if (touches.empty() || !m_enabled)
        return;
    const Touch& t = *touches.front();
    m_touchInside = inside(t);
    m_tracking = false;
    endTrackingWithTouch(&t);
    setHighlighted(false);
    sendActionsForControlEvents(m_touchInside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
    // This is reset only after sending, so up actions can still read isTouchInside.
    m_touchInside = false;
}

void Control::touchesCancelled(const TouchSet&) {
    // Unlike the other touch methods this doesn't check enabled. It acts whenever tracking or a
    // highlight is pending, and passes null to the end hook to mark a cancel.
    if (!m_tracking && !m_highlighted)
        return;
    m_tracking = false;
    endTrackingWithTouch(nullptr);
    setHighlighted(false);
    m_touchInside = false;
    sendActionsForControlEvents(ControlEventTouchCancel);
}

} // namespace pw::ui
