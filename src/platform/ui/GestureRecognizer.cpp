/*
 * Tracks the touches a recognizer holds, runs its state machine and lets one recognizer wait for
 * another to fail. Subclasses call setState. setState applies the shouldBegin hook and the
 * required recognizer, tells the window when recognition starts, runs the actions, notifies
 * dependents of a final outcome, and resets to Possible once the state is final and no touches
 * remain. A recognizer that recognizes while its required one is still possible is held pending
 * until requiredDidFinish passes on that one's result.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/core/Clock.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace pw::ui {

void GestureRecognizer::setEnabled(bool e) {
    m_enabled = e;
    // Cancelling first lets actions see Cancelled for a gesture in progress. Reset then clears the
    // touches. Enabling again resets nothing.
    if (!e && (m_state == GestureState::Began || m_state == GestureState::Changed))
        setState(GestureState::Cancelled);
    if (!e)
        reset();
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this)
        return;
    // Only one requirement is kept, and a second call replaces the first. Both links are weak, so
    // neither recognizer keeps the other alive.
    m_requiredToFail = other;
    other->m_dependents.push_back(weak_from_this());
}

gfx::Point GestureRecognizer::locationInView(const View* view) const {
    gfx::Point p = m_lastLocation;
    // Uses the centroid of the held touches: touches at 0,0 and 10,20 give 5,10. With none held it
    // answers the last centroid recorded, so callers after the lift still get where the fingers
    // ended.
    if (!m_touches.empty()) {
        double x = 0, y = 0;
        for (const Touch* t : m_touches) {
            x += t->windowLocation.x;
            y += t->windowLocation.y;
        }
        p = {x / static_cast<double>(m_touches.size()), y / static_cast<double>(m_touches.size())};
    }
    if (!view)
        return p;
    return view->convertPointFromView(p, nullptr);
}

void GestureRecognizer::touchesBegan(const TouchSet& touches) {
    for (Touch* t : touches)
        if (std::find(m_touches.begin(), m_touches.end(), t) == m_touches.end())
            m_touches.push_back(t);
    if (!m_touches.empty())
        m_lastLocation = locationInView(nullptr);
}

void GestureRecognizer::touchesMoved(const TouchSet&) {
    m_lastLocation = locationInView(nullptr);
}

void GestureRecognizer::touchesEnded(const TouchSet& touches) {
    // The centroid is recorded before the lifted touches are removed, so the location after a lift
    // stays where the fingers left.
    m_lastLocation = locationInView(nullptr);
    for (Touch* t : touches)
        m_touches.erase(std::remove(m_touches.begin(), m_touches.end(), t), m_touches.end());
}

void GestureRecognizer::touchesCancelled(const TouchSet& touches) {
    // The touches go without ending: a kind's own end would recognize a tap
    // or a swipe, or end a drag as if the finger had lifted.
    GestureRecognizer::touchesEnded(touches);
    if (m_state == GestureState::Began || m_state == GestureState::Changed)
        setState(GestureState::Cancelled);
    else if (m_state == GestureState::Possible)
        setState(GestureState::Failed);
}

void GestureRecognizer::reset() {
    m_state = GestureState::Possible;
    m_pending = false;
    m_touches.clear();
}

void GestureRecognizer::fail() {
    if (m_state == GestureState::Possible)
        setState(GestureState::Failed);
}

double GestureRecognizer::now() const {
    return core::Clock::shared().monotonic();
}

void GestureRecognizer::setState(GestureState s) {
    // Keeps this alive while actions, the window or dependents run, since any of them may drop the
    // last reference.
    auto self = shared_from_this();
    // Only a move from Possible to Began or Ended counts as recognizing. Changed, Cancelled and
    // repeated states skip the shouldBegin and requirement checks.
    const bool recognizing =
        (s == GestureState::Began || s == GestureState::Ended) && m_state == GestureState::Possible;
    if (recognizing) {
        if (shouldBegin && !shouldBegin(*this)) {
            s = GestureState::Failed;
        } else if (auto req = m_requiredToFail.lock();
                   req && !req->isFinal() && req->m_state == GestureState::Possible) {
            // Wait for the other one to fail before acting.
            m_pending = true;
            return;
        } else if (req && req->m_state != GestureState::Failed && req->m_state != GestureState::Possible) {
            s = GestureState::Failed;
        }
    }
    m_state = s;
    if (recognizing && s != GestureState::Failed && m_window)
        m_window->gestureDidRecognize(this);
    if (s != GestureState::Failed && s != GestureState::Possible)
        fireActions();
    // Dependents hear Failed as failure and Began or Ended as success. Changed and Cancelled
    // notify no one.
    if (s == GestureState::Failed || s == GestureState::Ended || s == GestureState::Began) {
        for (auto& w : m_dependents)
            if (auto d = w.lock())
                d->requiredDidFinish(s == GestureState::Failed);
    }
    // While touches are still held, a final state stays until reset is called.
    if (isFinal() && m_touches.empty())
        reset();
}

void GestureRecognizer::requiredDidFinish(bool failed) {
    if (!m_pending)
        return;
    m_pending = false;
    if (failed) {
        // Putting the state back to Possible makes setState treat this as recognizing again. The
        // required one is now Failed, so it passes. A pending gesture is delivered as Ended
        // whatever state it first asked for.
        m_state = GestureState::Possible;
        setState(GestureState::Ended);
    } else {
        m_state = GestureState::Possible;
        setState(GestureState::Failed);
    }
}

void GestureRecognizer::fireActions() {
    // A copy, so an action may change the action list while it runs.
    auto actions = m_actions;
    for (auto& a : actions)
        a(*this);
}

} // namespace pw::ui
