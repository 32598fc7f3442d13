/*
 * Keeps a list of child controllers and shows only the selected one's view, inside a clipping
 * content view that sits above a bar drawn at the bottom. The container view hands its layout to
 * layoutContent; the bar view draws one cell per screen and turns a lifted tap into tabTapped,
 * which asks the delegate before setSelectedIndex. Switching removes the old view and runs show,
 * which sizes and lays out the new view for the current content area before adding it. Appearance
 * transitions are sent only while this controller is appearing, and appearance and rotation calls
 * go to the selected child alone.
 */
#include "platform/ui/TabBarController.h"

#include "platform/gfx/TextLayout.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cmath>

namespace pw::ui {

namespace {

// Draws the tabs and maps taps to them; owner is set in loadView and is null until then.
class TabBarView : public View {
public:
    TabBarController* owner = nullptr;

    void draw(gfx::Context& ctx, const gfx::Rect&) override {
        const gfx::Rect b = bounds();
        ctx.clipToRect(b);
        // The top half fades from light to dark grey, then a hard step at the midpoint to black.
        ctx.drawLinearGradient({{0, gfx::Color::fromWhite(0.25)},
                                {0.5, gfx::Color::fromWhite(0.12)},
                                {0.5, gfx::Color::black()},
                                {1, gfx::Color::black()}},
                               {0, 0}, {0, b.height()});
        if (!owner)
            return;
        const auto& items = owner->tabBarItems();
        // At least 1 so an empty list doesn't divide by zero; the loop then draws no cells.
        const size_t n = std::max<size_t>(1, owner->viewControllers().size());
        const double w = b.width() / static_cast<double>(n);
        const gfx::Font font = gfx::Font::boldSystemFont(10);
        for (size_t i = 0; i < owner->viewControllers().size(); ++i) {
            const gfx::Rect cell(static_cast<double>(i) * w, 0, w, b.height());
            const bool selected = i == owner->selectedIndex();
            if (selected) {
                ctx.setFillColor(gfx::Color(1, 1, 1, 0.15));
                ctx.beginPath();
                ctx.addRoundedRect(cell.insetBy(2, 2), 4);
                ctx.fillPath();
            }
            // With fewer items than screens, a tab falls back to its screen's title with no image
            // or badge.
            const TabBarItem item =
                i < items.size() ? items[i] : TabBarItem{owner->viewControllers()[i]->title(), {}, {}};
            if (!item.image.isNull()) {
                const gfx::Size s = item.image.size();
                ctx.drawImage(item.image, gfx::Rect(cell.midX() - s.width / 2, 4, s.width, s.height));
            }
            const gfx::Size ts = gfx::TextLayout::measure(item.title, font);
            ctx.setFillColor(selected ? gfx::Color::white() : gfx::Color::fromWhite(0.6));
            // The title's x is rounded so the text starts on a whole point.
            ctx.drawText(item.title, {std::round(cell.midX() - ts.width / 2), b.height() - ts.height - 2}, font);
            if (!item.badgeValue.empty()) {
                const gfx::Size bs = gfx::TextLayout::measure(item.badgeValue, font);
                // The badge is at least 18 wide, a pill with radius 9, placed just right of the
                // cell's centre.
                const gfx::Rect badge(cell.midX() + 8, 2, std::max(18.0, bs.width + 10), 18);
                ctx.setFillColor(gfx::Color::fromRGB255(220, 20, 20));
                ctx.beginPath();
                ctx.addRoundedRect(badge, 9);
                ctx.fillPath();
                ctx.setFillColor(gfx::Color::white());
                ctx.drawText(item.badgeValue, {badge.midX() - bs.width / 2, badge.midY() - bs.height / 2}, font);
            }
        }
    }

    // A tab is chosen when the finger lifts inside the bar; touchesBegan is overridden to do
    // nothing.
    void touchesEnded(const TouchSet& touches) override {
        if (!owner || touches.empty() || owner->viewControllers().empty())
            return;
        const gfx::Point p = touches.front()->locationInView(this);
        if (!bounds().contains(p))
            return;
        const double w = bounds().width() / static_cast<double>(owner->viewControllers().size());
        // The cell index is x over the cell width: width 320 with 4 tabs and x 250 give index 3.
        // tabTapped rejects any index past the end.
        owner->tabTapped(static_cast<size_t>(std::max(0.0, p.x / w)));
    }
    void touchesBegan(const TouchSet&) override {}
};

// The controller's root view; its layout pass lays out the bar and content.
class TabContainerView : public View {
public:
    TabBarController* owner = nullptr;
    void layoutSubviews() override {
        if (owner)
            owner->layoutContent();
    }
};

} // namespace

// The old screen disappears and leaves the hierarchy before the children are replaced; null
// entries are skipped and selection goes back to the first tab.
void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs) {
    ViewController* old = selectedViewController();
    const bool appeared = isAppearing();
    if (old && appeared)
        old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded())
        old->view()->removeFromSuperview();
    if (old && appeared)
        old->endAppearanceTransition();
    for (auto& t : m_tabs)
        t->removeFromParentViewController();
    m_tabs.clear();
    for (auto& vc : vcs)
        if (vc) {
            addChildViewController(vc);
            m_tabs.push_back(vc);
        }
    m_selected = 0;
    // When the view isn't loaded yet, loadView shows the selected tab instead.
    if (isViewLoaded() && !m_tabs.empty())
        show(0);
    if (m_bar)
        m_bar->setNeedsDisplay();
}

void TabBarController::setTabBarItems(std::vector<TabBarItem> items) {
    m_items = std::move(items);
    if (m_bar)
        m_bar->setNeedsDisplay();
}

ViewController* TabBarController::selectedViewController() const {
    return m_selected < m_tabs.size() ? m_tabs[m_selected].get() : nullptr;
}

View& TabBarController::tabBar() {
    // Calling view() first makes sure loadView has run, since the bar is made there.
    view();
    return *m_bar;
}

void TabBarController::loadView() {
    auto v = View::create<TabContainerView>();
    v->owner = this;
    v->setFrame(Application::shared().applicationFrame());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The content view clips, so a child's view can't draw over the bar.
    m_content = View::create();
    m_content->setClipsToBounds(true);
    v->addSubview(m_content);
    auto bar = View::create<TabBarView>();
    bar->owner = this;
    m_bar = bar;
    v->addSubview(m_bar);
    setView(v);
    // Shows the selected tab if there is one, then layoutContent places the bar and content for
    // the loaded view.
    if (!m_tabs.empty())
        show(m_selected);
    layoutContent();
}

bool TabBarController::isTabBarHidden() const {
    // A screen pushed on the shown tab's stack that asks for the whole height
    // hides the bar while it is on the stack.
    auto* nav = dynamic_cast<NavigationController*>(selectedViewController());
    if (!nav)
        return false;
    const auto& stack = nav->viewControllers();
    // Skips the stack's first entry (its root), so only pushed screens can hide the bar; an empty
    // stack starts at begin() and finds nothing.
    return std::any_of(stack.begin() + (stack.empty() ? 0 : 1), stack.end(),
                       [](const auto& vc) { return vc->hidesBottomBarWhenPushed(); });
}

void TabBarController::setTabBarSliding(bool sliding) {
    if (sliding == m_barSliding)
        return;
    m_barSliding = sliding;
    // The content's height depends on the sliding state, so the frames are laid out again.
    layoutContent();
}

void TabBarController::layoutContent() {
    if (!isViewLoaded())
        return;
    const gfx::Rect b = view()->bounds();
    const bool hidden = isTabBarHidden();
    // Frames are set without animation, so they snap into place even inside an animation block.
    View::performWithoutAnimation([&] {
        // While sliding, the bar's frame and hidden state are left to the slide.
        if (!m_barSliding) {
            m_bar->setHidden(hidden);
            m_bar->setFrame({0, b.height() - kBarHeight, b.width(), kBarHeight});
        }
        m_content->setFrame(contentBounds());
        // The selected screen's view fills the content area.
        if (auto* vc = selectedViewController())
            vc->view()->setFrame(m_content->bounds());
    });
}

gfx::Rect TabBarController::contentBounds() {
    const gfx::Rect b = view()->bounds();
    const bool barTakesRoom = !m_barSliding && !isTabBarHidden();
    // max keeps the height at zero, never negative, for a view shorter than the bar; a 480-high
    // view gives 431 above the bar.
    return {0, 0, b.width(), std::max(0.0, b.height() - (barTakesRoom ? kBarHeight : 0))};
}

// Every child is given the area above the bar; before the view loads there is nothing to give.
std::optional<gfx::Rect> TabBarController::frameForChildView(const ViewController&) {
    if (!isViewLoaded())
        return std::nullopt;
    return contentBounds();
}

void TabBarController::show(size_t index) {
    // The index must be in range; every caller checks it or passes the selection of a non-empty
    // list.
    auto& vc = m_tabs[index];
    const bool appeared = isAppearing();
    // A tab not shown hears nothing of a turn: it takes the area of the
    // moment and lays itself out there before it hears it will appear, so
    // what it reads then of its views' sizes (a table's header, a stack's
    // top screen) is for the bounds it shows in, not the ones it was left in.
    View::performWithoutAnimation([&] {
        // The content area may not be laid out yet while this view loads.
        m_content->setFrame(contentBounds());
        const auto& v = vc->view();
        v->setFrame(m_content->bounds());
        // Laid out now, while it is still outside the hierarchy, so the will-appear call below
        // sees final sizes.
        v->layoutIfNeeded();
    });
    if (appeared)
        vc->beginAppearanceTransition(true, false);
    // Added after beginAppearanceTransition, so the child hears it will appear before its view
    // enters the hierarchy.
    m_content->addSubview(vc->view());
    if (appeared)
        vc->endAppearanceTransition();
}

void TabBarController::setSelectedIndex(size_t index) {
    // An out-of-range index or the current one changes nothing.
    if (index >= m_tabs.size() || index == m_selected)
        return;
    ViewController* old = selectedViewController();
    const bool appeared = isAppearing();
    if (old && isViewLoaded()) {
        if (appeared)
            old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        if (appeared)
            old->endAppearanceTransition();
    }
    m_selected = index;
    // The bar's hidden state follows the selected tab's stack, so whole-screen layout may differ
    // for the new tab.
    fullScreenLayoutMayHaveChanged();
    if (isViewLoaded()) {
        show(index);
        // Run after show so the bar's visibility and the content height follow the new tab.
        layoutContent();
    }
    if (m_bar)
        m_bar->setNeedsDisplay();
}

void TabBarController::tabTapped(size_t index) {
    if (index >= m_tabs.size())
        return;
    // The delegate may veto the tab before anything changes.
    auto d = m_delegate.lock();
    if (d && !d->shouldSelectViewController(*this, *m_tabs[index]))
        return;
    setSelectedIndex(index);
    // The delegate hears of the selection even when the tab was already selected and
    // setSelectedIndex changed nothing.
    if (d)
        d->didSelectViewController(*this, *m_tabs[index]);
}

// Only the selected child follows this controller's appearance; other tabs hear nothing.
void TabBarController::viewWillAppear(bool animated) {
    if (auto* vc = selectedViewController())
        vc->beginAppearanceTransition(true, animated);
}
void TabBarController::viewDidAppear(bool) {
    if (auto* vc = selectedViewController())
        vc->endAppearanceTransition();
}
void TabBarController::viewWillDisappear(bool animated) {
    if (auto* vc = selectedViewController())
        vc->beginAppearanceTransition(false, animated);
}
void TabBarController::viewDidDisappear(bool) {
    if (auto* vc = selectedViewController())
        vc->endAppearanceTransition();
}

// The tab shown answers for the turn and is told of it. A tab not shown may
// never have loaded; asked, it could only answer from a set-up it never ran,
// and it is sized and laid out for the bounds of the moment when it is
// chosen (`show`).
bool TabBarController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    // With no tabs, the base controller answers.
    if (auto* vc = selectedViewController())
        return vc->shouldAutorotateToInterfaceOrientation(o);
    return ViewController::shouldAutorotateToInterfaceOrientation(o);
}

void TabBarController::willRotateToInterfaceOrientation(device::Orientation o, double duration) {
    if (auto* vc = selectedViewController())
        vc->willRotateToInterfaceOrientation(o, duration);
}

void TabBarController::willAnimateRotationToInterfaceOrientation(device::Orientation o, double duration) {
    if (auto* vc = selectedViewController())
        vc->willAnimateRotationToInterfaceOrientation(o, duration);
}

void TabBarController::didRotateFromInterfaceOrientation(device::Orientation o) {
    if (auto* vc = selectedViewController())
        vc->didRotateFromInterfaceOrientation(o);
}

} // namespace pw::ui
