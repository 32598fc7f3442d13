/*
 * Runs a translucent progress panel that is laid over a view, showing an indicator and two labels,
 * and fades or zooms it in and out. Property setters may be called from any thread: they store
 * values under a mutex and pass a key path to observeValueForKeyPath, which updates the subviews
 * on the main thread. Showing goes show → optional grace timer → showUsingAnimation, and hiding
 * goes hide → optional minimum-show timer → hideUsingAnimation → done. A showing counter stops a
 * late hide completion from undoing a newer showing. showWhileExecuting runs a task on a detached
 * thread and hides the panel from the main thread once the task returns.
 */
#include "foundation/widgets/ProgressHUD.h"

#include "foundation/widgets/RoundProgressView.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/TextLayout.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace pw {

using gfx::Rect;
using gfx::Size;

namespace {
// Vertical gap between the indicator, the label and the details, added only between items that
// have height.
constexpr double kPadding = 4;
constexpr double kAnimationDuration = 0.3;

// A monotonic clock, so changes to the wall clock cannot stretch or shrink the minShowTime wait.
double now() {
    return core::Clock::shared().monotonic();
}

Size measureLine(const std::optional<std::string>& text, const gfx::Font& font) {
    // No text, or an empty one, takes no room.
    if (!text || text->empty())
        return {};
    // Sizes are rounded up to whole points, e.g. 49.3 x 16.7 becomes 50 x 17, so the text is not
    // clipped.
    const Size s = gfx::TextLayout::measure(*text, font);
    return {std::ceil(s.width), std::ceil(s.height)};
}
} // namespace

// --- creation ---

ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
    // Flexible margins on all four sides keep the panel in place while its superview resizes.
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                        ui::FlexibleBottomMargin);
    setOpaque(false);
    setBackgroundColor(gfx::Color::clear());
    // The panel starts fully transparent and becomes visible only through showUsingAnimation.
    setAlpha(0);
}

// The labels and indicator must exist before observing is switched on, because updateUIForKeypath
// dereferences m_label and m_detailsLabel.
void ProgressHUD::didCreate() {
    setupLabels();
    updateIndicators();
    registerForKVO();
    registerForNotifications();
}

void ProgressHUD::registerForKVO() {
    // The defaults are in place by now, so setting them caused no update.
    m_observing = true;
}

void ProgressHUD::registerForNotifications() {
    // The callback holds the panel only weakly; locking it keeps the panel alive while the handler
    // runs and skips the handler once the panel is gone.
    std::weak_ptr<View> weak = weak_from_this();
    m_orientationToken = core::NotificationCenter::defaultCenter().addObserver(
        ui::kDeviceOrientationDidChangeNotification, [this, weak](const core::Notification&) {
            if (auto keep = weak.lock())
                deviceOrientationDidChange();
        });
}

// Pending timers are cancelled so that none of them fires for this panel after it is destroyed.
ProgressHUD::~ProgressHUD() {
    m_orientationToken.reset();
    m_observing = false;
    m_graceTimer.cancel();
    m_minShowTimer.cancel();
    for (auto& c : m_delayedHides)
        c.cancel();
}

std::shared_ptr<ProgressHUD> ProgressHUD::initWithFrame(const Rect& frame) {
    return View::create<ProgressHUD>(frame);
}

std::shared_ptr<ProgressHUD> ProgressHUD::initWithView(ui::View* view) {
    // A null view gives a zero frame, and the caller must place and size the panel.
    auto hud = initWithFrame(view ? view->bounds() : Rect());
    // Only a window gets the rotation for the current status bar orientation, applied at once
    // without animation.
    if (dynamic_cast<ui::Window*>(view))
        hud->setTransformForCurrentOrientation(false);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::initWithWindow(ui::Window* window) {
    return initWithView(window);
}

// --- class operations ---

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(ui::View* view, bool animated) {
    // With a null view the panel is still shown, but it is attached to nothing.
    auto hud = initWithView(view);
    if (view)
        view->addSubview(hud);
    hud->show(animated);
    return hud;
}

// When several panels are present, the last one in subviews() order wins, because each match
// overwrites found.
ProgressHUD* ProgressHUD::HUDForView(ui::View* view) {
    ProgressHUD* found = nullptr;
    if (!view)
        return nullptr;
    for (const auto& s : view->subviews())
        if (auto* h = dynamic_cast<ProgressHUD*>(s.get()))
            found = h;
    return found;
}

std::vector<ProgressHUD*> ProgressHUD::allHUDsForView(ui::View* view) {
    std::vector<ProgressHUD*> out;
    if (!view)
        return out;
    for (const auto& s : view->subviews())
        if (auto* h = dynamic_cast<ProgressHUD*>(s.get()))
            out.push_back(h);
    return out;
}

bool ProgressHUD::hideHUDForView(ui::View* view, bool animated) {
    ProgressHUD* hud = HUDForView(view);
    if (!hud)
        return false;
    // The panel removes itself from its superview once the hide completes.
    hud->removeFromSuperViewOnHide = true;
    hud->hide(animated);
    return true;
}

int ProgressHUD::hideAllHUDsForView(ui::View* view, bool animated) {
    auto all = allHUDsForView(view);
    // Strong references keep every panel alive through the loop, since a hide without animation
    // can remove a panel from its superview, and that could free it before the raw pointers are
    // used.
    std::vector<std::shared_ptr<View>> keep;
    for (auto* h : all)
        keep.push_back(h->sharedFromThis());
    for (auto* h : all) {
        h->removeFromSuperViewOnHide = true;
        h->hide(animated);
    }
    return static_cast<int>(all.size());
}

// --- labels and indicator ---

void ProgressHUD::setupLabels() {
    // Both labels start with the panel's bounds; layoutSubviews gives them their real frames
    // later.
    m_label = View::create<ui::Label>(bounds());
    m_label->setAdjustsFontSizeToFitWidth(false);
    m_label->setTextAlignment(gfx::TextAlignment::Center);
    m_label->setOpaque(false);
    m_label->setBackgroundColor(gfx::Color::clear());
    m_label->setTextColor(gfx::Color::white());
    m_label->setFont(m_labelFont);
    m_label->setText(m_labelText.value_or(""));
    addSubview(m_label);

    m_detailsLabel = View::create<ui::Label>(bounds());
    m_detailsLabel->setFont(m_detailsLabelFont);
    m_detailsLabel->setAdjustsFontSizeToFitWidth(false);
    m_detailsLabel->setTextAlignment(gfx::TextAlignment::Center);
    m_detailsLabel->setOpaque(false);
    m_detailsLabel->setBackgroundColor(gfx::Color::clear());
    m_detailsLabel->setTextColor(gfx::Color::white());
    // Zero lines together with word wrapping lets the details text run over as many lines as
    // layoutSubviews allows.
    m_detailsLabel->setNumberOfLines(0);
    m_detailsLabel->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    m_detailsLabel->setText(m_detailsLabelText.value_or(""));
    addSubview(m_detailsLabel);
}

void ProgressHUD::updateIndicators() {
    // The mode and custom view are copied under the lock, so the view work below runs without
    // holding it.
    int mode;
    std::shared_ptr<View> custom;
    {
        std::lock_guard lock(m_mutex);
        mode = m_mode;
        custom = m_customView;
    }
    // The old indicator is removed only while it is still this panel's subview; a custom view that
    // was moved elsewhere is left alone.
    auto removeOld = [this] {
        if (m_indicator && m_indicator->superview() == this)
            m_indicator->removeFromSuperview();
    };
    switch (mode) {
    case ProgressHUDModeIndeterminate:
        // The spinner is replaced only when the current indicator is not already one, so setting
        // the same mode again keeps the spinner running.
        if (!dynamic_cast<ui::ActivityIndicatorView*>(m_indicator.get())) {
            removeOld();
            auto spinner = View::create<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
            spinner->setHidesWhenStopped(false);
            // It turns from now on; while the panel is hidden it draws nothing
            // and keeps nothing awake.
            spinner->startAnimating();
            m_indicator = spinner;
            addSubview(m_indicator);
        }
        break;
    case ProgressHUDModeDeterminate:
    case ProgressHUDModeAnnularDeterminate:
        if (!dynamic_cast<RoundProgressView*>(m_indicator.get())) {
            removeOld();
            m_indicator = View::create<RoundProgressView>();
            addSubview(m_indicator);
        }
        // Back to mode 1 keeps the ring: only mode 2 sets it.
        if (mode == ProgressHUDModeAnnularDeterminate)
            static_cast<RoundProgressView*>(m_indicator.get())->setAnnular(true);
        break;
    case ProgressHUDModeCustomView:
        // Selecting the same custom view again changes nothing; a null custom view leaves the
        // panel without an indicator.
        if (m_indicator != custom) {
            removeOld();
            m_indicator = custom;
            if (m_indicator)
                addSubview(m_indicator);
        }
        break;
    case ProgressHUDModeText:
        // Text mode always drops the indicator, so layout centres the labels alone.
        removeOld();
        m_indicator.reset();
        break;
    default:
        break;
    }
}

// --- observed properties ---

void ProgressHUD::observeValueForKeyPath(const std::string& keyPath) {
    // Until didCreate finishes, changes are stored but no update is made.
    if (!m_observing)
        return;
    // On the main thread the update happens right away; from any other thread it is posted there,
    // and it is skipped if the panel has been freed by then.
    if (core::RunLoop::isMainThread()) {
        updateUIForKeypath(keyPath);
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    core::RunLoop::runOnMain(
        [this, weak, keyPath] {
            if (auto keep = weak.lock())
                updateUIForKeypath(keyPath);
        },
        false);
}

void ProgressHUD::updateUIForKeypath(const std::string& keyPath) {
    if (keyPath == "mode" || keyPath == "customView") {
        updateIndicators();
    } else if (keyPath == "labelText") {
        m_label->setText(labelText().value_or(""));
    } else if (keyPath == "labelFont") {
        m_label->setFont(labelFont());
    } else if (keyPath == "detailsLabelText") {
        m_detailsLabel->setText(detailsLabelText().value_or(""));
    } else if (keyPath == "detailsLabelFont") {
        m_detailsLabel->setFont(detailsLabelFont());
    } else if (keyPath == "progress") {
        // Progress is passed on only to a ring indicator and ends with no relayout or redraw,
        // because the panel's size does not depend on it.
        if (auto* p = dynamic_cast<RoundProgressView*>(m_indicator.get()))
            p->setProgress(progress());
        return;
    }
    // Every other key path can change sizes, so the panel is laid out and redrawn again.
    setNeedsLayout();
    setNeedsDisplay();
}

int ProgressHUD::mode() const {
    std::lock_guard lock(m_mutex);
    return m_mode;
}
void ProgressHUD::setMode(int mode) {
    {
        std::lock_guard lock(m_mutex);
        m_mode = mode;
    }
    observeValueForKeyPath("mode");
}
std::shared_ptr<ui::View> ProgressHUD::customView() const {
    std::lock_guard lock(m_mutex);
    return m_customView;
}
void ProgressHUD::setCustomView(std::shared_ptr<ui::View> v) {
    {
        std::lock_guard lock(m_mutex);
        m_customView = std::move(v);
    }
    observeValueForKeyPath("customView");
}
std::optional<std::string> ProgressHUD::labelText() const {
    std::lock_guard lock(m_mutex);
    return m_labelText;
}
void ProgressHUD::setLabelText(std::optional<std::string> t) {
    {
        std::lock_guard lock(m_mutex);
        m_labelText = std::move(t);
    }
    observeValueForKeyPath("labelText");
}
std::optional<std::string> ProgressHUD::detailsLabelText() const {
    std::lock_guard lock(m_mutex);
    return m_detailsLabelText;
}
void ProgressHUD::setDetailsLabelText(std::optional<std::string> t) {
    {
        std::lock_guard lock(m_mutex);
        m_detailsLabelText = std::move(t);
    }
    observeValueForKeyPath("detailsLabelText");
}
gfx::Font ProgressHUD::labelFont() const {
    std::lock_guard lock(m_mutex);
    return m_labelFont;
}
void ProgressHUD::setLabelFont(const gfx::Font& f) {
    {
        std::lock_guard lock(m_mutex);
        m_labelFont = f;
    }
    observeValueForKeyPath("labelFont");
}
gfx::Font ProgressHUD::detailsLabelFont() const {
    std::lock_guard lock(m_mutex);
    return m_detailsLabelFont;
}
void ProgressHUD::setDetailsLabelFont(const gfx::Font& f) {
    {
        std::lock_guard lock(m_mutex);
        m_detailsLabelFont = f;
    }
    observeValueForKeyPath("detailsLabelFont");
}
float ProgressHUD::progress() const {
    std::lock_guard lock(m_mutex);
    return m_progress;
}
void ProgressHUD::setProgress(float p) {
    {
        std::lock_guard lock(m_mutex);
        m_progress = p;
    }
    observeValueForKeyPath("progress");
}

// --- layout and drawing ---

void ProgressHUD::layoutSubviews() {
    const Rect b = bounds();
    const double W = b.width(), H = b.height();
    // A margin is kept on each side of the box and another inside it, so contents are at most W −
    // 4·margin wide.
    const double maxWidth = W - 4 * margin;

    // Worked example: 320×480 bounds, margin 20, a 37×37 spinner and a 50×17 label give a box of
    // 37+17+4+40 = 98 high and 50+40 = 90 wide.
    Size ind = m_indicator ? m_indicator->bounds().size : Size{};
    ind.width = std::min(ind.width, maxWidth);
    double totalWidth = ind.width;
    double totalHeight = ind.height;

    Size lab = measureLine(labelText(), m_label->font());
    lab.width = std::min(lab.width, maxWidth);
    totalWidth = std::max(totalWidth, lab.width);
    totalHeight += lab.height;
    if (lab.height > 0 && ind.height > 0)
        totalHeight += kPadding;

    Size det;
    const auto details = detailsLabelText();
    if (details && !details->empty()) {
        // Details may use only the height left after the items above, one gap and the margins, and
        // never less than zero.
        const double maxHeight = H - totalHeight - kPadding - 4 * margin;
        // At least one point is passed as the wrap width, so a very narrow panel still gives a
        // valid measurement.
        const Size s = gfx::TextLayout::measure(*details, m_detailsLabel->font(), std::max(1.0, maxWidth),
                                                gfx::LineBreakMode::WordWrap);
        det = {std::min(std::ceil(s.width), std::max(0.0, maxWidth)),
               std::min(std::ceil(s.height), std::max(0.0, maxHeight))};
    }
    totalWidth = std::max(totalWidth, det.width);
    totalHeight += det.height;
    if (det.height > 0 && (ind.height > 0 || lab.height > 0))
        totalHeight += kPadding;

    totalWidth += 2 * margin;
    totalHeight += 2 * margin;

    // The contents are stacked centred on the box. In the example, y = round((480−98)/2)+20 = 211,
    // so the spinner sits at x = round(141.5) = 142.
    double y = std::round((H - totalHeight) / 2) + margin + yOffset;
    if (m_indicator)
        m_indicator->setFrame({std::round((W - ind.width) / 2) + xOffset, y, ind.width, ind.height});
    y += ind.height;
    if (lab.height > 0 && ind.height > 0)
        y += kPadding;
    m_label->setFrame({std::round((W - lab.width) / 2) + xOffset, y, lab.width, lab.height});
    y += lab.height;
    if (det.height > 0 && (ind.height > 0 || lab.height > 0))
        y += kPadding;
    m_detailsLabel->setFrame({std::round((W - det.width) / 2) + xOffset, y, det.width, det.height});

    // A square box takes the larger side only where that fits inside the margins; in the example
    // both sides become 98.
    if (square) {
        const double side = std::max(totalWidth, totalHeight);
        if (side <= W - 2 * margin)
            totalWidth = side;
        if (side <= H - 2 * margin)
            totalHeight = side;
    }
    totalWidth = std::max(totalWidth, minSize.width);
    totalHeight = std::max(totalHeight, minSize.height);
    // m_size is the box size that draw reads, so layout must run before the box is drawn
    // correctly.
    m_size = {totalWidth, totalHeight};
    setNeedsDisplay();
}

void ProgressHUD::draw(gfx::Context& ctx, const Rect&) {
    const Rect b = bounds();
    const double W = b.width(), H = b.height();
    // The dimming runs from clear at the centre to 75% black at a radius of min(W, H), and keeps
    // that colour past the end.
    if (dimBackground) {
        ctx.save();
        ctx.clipToRect(b);
        ctx.drawRadialGradient({{0, gfx::Color(0, 0, 0, 0)}, {1, gfx::Color(0, 0, 0, 0.75)}}, {W / 2, H / 2}, 0,
                               {W / 2, H / 2}, std::min(W, H), gfx::GradientDrawsAfterEnd);
        ctx.restore();
    }
    // The box is centred with the same rounding and offsets as layoutSubviews, so it lines up with
    // the subviews.
    const Rect box(std::round((W - m_size.width) / 2) + xOffset, std::round((H - m_size.height) / 2) + yOffset,
                   m_size.width, m_size.height);
    const double r = 4;
    const double pi = std::numbers::pi;
    ctx.setFillColor(gfx::Color::fromWhite(0.15, opacity));
    ctx.beginPath();
    // A rounded rectangle with radius 4: four quarter arcs joined clockwise, starting at the
    // top-left corner.
    ctx.moveTo({box.minX() + r, box.minY()});
    ctx.addArc({box.maxX() - r, box.minY() + r}, r, 3 * pi / 2, 0, true);
    ctx.addArc({box.maxX() - r, box.maxY() - r}, r, 0, pi / 2, true);
    ctx.addArc({box.minX() + r, box.maxY() - r}, r, pi / 2, pi, true);
    ctx.addArc({box.minX() + r, box.minY() + r}, r, pi, 3 * pi / 2, true);
    ctx.closePath();
    ctx.fillPath();
}

// --- showing and hiding ---

void ProgressHUD::show(bool animated) {
    m_useAnimation = animated;
    setUserInteractionEnabled(true);
    // With a grace time the showing is only scheduled. When the timer fires, the panel appears
    // only if a task is still in progress, so a task that ends sooner never shows it.
    if (graceTime > 0) {
        m_graceTimer.cancel();
        std::weak_ptr<View> weak = weak_from_this();
        m_graceTimer = core::RunLoop::current().postAfter(graceTime, [this, weak] {
            if (auto keep = weak.lock())
                handleGraceTimer();
        });
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(m_useAnimation);
}

void ProgressHUD::handleGraceTimer() {
    if (!m_taskInProgress)
        return;
    setNeedsDisplay();
    showUsingAnimation(m_useAnimation);
}

void ProgressHUD::showUsingAnimation(bool animated) {
    // Bumping the counter turns any hide completion still pending from an earlier showing into a
    // no-op.
    ++m_generation;
    View::performWithoutAnimation([&] { setAlpha(0); });
    // Any hide animation still running belongs to an earlier showing.
    layer()->removeAnimation("opacity");
    layer()->removeAnimation("transform");
    // The words are captured now, so later text changes do not change what is reported for this
    // showing.
    const std::string words = shownWords();
    if (!animated) {
        m_showStarted = now();
        View::performWithoutAnimation([&] { setAlpha(1); });
        tellShown(words);
        return;
    }
    // The zoom starts at 1.5 times its size and shrinks to the plain rotation while fading in.
    if (animationType == ProgressHUDAnimationZoom)
        View::performWithoutAnimation(
            [&] { setTransform(m_rotationTransform.concat(gfx::AffineTransform::scaling(1.5, 1.5))); });
    m_showStarted = now();
    // Told once the panel stands, or once its fade is cut short (a hide, a
    // showing after it): the words were in sight then, whatever came of
    // the panel after.
    View::animate(
        kAnimationDuration,
        [&] {
            setAlpha(1);
            if (animationType == ProgressHUDAnimationZoom)
                setTransform(m_rotationTransform);
        },
        [words](bool) { tellShown(words); });
}

std::string ProgressHUD::shownWords() const {
    // Only words a window shows are shown to anyone.
    if (!layer()->isInVisibleTree())
        return {};
    std::string words = labelText().value_or("");
    const std::string details = detailsLabelText().value_or("");
    if (!details.empty())
        words += (words.empty() ? "" : "\n") + details;
    return words;
}

void ProgressHUD::tellShown(const std::string& words) {
    if (!words.empty())
        ui::Application::shared().tipShown(words);
}

void ProgressHUD::hide(bool animated) {
    m_useAnimation = animated;
    // Example: with minShowTime 1 and a panel shown 0.3 ago, the hide is put off by 0.7. A panel
    // never shown skips the wait.
    if (minShowTime > 0 && m_showStarted) {
        const double elapsed = now() - *m_showStarted;
        if (elapsed < minShowTime) {
            m_minShowTimer.cancel();
            std::weak_ptr<View> weak = weak_from_this();
            m_minShowTimer = core::RunLoop::current().postAfter(minShowTime - elapsed, [this, weak] {
                if (auto keep = weak.lock())
                    handleMinShowTimer();
            });
            return;
        }
    }
    hideUsingAnimation(m_useAnimation);
}

void ProgressHUD::handleMinShowTimer() {
    hideUsingAnimation(m_useAnimation);
}

void ProgressHUD::hideUsingAnimation(bool animated) {
    // Without a showing, or when not animated, the panel is hidden and finished at once.
    if (animated && m_showStarted) {
        // The completion holds the panel strongly, so it still exists when the animation ends.
        auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
        const uint64_t generation = m_generation;
        View::animate(
            kAnimationDuration,
            [&] {
                if (animationType == ProgressHUDAnimationZoom)
                    setTransform(m_rotationTransform.concat(gfx::AffineTransform::scaling(0.5, 0.5)));
                // The fade stops just above zero; done() then sets the alpha to exactly 0.
                setAlpha(0.02f);
            },
            [self, generation](bool finished) {
                // A panel shown again meanwhile is not this hide's to undo.
                if (self->m_generation != generation)
                    return;
                self->animationFinished(finished);
            });
    } else {
        View::performWithoutAnimation([&] { setAlpha(0); });
        done();
    }
    // Clearing the start time makes isShown() false and lets a later hide skip the minimum-show
    // wait.
    m_showStarted.reset();
}

void ProgressHUD::animationFinished(bool /*finished*/) {
    // Interrupted or not, the hide completes.
    done();
}

void ProgressHUD::done() {
    // Keeps the panel alive through the delegate call and removeFromSuperview, which may drop its
    // last other owner.
    auto keep = shared_from_this();
    View::performWithoutAnimation([&] { setAlpha(0); });
    if (auto d = m_delegate.lock())
        d->hudWasHidden(*this);
    if (removeFromSuperViewOnHide)
        removeFromSuperview();
}

void ProgressHUD::hideAfterDelay(bool animated, double delay) {
    std::weak_ptr<View> weak = weak_from_this();
    // Each delayed hide is kept as a Cancelable, so the destructor can cancel it and
    // hasScheduledHide can report it.
    m_delayedHides.push_back(core::RunLoop::current().postAfter(delay, [this, weak, animated] {
        if (auto keep = weak.lock())
            hideDelayed(animated);
    }));
    // Forget the ones that are done.
    std::erase_if(m_delayedHides, [](const core::Cancelable& c) { return c.hasRun() || c.isCancelled(); });
}

void ProgressHUD::hideDelayed(bool animated) {
    hide(animated);
}

bool ProgressHUD::hasScheduledHide() const {
    return std::any_of(m_delayedHides.begin(), m_delayedHides.end(),
                       [](const core::Cancelable& c) { return !c.hasRun() && !c.isCancelled(); });
}

void ProgressHUD::showWhileExecuting(std::function<void()> task, bool animated) {
    showWhileExecuting(
        [task = std::move(task)](const std::shared_ptr<void>&, const std::any&) {
            if (task)
                task();
        },
        nullptr, {}, animated);
}

// The execution fields record the current task until cleanUp clears them; the thread works on its
// own copies.
void ProgressHUD::showWhileExecuting(ExecutionMethod method, std::shared_ptr<void> target, std::any object,
                                     bool animated) {
    methodForExecution = std::move(method);
    targetForExecution = std::move(target);
    objectForExecution = std::move(object);
    m_taskInProgress = true;
    std::weak_ptr<View> weak = weak_from_this();
    // The thread holds the panel only weakly; what it runs is its own copy.
    std::thread([weak, method = methodForExecution, target = targetForExecution, object = objectForExecution] {
        launchExecution(weak, method, target, object);
    }).detach();
    // The show comes after the task flag is set, so a grace timer that fires while the task runs
    // still shows the panel.
    show(animated);
}

void ProgressHUD::launchExecution(const std::weak_ptr<ui::View>& panel, const ExecutionMethod& method,
                                  const std::shared_ptr<void>& target, const std::any& object) {
    // The method runs on the background thread; only the cleanup goes back to the main thread, and
    // it is skipped if the panel is gone.
    if (method)
        method(target, object);
    core::RunLoop::runOnMain(
        [panel] {
            if (auto keep = std::static_pointer_cast<ProgressHUD>(panel.lock()))
                keep->cleanUp();
        },
        false);
}

void ProgressHUD::cleanUp() {
    // Clearing the flag first means a grace timer that fires later will not show the panel.
    m_taskInProgress = false;
    m_indicator.reset(); // the view itself stays in the panel
    methodForExecution = nullptr;
    targetForExecution.reset();
    objectForExecution.reset();
    // The hide reuses the animation choice from the last show or hide.
    hide(m_useAnimation);
}

// --- tips ---

void ProgressHUD::showTipsWithLoading(const std::string& text) {
    showTipsWithLoading(text, "");
}

void ProgressHUD::showTipsWithLoading(const std::string& text, const std::string& details) {
    // The current panel is dropped without animation first, which is still subject to minShowTime,
    // and then shown again with the new text.
    hide(false);
    setMode(ProgressHUDModeIndeterminate);
    setLabelText(text);
    setDetailsLabelText(details);
    show(true);
}

void ProgressHUD::showTipsWithoutLoading(const std::string& text) {
    hide(false);
    // Custom view mode shows whatever customView holds; with none set, only the text appears.
    setMode(ProgressHUDModeCustomView);
    setLabelText(text);
    setDetailsLabelText(std::string());
    show(true);
}

void ProgressHUD::showTipsWithoutHideFirst(const std::string& text) {
    // No hide happens first, so a visible panel is reset to transparent by showUsingAnimation and
    // fades in again with the new text.
    setMode(ProgressHUDModeIndeterminate);
    setLabelText(text);
    setDetailsLabelText(std::string());
    show(true);
}

void ProgressHUD::showTipsWithLoadingHideDelay(const std::string& text, float delay) {
    showTipsWithLoading(text);
    // The delayed hide is added after the show, and earlier delayed hides stay scheduled.
    hideAfterDelay(true, delay);
}

void ProgressHUD::showTipsWithLoadingDetailsHideDelay(const std::string& text, const std::string& details,
                                                      float delay) {
    showTipsWithLoading(text, details);
    hideAfterDelay(true, delay);
}

void ProgressHUD::showTipsWithoutLoadingHideDelay(const std::string& text, float delay) {
    showTipsWithoutLoading(text);
    hideAfterDelay(true, delay);
}

void ProgressHUD::showTipsWithoutHideFirstHideDelay(const std::string& text, float delay) {
    showTipsWithoutHideFirst(text);
    hideAfterDelay(true, delay);
}

void ProgressHUD::showTipsWithLoadingLettingTouchesThrough(const std::string& text) {
    showTipsWithLoading(text);
    // Must come after the show, since show always turns user interaction back on.
    setUserInteractionEnabled(false);
}

void ProgressHUD::showTipsWithoutLoadingLettingTouchesThroughHideDelay(const std::string& text, float delay) {
    showTipsWithoutLoadingHideDelay(text, delay);
    setUserInteractionEnabled(false);
}

// --- orientation ---

void ProgressHUD::setTransformForCurrentOrientation(bool animated) {
    // The panel takes its superview's bounds; during initWithView it has no superview yet, so it
    // keeps its frame.
    if (superview()) {
        setBounds(superview()->bounds());
        setNeedsDisplay();
    }
    const auto o = ui::Application::shared().statusBarOrientation();
    double angle = 0;
    if (o == device::Orientation::LandscapeRight) // home button left
        angle = -std::numbers::pi / 2;
    else if (o == device::Orientation::LandscapeLeft) // home button right
        angle = std::numbers::pi / 2;
    else if (o == device::Orientation::PortraitUpsideDown)
        angle = std::numbers::pi;
    // Landscape swaps the sides, e.g. 320×480 becomes 480×320, so that after rotation the panel
    // again covers the screen.
    if (device::Device::isLandscape(o)) {
        const Rect b = bounds();
        setBounds({0, 0, b.height(), b.width()});
    }
    m_rotationTransform = gfx::AffineTransform::rotation(angle);
    if (animated)
        View::animate(0.3, [&] { setTransform(m_rotationTransform); });
    else
        View::performWithoutAnimation([&] { setTransform(m_rotationTransform); });
}

void ProgressHUD::deviceOrientationDidChange() {
    View* parent = superview();
    if (!parent)
        return;
    // Only a panel placed directly in a window rotates itself; inside another view it only follows
    // that view's bounds.
    if (dynamic_cast<ui::Window*>(parent)) {
        setTransformForCurrentOrientation(true);
    } else {
        setBounds(parent->bounds());
        setNeedsDisplay();
    }
}

} // namespace pw
