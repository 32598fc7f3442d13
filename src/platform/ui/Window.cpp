/*
 * Holds the root controller's view, turns it to the interface orientation, and routes touches to
 * gesture recognizers and the hit view. On Began a touch is hit-tested, collects the enabled
 * recognizers of the hit view and its superviews, and is stored as an ActiveTouch by id. Later
 * phases update it, feed its recognizers and then its view, and drop it on Ended or Cancelled.
 * When a recognizer fires, gestureDidRecognize fails its rivals and may cancel the touch for the
 * view, after which deliverToView sends that touch nothing more. Redraw requests go to the
 * application only while the window is visible.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace pw::ui {

Window::Window() {
    m_layer->setHost(this);
    // A window is its own window, so window() on it or on any view inside finds it.
    m_window = this;
}

Window::Window(const gfx::Rect& frame) : Window() {
    setFrame(frame);
}

// Registration needs shared_from_this, which cannot be used inside a constructor, so it runs once
// the window is owned.
void Window::didCreate() {
    Application::shared().registerWindow(std::static_pointer_cast<Window>(shared_from_this()));
}

Window::~Window() {
    // Drops the first responder if it is a view in this window.
    if (auto* fr = dynamic_cast<View*>(Application::shared().firstResponder()); fr && fr->window() == this)
        Application::shared().makeFirstResponder(nullptr);
    m_layer->setHost(nullptr);
    Application::shared().windowGone(this);
}

void Window::setWindowLevel(double level) {
    m_level = level;
    layerTreeNeedsRedraw(frame());
}

void Window::makeKeyAndVisible() {
    m_visible = true;
    makeKeyWindow();
    layerTreeNeedsRedraw(frame());
    Animator::shared().visibilityMayHaveChanged();
}

void Window::makeVisible() {
    m_visible = true;
    layerTreeNeedsRedraw(frame());
    Animator::shared().visibilityMayHaveChanged();
}

void Window::makeKeyWindow() {
    Application::shared().setKeyWindow(this);
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow() == this;
}

// The redraw is asked for while still visible, since layerTreeNeedsRedraw forwards only then;
// touches are cancelled so views hear Cancelled before the window hides.
void Window::resignVisible() {
    if (!m_visible)
        return;
    layerTreeNeedsRedraw(frame());
    cancelAllTouches();
    m_visible = false;
    Application::shared().windowHidden(this);
}

// The same controller is ignored. The new root's view is loaded and viewWillAppear sent before it
// enters the window, and viewDidAppear only after it has been turned and sized.
void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    if (vc == m_root)
        return;
    if (m_root) {
        m_root->view()->removeFromSuperview();
        m_root->m_window = nullptr;
    }
    m_root = std::move(vc);
    if (!m_root)
        return;
    m_root->m_window = this;
    auto v = m_root->view();
    m_root->beginAppearanceTransition(true, false);
    addSubview(v);
    applyInterfaceOrientation(Application::shared().statusBarOrientation(), false);
    m_root->endAppearanceTransition();
}

// Angles by orientation: upside down is pi, LandscapeLeft pi/2, LandscapeRight -pi/2, anything
// else 0.
void Window::applyInterfaceOrientation(device::Orientation o, bool animated) {
    if (!m_root)
        return;
    auto v = m_root->view();
    const gfx::Rect b = bounds();
    double angle = 0;
    switch (o) {
    case device::Orientation::PortraitUpsideDown:
        angle = std::numbers::pi;
        break;
    case device::Orientation::LandscapeLeft:
        angle = std::numbers::pi / 2;
        break; // home button right
    case device::Orientation::LandscapeRight:
        angle = -std::numbers::pi / 2;
        break; // home button left
    default:
        break;
    }
    const bool landscape = device::Device::isLandscape(o);
    const double bar = m_root->shownWantsFullScreenLayout() ? 0 : Application::shared().statusBarHeight();
    // For a 320x480 window in LandscapeLeft with a 20-point bar, w is 480, h is 300, and the
    // centre moves from (160,240) to (150,240); in portrait h is 460 and the centre is (160,250).
    double w = landscape ? b.height() : b.width();
    double h = (landscape ? b.width() : b.height()) - bar;
    // The bar sits at the interface's top: move the view's centre away from it.
    gfx::Point c{b.midX(), b.midY()};
    switch (o) {
    case device::Orientation::PortraitUpsideDown:
        c.y -= bar / 2;
        break;
    case device::Orientation::LandscapeLeft:
        c.x -= bar / 2;
        break;
    case device::Orientation::LandscapeRight:
        c.x += bar / 2;
        break;
    default:
        c.y += bar / 2;
        break;
    }
    const device::Orientation old = m_root->m_interfaceOrientation;
    // The duration passed to the rotation callbacks is 0 when unanimated.
    const double duration = animated ? 0.3 : 0;
    // A relayout for the status bar at the same orientation, or before the view loads, changes
    // geometry but sends no rotation callbacks.
    const bool turning = old != o && m_root->isViewLoaded();
    // Screens presented over the root turn with it and are told of the turn
    // as the root is; the root, covered, is laid out for the new bounds too,
    // so it shows right when they go.
    std::vector<std::shared_ptr<ViewController>> told{m_root};
    // told holds the root, then each presented screen up the chain, stopping at the first whose
    // view is not loaded.
    for (ViewController* vc = m_root->presentedFromWithin(); vc && vc->isViewLoaded(); vc = vc->presentedFromWithin())
        told.push_back(vc->shared_from_this());
    if (turning)
        for (auto& vc : told)
            vc->willRotateToInterfaceOrientation(o, duration);
    // The screens are told inside the turn's animation, with their views
    // already at the new size and laid out for it, so that what they place
    // there is placed for the new bounds and animates with the turn.
    auto apply = [&] {
        const auto t = gfx::AffineTransform::rotation(angle);
        v->setTransform(t);
        v->setBounds({0, 0, w, h});
        v->setCenter(c);
        // Presented screens take the root's transform and centre.
        m_root->placePresentedViews(t, {w, h}, c);
        if (turning)
            for (auto& vc : told) {
                vc->view()->layoutIfNeeded();
                vc->willAnimateRotationToInterfaceOrientation(o, duration);
            }
    };
    // Orientations are stored before the animation block is handed over, so interfaceOrientation
    // answers the new one inside the callbacks.
    for (auto& vc : told)
        vc->m_interfaceOrientation = o;
    // Captures told by value, keeping the controllers alive until the animation ends, and old for
    // didRotateFromInterfaceOrientation.
    auto done = [told, old, turning](bool) {
        if (turning)
            for (auto& vc : told)
                vc->didRotateFromInterfaceOrientation(old);
    };
    if (animated) {
        View::animate(duration, apply, done);
    } else {
        View::performWithoutAnimation(apply);
        done(true);
    }
}

void Window::layoutRootForStatusBar() {
    if (m_root && m_root->isViewLoaded())
        applyInterfaceOrientation(m_root->m_interfaceOrientation, false);
}

// No root accepts nothing; otherwise the topmost presented screen decides.
bool Window::shownScreenAccepts(device::Orientation o) const {
    const ViewController* shown = m_root.get();
    if (!shown)
        return false;
    while (shown->presentedFromWithin())
        shown = shown->presentedFromWithin();
    return shown->shouldAutorotateToInterfaceOrientation(o);
}

// --- touches ---

void Window::handleTouch(int id, TouchPhase phase, gfx::Point location, double timestamp) {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    if (phase == TouchPhase::Began) {
        // A Began for an id still tracked first cancels the old touch, so each id maps to one
        // touch.
        if (m_touches.count(id))
            handleTouch(id, TouchPhase::Cancelled, location, timestamp);
        ActiveTouch at;
        at.touch = std::make_unique<Touch>();
        Touch& t = *at.touch;
        t.identifier = id;
        t.phase = TouchPhase::Began;
        t.timestamp = timestamp;
        t.windowLocation = t.previousWindowLocation = location;
        t.window = self;
        View* hit = hitTest(location);
        if (hit)
            t.view = hit->sharedFromThis();
        // A tap within 0.35 seconds and 20 points of the last ended touch counts one more than it.
        if (m_lastTapTime >= 0 && timestamp - m_lastTapTime <= 0.35 &&
            std::hypot(location.x - m_lastTapPoint.x, location.y - m_lastTapPoint.y) <= 20)
            t.tapCount = m_lastTapCount + 1;
        // Recognizers are gathered from the hit view outward, so the innermost view's come first;
        // shouldReceiveTouch, when set, may turn one away.
        for (View* v = hit; v; v = v->superview())
            for (auto& r : v->gestureRecognizers())
                if (r->isEnabled() && (!r->shouldReceiveTouch || r->shouldReceiveTouch(*r, t))) {
                    r->attachToWindow(this);
                    t.gestureRecognizers.push_back(r);
                }
        auto [it, ok] = m_touches.emplace(id, std::move(at));
        ActiveTouch& entry = it->second;
        TouchSet set{entry.touch.get()};
        // Iterates a copy of the list, so callbacks that change it cannot upset the loop; finished
        // recognizers are skipped.
        for (auto& r : std::vector(entry.touch->gestureRecognizers))
            if (!r->isFinal())
                r->touchesBegan(set);
        deliverToView(entry, phase);
        return;
    }
    auto it = m_touches.find(id);
    // Unknown ids, such as touches already cancelled and erased, are ignored.
    if (it == m_touches.end())
        return;
    ActiveTouch& entry = it->second;
    Touch& t = *entry.touch;
    t.previousWindowLocation = t.windowLocation;
    t.windowLocation = location;
    t.timestamp = timestamp;
    t.phase = phase;
    TouchSet set{&t};
    for (auto& r : std::vector(t.gestureRecognizers)) {
        if (r->isFinal())
            continue;
        switch (phase) {
        case TouchPhase::Moved:
            r->touchesMoved(set);
            break;
        case TouchPhase::Ended:
            r->touchesEnded(set);
            break;
        case TouchPhase::Cancelled:
            r->touchesCancelled(set);
            break;
        default:
            break;
        }
    }
    // A recognizer may have moved the entry (the map only grows on Began, so it did not).
    deliverToView(entry, phase);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        // Only an Ended touch becomes the reference for the next tap count.
        if (phase == TouchPhase::Ended) {
            m_lastTapPoint = location;
            m_lastTapTime = timestamp;
            m_lastTapCount = t.tapCount;
        }
        // The recognizers are moved out before erase destroys the Touch; finished ones reset only
        // when no touch remains, so a many-finger gesture keeps its state until every finger
        // lifts.
        auto recognizers = std::move(t.gestureRecognizers);
        m_touches.erase(id);
        if (m_touches.empty())
            for (auto& r : recognizers)
                if (r->isFinal())
                    r->reset();
    }
}

void Window::deliverToView(ActiveTouch& at, TouchPhase phase) {
    // A touch cancelled for its view, or whose view is gone (held weakly), reaches no view.
    if (at.cancelledForView)
        return;
    auto view = at.touch->view.lock();
    if (!view)
        return;
    TouchSet set{at.touch.get()};
    switch (phase) {
    case TouchPhase::Began:
        view->touchesBegan(set);
        break;
    case TouchPhase::Moved:
        view->touchesMoved(set);
        break;
    case TouchPhase::Ended:
        view->touchesEnded(set);
        break;
    case TouchPhase::Cancelled:
        view->touchesCancelled(set);
        break;
    default:
        break;
    }
}

void Window::gestureDidRecognize(GestureRecognizer* recognizer) {
    // For each touch the recognizer watches, rivals still Possible fail unless either side's
    // shouldRecognizeSimultaneously allows both.
    for (auto& [id, at] : m_touches) {
        auto& list = at.touch->gestureRecognizers;
        if (std::none_of(list.begin(), list.end(), [&](const auto& r) { return r.get() == recognizer; }))
            continue;
        for (auto& other : std::vector(list)) {
            if (other.get() == recognizer || other->state() != GestureState::Possible)
                continue;
            const bool together =
                (recognizer->shouldRecognizeSimultaneously &&
                 recognizer->shouldRecognizeSimultaneously(*recognizer, *other)) ||
                (other->shouldRecognizeSimultaneously && other->shouldRecognizeSimultaneously(*other, *recognizer));
            if (!together)
                other->fail();
        }
        if (recognizer->cancelsTouchesInView && !at.cancelledForView) {
            // The phase is set first so the view sees a Cancelled touch; the flag makes this
            // happen once.
            at.touch->phase = TouchPhase::Cancelled;
            deliverToView(at, TouchPhase::Cancelled);
            at.cancelledForView = true;
        }
    }
}

void Window::cancelAllTouches() {
    // Ids are copied first because handleTouch erases from the map; each is looked up again and
    // cancelled at its last location and time.
    std::vector<int> ids;
    for (auto& [id, at] : m_touches)
        ids.push_back(id);
    for (int id : ids) {
        auto it = m_touches.find(id);
        if (it != m_touches.end())
            handleTouch(id, TouchPhase::Cancelled, it->second.touch->windowLocation, it->second.touch->timestamp);
    }
}

void Window::viewWillLeave(View* view) {
    // A leaving subtree gives up the first responder and its views' touches are cancelled for the
    // view alone; recognizers keep following them.
    if (auto* fr = dynamic_cast<View*>(Application::shared().firstResponder()); fr && fr->isDescendantOfView(view))
        Application::shared().makeFirstResponder(nullptr);
    for (auto& [id, at] : m_touches) {
        auto v = at.touch->view.lock();
        if (v && v->isDescendantOfView(view) && !at.cancelledForView) {
            deliverToView(at, TouchPhase::Cancelled);
            at.cancelledForView = true;
        }
    }
}

void Window::layerTreeNeedsRedraw(const gfx::Rect& r) {
    if (m_visible)
        Application::shared().setNeedsRedraw(r);
}

} // namespace pw::ui
