/*
 * Gives each screen controller a view built on first use and sized for where it will show, keeps
 * parent and child links and the presenter and presented pair, and runs the appearance callbacks
 * around modal presentation. presentViewController puts the presented view into the window above
 * the covered window-level view. It stores the covered view, and a form sheet's shade, in a
 * file-wide map keyed by the presented controller, then slides the view up from below.
 * dismissViewController reads that record back to restore the covered view and remove the shade.
 * Window calls placePresentedViews on a turn so the presented chain follows the root.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <map>

namespace pw::ui {

namespace {
// The view and its cover in presentations (the window-level view shown under it).
std::shared_ptr<View> windowLevelView(View* v) {
    // Climbs to the ancestor whose superview is a Window and returns it; if the top of the chain
    // has no superview, so no Window was reached, the result is null.
    while (v && v->superview() && !dynamic_cast<Window*>(v->superview()))
        v = v->superview();
    return v && v->superview() ? v->sharedFromThis() : nullptr;
}

// Keeps the covered view while a controller is presented over it.
struct PresentationRecord {
    std::shared_ptr<View> covered;
    // The shade over the covered view, under a form sheet.
    std::shared_ptr<View> dim;
};
// A function-local static, built on first use; entries are added on present and removed on dismiss
// or when the presented controller is destroyed.
std::map<const ViewController*, PresentationRecord>& records() {
    static std::map<const ViewController*, PresentationRecord> r;
    return r;
}
} // namespace

// Clears the back pointers held by children, the presented controller and the view, so none of
// them keeps pointing at this controller once it is gone.
ViewController::~ViewController() {
    records().erase(this);
    for (auto& c : m_children)
        c->m_parent = nullptr;
    if (m_presented)
        m_presented->m_presenting = nullptr;
    // The view is detached only if it still names this controller, so a view since given to
    // another controller keeps its new owner.
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
}

// On first call it runs loadView, falls back to a plain view of the application frame if loadView
// set none, sizes it to containerFrame, then calls viewDidLoad; later calls return the same view.
const std::shared_ptr<View>& ViewController::view() {
    if (!m_view) {
        loadView();
        if (!m_view)
            setView(View::create(Application::shared().applicationFrame()));
        // Screens build their controls from the view's width in viewDidLoad,
        // so the view takes the size it will show at first, whatever size
        // loadView made it and whichever container pushes or presents it.
        if (const auto f = containerFrame())
            View::performWithoutAnimation([&] { m_view->setFrame(*f); });
        viewDidLoad();
    }
    return m_view;
}

// Moves the view's back pointer from the old view to the new one; passing null just unloads.
void ViewController::setView(std::shared_ptr<View> view) {
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    m_view = std::move(view);
    if (m_view)
        m_view->setViewController(this);
}

std::optional<gfx::Rect> ViewController::frameForChildView(const ViewController&) {
    return std::nullopt;
}

// Order matters: a child of a container takes the container's answer even if it was also
// presented. For a root with window bounds 320x480 in landscape, a 20-point status bar and no
// full-screen wish, this gives 0,0,480x300.
std::optional<gfx::Rect> ViewController::containerFrame() {
    if (m_parent)
        return m_parent->frameForChildView(*this);
    if (m_presenting) {
        // A presenter not under a window yields no frame, and the view keeps loadView's size.
        if (auto cover = windowLevelView(m_presenting->view().get())) {
            const gfx::Size size = presentedSize(cover->bounds().size);
            return gfx::Rect(0, 0, size.width, size.height);
        }
        return std::nullopt;
    }
    if (m_window) {
        // The root fills the window below the status bar, turned with the interface.
        const gfx::Rect b = m_window->bounds();
        const bool landscape = device::Device::isLandscape(Application::shared().statusBarOrientation());
        const double bar = shownWantsFullScreenLayout() ? 0 : Application::shared().statusBarHeight();
        return gfx::Rect(0, 0, landscape ? b.height() : b.width(), (landscape ? b.width() : b.height()) - bar);
    }
    return std::nullopt;
}

// Only a form sheet shrinks, and each side separately: covered 768x1024 gives 540x620, and covered
// 320x480 stays 320x480.
gfx::Size ViewController::presentedSize(gfx::Size covered) const {
    if (modalPresentationStyle != ModalPresentationStyle::FormSheet)
        return covered;
    return {std::min(covered.width, kFormSheetWidth), std::min(covered.height, kFormSheetHeight)};
}

void ViewController::loadView() {
    auto v = View::create(Application::shared().applicationFrame());
    v->setBackgroundColor(gfx::Color::white());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(std::move(v));
}

device::Orientation ViewController::interfaceOrientation() const {
    // Walks up through parents, or presenters where there is no parent, to the first controller
    // given a window (a root or a presented screen) and uses its orientation; a detached
    // controller uses the status bar's.
    for (const ViewController* vc = this; vc; vc = vc->m_parent ? vc->m_parent : vc->m_presenting)
        if (vc->m_window)
            return vc->m_interfaceOrientation;
    return Application::shared().statusBarOrientation();
}

void ViewController::setWantsFullScreenLayout(bool w) {
    // An unchanged setting returns early, so the window is not laid out again for nothing.
    if (w == m_wantsFullScreenLayout)
        return;
    m_wantsFullScreenLayout = w;
    fullScreenLayoutMayHaveChanged();
}

bool ViewController::shownWantsFullScreenLayout() const {
    // True if any controller down the shown chain wants it, so a container that wants full screen
    // makes it true whatever its shown child wants.
    for (const ViewController* vc = this; vc; vc = vc->childViewControllerForLayout())
        if (vc->m_wantsFullScreenLayout)
            return true;
    return false;
}

Window* ViewController::hostWindow() const {
    for (const ViewController* vc = this; vc; vc = vc->m_parent ? vc->m_parent : vc->m_presenting)
        if (vc->m_window)
            return vc->m_window;
    return nullptr;
}

void ViewController::fullScreenLayoutMayHaveChanged() const {
    if (Window* w = hostWindow())
        w->layoutRootForStatusBar();
}

void ViewController::setTitle(std::string t) {
    m_navigationItem.title = std::move(t);
}

NavigationController* ViewController::navigationController() const {
    // Starts from the parent, so a NavigationController asking about itself finds its own
    // container, not itself.
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    return nullptr;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    // Null and self are ignored; a child already under a parent, this one included, is detached
    // first, so it sits in one list once and a re-added child moves to the end.
    if (!child || child.get() == this)
        return;
    if (child->m_parent)
        child->removeFromParentViewController();
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    if (!m_parent)
        return;
    // Holding self keeps the controller alive while it is erased from the parent's vector, which
    // may own the last reference.
    auto self = shared_from_this();
    auto& kids = m_parent->m_children;
    kids.erase(std::remove(kids.begin(), kids.end(), self), kids.end());
    m_parent = nullptr;
}

// A presented screen whose view is not in the view tree passes events to its presenter.
Responder* ViewController::nextResponder() const {
    if (m_view && m_view->superview())
        return m_view->superview();
    if (m_presenting)
        return m_presenting;
    return nullptr;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    m_appearAnimated = animated;
    // A repeated begin in the same direction is ignored, but the animated flag is still taken for
    // the matching end.
    if (appearing && m_appearState != AppearState::Appeared && m_appearState != AppearState::Appearing) {
        m_appearState = AppearState::Appearing;
        // Loads the view so viewWillAppear always finds it.
        view();
        viewWillAppear(animated);
    } else if (!appearing && m_appearState != AppearState::Disappeared && m_appearState != AppearState::Disappearing) {
        m_appearState = AppearState::Disappearing;
        viewWillDisappear(animated);
    }
}

// Acts only after a matching begin, and passes the animated flag of the latest begin.
void ViewController::endAppearanceTransition() {
    if (m_appearState == AppearState::Appearing) {
        m_appearState = AppearState::Appeared;
        viewDidAppear(m_appearAnimated);
    } else if (m_appearState == AppearState::Disappearing) {
        m_appearState = AppearState::Disappeared;
        viewDidDisappear(m_appearAnimated);
    }
}

// --- modal presentation ---

void ViewController::presentModalViewController(std::shared_ptr<ViewController> vc, bool animated) {
    presentViewController(std::move(vc), animated);
}

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
    // Refuses null, self, and a second presentation; to stack another screen, present from the one
    // already presented.
    if (!vc || m_presented || vc.get() == this)
        return;
    // The pair is linked before the window is looked for; with no window only the completion runs.
    m_presented = vc;
    vc->m_presenting = this;
    auto cover = windowLevelView(view().get());
    Window* w = cover ? dynamic_cast<Window*>(cover->superview()) : nullptr;
    if (!w) {
        if (completion)
            completion();
        return;
    }
    // Window and orientation are set before the view loads, so interfaceOrientation and
    // containerFrame answer for the window while it builds.
    vc->m_window = w;
    vc->m_interfaceOrientation = Application::shared().statusBarOrientation();
    auto pv = vc->view();
    const gfx::Point home = cover->center();
    const gfx::AffineTransform t = cover->transform();
    const gfx::Rect b = cover->bounds();
    const gfx::Size size = vc->presentedSize(b.size);
    const bool sheet = vc->modalPresentationStyle == ModalPresentationStyle::FormSheet;
    // "Down" in the interface, whatever way the screen is turned.
    const gfx::Point below{home.x + t.c * b.height(), home.y + t.d * b.height()};
    // With the identity transform (c=0, d=1) and covered bounds 320x460, below is home moved 460
    // points straight down.
    View::performWithoutAnimation([&] {
        pv->setTransform(t);
        pv->setBounds({0, 0, size.width, size.height});
        pv->setCenter(animated ? below : home);
    });
    // Both will-callbacks fire before the view enters the window; finish sends both did-callbacks.
    vc->beginAppearanceTransition(true, animated);
    beginAppearanceTransition(false, animated);
    PresentationRecord rec{cover, nullptr};
    if (sheet) {
        // The covered screen stays in sight under a shade that keeps its touches.
        rec.dim = View::create(gfx::Rect(0, 0, b.width(), b.height()));
        rec.dim->setBackgroundColor(gfx::Color(0, 0, 0, 0.4));
        View::performWithoutAnimation([&] {
            rec.dim->setTransform(t);
            rec.dim->setCenter(home);
        });
        // The shade sits just above the covered view and the sheet above the shade.
        w->insertSubviewAbove(rec.dim, cover.get());
        w->insertSubviewAbove(pv, rec.dim.get());
    } else {
        w->insertSubviewAbove(pv, cover.get());
    }
    records()[vc.get()] = rec;
    auto self = shared_from_this();
    // self, vc and cover are captured by value so they outlive the animation. A full-screen cover
    // leaves the window once covered, but only if that screen is still the one presented; a
    // sheet's cover stays in sight.
    auto finish = [self, vc, cover, sheet, completion](bool) {
        if (self->m_presented == vc && !sheet)
            cover->removeFromSuperview();
        vc->endAppearanceTransition();
        self->endAppearanceTransition();
        if (completion)
            completion();
    };
    if (animated) {
        // Touches are ignored for the slide and turned back on in the completion before finish
        // runs.
        Application::shared().beginIgnoringInteractionEvents();
        View::animate(
            kModalDuration, [&] { pv->setCenter(home); },
            [finish](bool f) {
                Application::shared().endIgnoringInteractionEvents();
                finish(f);
            });
    } else {
        finish(true);
    }
}

// Depth first: this controller's own presented screen wins, then each child in order, and the
// first found is returned.
ViewController* ViewController::presentedFromWithin() const {
    if (m_presented)
        return m_presented.get();
    for (const auto& child : m_children)
        if (ViewController* shown = child->presentedFromWithin())
            return shown;
    return nullptr;
}

void ViewController::placePresentedViews(const gfx::AffineTransform& t, gfx::Size covered, gfx::Point centre) {
    // Each layer's covered size is the previous layer's presented size: over a 768x1004 root a
    // form sheet takes 540x620, and a full-screen screen over that sheet takes 540x620 too. The
    // walk stops at the first screen whose view is not loaded.
    for (ViewController* vc = presentedFromWithin(); vc && vc->isViewLoaded(); vc = vc->presentedFromWithin()) {
        ViewController& shown = *vc;
        const gfx::Size size = shown.presentedSize(covered);
        if (const auto it = records().find(&shown); it != records().end() && it->second.dim) {
            const auto& dim = it->second.dim;
            dim->setTransform(t);
            // The shade covers the whole covered area, not just the sheet.
            dim->setBounds({0, 0, covered.width, covered.height});
            dim->setCenter(centre);
        }
        const auto& v = shown.view();
        v->setTransform(t);
        v->setBounds({0, 0, size.width, size.height});
        v->setCenter(centre);
        covered = size;
    }
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
    dismissViewController(animated);
}

// Called on a presented screen with nothing over it, it hands the call to its presenter, so either
// end of a pair can dismiss.
void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    if (!m_presented) {
        if (m_presenting)
            m_presenting->dismissViewController(animated, std::move(completion));
        return;
    }
    auto vc = m_presented;
    auto self = shared_from_this();
    // operator[] gives an empty record when none exists, as for a screen presented without a
    // window; the record is erased at once.
    auto rec = records()[vc.get()];
    records().erase(vc.get());
    auto pv = vc->view();
    // w is null when the presented view is not directly in a window; then nothing is reinserted
    // and there is no slide.
    Window* w = dynamic_cast<Window*>(pv->superview());
    auto dim = rec.dim;
    // The presenter links are cleared after the did-callbacks, so those callbacks still see the
    // pair linked.
    auto finish = [self, vc, pv, dim, completion](bool) {
        pv->removeFromSuperview();
        if (dim)
            dim->removeFromSuperview();
        vc->m_window = nullptr;
        vc->endAppearanceTransition();
        self->endAppearanceTransition();
        vc->m_presenting = nullptr;
        if (self->m_presented == vc)
            self->m_presented.reset();
        if (completion)
            completion();
    };
    // A full-screen cover left the window after presentation; it goes back just under the
    // presented view so it shows as that slides away. A sheet's cover never left.
    if (w && rec.covered && !rec.covered->superview())
        w->insertSubviewBelow(rec.covered, pv.get());
    // The screen uncovered was placed for the bounds of the moment as the
    // interface turned under the one presented; it is laid out for them too
    // before it hears it will appear.
    if (rec.covered)
        View::performWithoutAnimation([&] { rec.covered->layoutIfNeeded(); });
    vc->beginAppearanceTransition(false, animated);
    beginAppearanceTransition(true, animated);
    if (animated && w) {
        const gfx::Point home = pv->center();
        const gfx::AffineTransform t = pv->transform();
        const gfx::Rect b = pv->bounds();
        // Computed as in presentViewController, so the view slides back down the way it came.
        const gfx::Point below{home.x + t.c * b.height(), home.y + t.d * b.height()};
        Application::shared().beginIgnoringInteractionEvents();
        View::animate(
            kModalDuration, [&] { pv->setCenter(below); },
            [finish](bool f) {
                Application::shared().endIgnoringInteractionEvents();
                finish(f);
            });
    } else {
        finish(true);
    }
}

} // namespace pw::ui
