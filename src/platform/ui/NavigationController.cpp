#include "platform/ui/NavigationController.h"

#include "platform/ui/Application.h"
#include "platform/ui/TabBarController.h"

#include <algorithm>

namespace pw::ui {

namespace {

// The part of an area a screen keeps above a tab bar sliding with it.
gfx::Rect barredArea(const gfx::Rect& area) {
    return {area.x(), area.y(), area.width(), std::max(0.0, area.height() - TabBarController::kBarHeight)};
}

// The navigation controller's own view: lays out the bar and the shown screen.
class NavigationView : public View {
public:
    NavigationController* owner = nullptr;
    void layoutSubviews() override {
        if (owner)
            owner->layoutContent();
    }
};

} // namespace

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        addChildViewController(root);
        m_stack.push_back(std::move(root));
    }
}

void NavigationController::loadView() {
    auto v = View::create<NavigationView>();
    v->owner = this;
    v->setFrame(Application::shared().applicationFrame());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v->setBackgroundColor(gfx::Color::black());
    m_container = View::create(gfx::Rect(0, 0, v->bounds().width(), v->bounds().height()));
    m_container->setClipsToBounds(true);
    m_container->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v->addSubview(m_container);
    navigationBar();
    v->addSubview(m_bar);
    m_bar->setHidden(m_barHidden);
    setView(v);
    if (auto* top = topViewController())
        m_container->addSubview(top->view());
    updateBar();
    layoutContent();
}

NavigationBar& NavigationController::navigationBar() {
    if (!m_bar) {
        m_bar = View::create<NavigationBar>();
        m_bar->setFrame({0, 0, 320, NavigationBar::kHeight});
        m_bar->onBack = [this] {
            if (m_transitioning)
                return;
            if (auto* top = topViewController(); top && !top->shouldPopOnBackButton())
                return;
            popViewControllerAnimated(true);
        };
    }
    return *m_bar;
}

ViewController* NavigationController::visibleViewController() const {
    ViewController* top = topViewController();
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

gfx::Rect NavigationController::contentFrame() const {
    if (!isViewLoaded())
        return {};
    const gfx::Rect b = const_cast<NavigationController*>(this)->view()->bounds();
    const double top = m_barHidden ? 0 : NavigationBar::kHeight;
    return {0, top, b.width(), std::max(0.0, b.height() - top)};
}

std::optional<gfx::Rect> NavigationController::frameForChildView(const ViewController&) {
    if (!isViewLoaded())
        return std::nullopt;
    const gfx::Rect c = contentFrame();
    return gfx::Rect(0, 0, c.width(), c.height());
}

void NavigationController::layoutContent() {
    if (!isViewLoaded())
        return;
    const gfx::Rect b = view()->bounds();
    View::performWithoutAnimation([&] {
        m_bar->setFrame({0, 0, b.width(), NavigationBar::kHeight});
        m_container->setFrame(contentFrame());
        if (!m_transitioning)
            if (auto* top = topViewController())
                top->view()->setFrame(m_container->bounds());
    });
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (hidden == m_barHidden)
        return;
    m_barHidden = hidden;
    if (!isViewLoaded())
        return;
    if (!animated) {
        m_bar->setHidden(hidden);
        layoutContent();
        return;
    }
    m_bar->setHidden(false);
    const gfx::Rect b = view()->bounds();
    View::animate(
        0.25,
        [&] {
            m_bar->setFrame({0, hidden ? -NavigationBar::kHeight : 0, b.width(), NavigationBar::kHeight});
            m_container->setFrame(contentFrame());
            if (auto* top = topViewController())
                top->view()->setFrame({0, 0, contentFrame().width(), contentFrame().height()});
        },
        [this](bool) {
            m_bar->setHidden(m_barHidden);
            layoutContent();
        });
}

void NavigationController::updateBar() {
    if (!m_bar)
        return;
    std::vector<NavigationItem*> items;
    for (auto& vc : m_stack)
        items.push_back(&vc->navigationItem());
    m_bar->setItems(std::move(items));
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated) {
    finishRunningTransition();
    vcs.erase(std::remove(vcs.begin(), vcs.end(), nullptr), vcs.end());
    if (vcs.empty())
        return;
    auto from = m_stack.empty() ? nullptr : m_stack.back();
    std::vector<std::shared_ptr<ViewController>> leaving;
    for (auto& old : m_stack)
        if (std::find(vcs.begin(), vcs.end(), old) == vcs.end())
            leaving.push_back(old);
    const bool wasThere = from && std::find(vcs.begin(), vcs.end(), from) != vcs.end();
    m_stack = vcs;
    for (auto& vc : m_stack)
        if (vc->parentViewController() != this)
            addChildViewController(vc);
    if (from.get() != m_stack.back().get())
        transition(from.get(), m_stack.back(), wasThere ? Direction::Pop : Direction::Push, animated, leaving);
    else {
        for (auto& l : leaving)
            l->removeFromParentViewController();
        updateBar();
    }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc || std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end())
        return;
    finishRunningTransition();
    ViewController* from = topViewController();
    addChildViewController(vc);
    m_stack.push_back(vc);
    transition(from, vc, Direction::Push, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    finishRunningTransition();
    if (m_stack.size() <= 1)
        return nullptr;
    auto popped = m_stack.back();
    m_stack.pop_back();
    transition(popped.get(), m_stack.back(), Direction::Pop, animated, {popped});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (m_stack.empty())
        return {};
    return popToViewController(m_stack.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* vc,
                                                                                       bool animated) {
    finishRunningTransition();
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [vc](const auto& s) { return s.get() == vc; });
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
    auto from = m_stack.back();
    m_stack.erase(it + 1, m_stack.end());
    transition(from.get(), m_stack.back(), Direction::Pop, animated, popped);
    return popped;
}

void NavigationController::transition(ViewController* from, const std::shared_ptr<ViewController>& to, Direction dir,
                                      bool animated, std::vector<std::shared_ptr<ViewController>> leaving) {
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    auto* tabs = dynamic_cast<TabBarController*>(parentViewController());
    if (tabs && !tabs->isViewLoaded())
        tabs = nullptr;
    const bool barShownBefore = tabs && !tabs->tabBar().isHidden();
    // Screens fill in their bar items as their view loads, so the bar is read
    // only after that.
    if (isViewLoaded() && to)
        to->view();
    updateBar();
    // The new top may want the whole window, or its place below the status bar back.
    fullScreenLayoutMayHaveChanged();
    const bool onScreen = isViewLoaded() && isAppearing() && view()->window();
    if (!onScreen)
        animated = false;
    std::shared_ptr<View> fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    // A tab bar around the stack hides or shows its bar for the new stack. On
    // a slide that changes it the bar goes with the screen that shows it (out
    // with a screen covered by one that hides it, in with the one uncovered),
    // and each screen keeps its height throughout.
    const bool slideBar = tabs && animated && fromView && barShownBefore == tabs->isTabBarHidden();
    if (tabs) {
        tabs->setTabBarSliding(slideBar);
        tabs->layoutContent();
    }
    auto finishLeaving = [self, leaving] {
        for (auto& l : leaving)
            if (l->parentViewController() == self.get())
                l->removeFromParentViewController();
    };
    if (!isViewLoaded()) {
        finishLeaving();
        return;
    }
    auto delegate = m_delegate.lock();
    if (delegate)
        delegate->willShowViewController(*this, *to, animated);
    std::shared_ptr<ViewController> fromKeep = from ? from->shared_from_this() : nullptr;
    // The screen coming in has the stack's present size before it is told it
    // will appear: one turned while covered lays itself out for the new
    // bounds. (What it does then, such as hiding the bar, may change the area
    // again; it is read afresh below.)
    View::performWithoutAnimation([&] {
        const auto& incoming = to->view();
        incoming->setTransform({});
        incoming->setFrame(m_container->bounds());
        // Laid out there too: what it reads of its views' sizes as it is told
        // it will appear (a table's header, a pager's pages) is for the bounds
        // it shows in, not the ones it was covered in.
        incoming->layoutIfNeeded();
    });
    if (onScreen) {
        to->beginAppearanceTransition(true, animated);
        if (from)
            from->beginAppearanceTransition(false, animated);
    }
    auto toView = to->view();
    // Sliding, the screen that shows the tab bar stands above it.
    const bool toBarred = slideBar && dir == Direction::Pop;
    const gfx::Rect area = m_container->bounds();
    const gfx::Rect toArea = toBarred ? barredArea(area) : area;
    const gfx::Rect fromArea = slideBar && dir == Direction::Push ? barredArea(area) : area;
    std::shared_ptr<View> bar = slideBar ? tabs->tabBar().shared_from_this() : nullptr;
    View::performWithoutAnimation([&] {
        toView->setTransform({});
        toView->setFrame(toArea);
        if (fromView && slideBar)
            fromView->setFrame(fromArea);
        if (fromView && fromView->superview() == m_container.get())
            m_container->insertSubviewAbove(toView, fromView.get());
        else
            m_container->addSubview(toView);
        if (dir == Direction::Pop && fromView)
            m_container->bringSubviewToFront(fromView.get());
    });
    auto finish = [self, fromKeep, fromView, toView, to, onScreen, animated, finishLeaving, toBarred](bool) {
        // The area as it stands at the end: the window may have turned, or
        // the status bar come or gone, while the screens slid.
        const gfx::Rect area = self->m_container->bounds();
        View::performWithoutAnimation([&] {
            if (fromView && fromView.get() != toView.get()) {
                fromView->removeFromSuperview();
                fromView->setFrame(area);
            }
            toView->setFrame(toBarred ? barredArea(area) : area);
        });
        if (onScreen) {
            to->endAppearanceTransition();
            if (fromKeep)
                fromKeep->endAppearanceTransition();
        }
        finishLeaving();
        if (self->m_transitioning) {
            self->m_transitioning = false;
            self->m_animatingViews.clear();
            Application::shared().endIgnoringInteractionEvents();
        }
        // The bar is in its place: the tab bar lays out for the new stack.
        if (auto* tabs = dynamic_cast<TabBarController*>(self->parentViewController());
            tabs && tabs->isTabBarSliding()) {
            tabs->setTabBarSliding(false);
            self->layoutContent();
        }
        if (auto d = self->m_delegate.lock())
            d->didShowViewController(*self, *to, animated);
    };
    if (!animated || !fromView) {
        finish(true);
        return;
    }
    const double w = area.width();
    // The bar moves as the screen under it: in from the left on a pop, out
    // to the left on a push.
    const gfx::Rect barHome = bar ? bar->frame().offsetBy(-bar->frame().x(), 0) : gfx::Rect();
    View::performWithoutAnimation([&] {
        toView->setFrame(toArea.offsetBy(dir == Direction::Push ? w : -w, 0));
        if (bar) {
            bar->setHidden(false);
            bar->setFrame(dir == Direction::Pop ? barHome.offsetBy(-w, 0) : barHome);
        }
    });
    m_transitioning = true;
    m_animatingViews = {toView, fromView};
    if (bar)
        m_animatingViews.push_back(bar);
    Application::shared().beginIgnoringInteractionEvents();
    BlockAnimationOptions o;
    o.duration = kTransitionDuration;
    o.curve = TimingFunction::EaseInOut;
    View::animate(
        o,
        [&] {
            toView->setFrame(toArea);
            fromView->setFrame(fromArea.offsetBy(dir == Direction::Push ? -w : w, 0));
            if (bar)
                bar->setFrame(dir == Direction::Pop ? barHome : barHome.offsetBy(-w, 0));
        },
        finish);
}

void NavigationController::finishRunningTransition() {
    if (!m_transitioning)
        return;
    // Stopping the animations runs the transition's completion at once.
    auto views = m_animatingViews;
    for (auto& v : views)
        v->layer()->removeAllAnimations();
}

// Coming into view, the stack shows its top screen: the delegate hears of it
// as of a screen shown by a push or a pop (a tab's root the first time its
// tab is chosen, say).
void NavigationController::viewWillAppear(bool animated) {
    auto* top = topViewController();
    if (!top)
        return;
    top->beginAppearanceTransition(true, animated);
    if (auto d = m_delegate.lock())
        d->willShowViewController(*this, *top, animated);
}
void NavigationController::viewDidAppear(bool animated) {
    auto* top = topViewController();
    if (!top)
        return;
    top->endAppearanceTransition();
    if (auto d = m_delegate.lock())
        d->didShowViewController(*this, *top, animated);
}
void NavigationController::viewWillDisappear(bool animated) {
    if (auto* top = topViewController())
        top->beginAppearanceTransition(false, animated);
}
void NavigationController::viewDidDisappear(bool) {
    if (auto* top = topViewController())
        top->endAppearanceTransition();
}

void NavigationController::willRotateToInterfaceOrientation(device::Orientation o, double duration) {
    if (auto* top = topViewController())
        top->willRotateToInterfaceOrientation(o, duration);
}

void NavigationController::willAnimateRotationToInterfaceOrientation(device::Orientation o, double duration) {
    if (auto* top = topViewController())
        top->willAnimateRotationToInterfaceOrientation(o, duration);
}

void NavigationController::didRotateFromInterfaceOrientation(device::Orientation o) {
    if (auto* top = topViewController())
        top->didRotateFromInterfaceOrientation(o);
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    auto* top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(o)
               : ViewController::shouldAutorotateToInterfaceOrientation(o);
}

} // namespace pw::ui
