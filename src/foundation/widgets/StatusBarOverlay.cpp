/*
 * Runs a single window laid over the status bar that shows queued text messages, with a spinner or
 * a finish mark, a progress strip, and a drop-down panel holding either a message history or
 * detail text. Messages are posted on any thread but handled on the main thread. They enter a
 * locked queue at the front and are shown from the back, one at a time: each shown record is
 * popped and a timer runs the next step. Tapping the strip shrinks or expands it, or moves the
 * panel, depending on the tap animation setting. Status-bar frame changes turn the whole window.
 */
#include "foundation/widgets/StatusBarOverlay.h"

#include "foundation/widgets/StatusBarBackgroundImage.h"
#include "foundation/widgets/WidgetHelpers.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace pw {

using Layout = StatusBarOverlayLayout;

namespace {

// Set once on the main thread and read from any thread, hence atomic.
std::atomic<StatusBarOverlay*> g_shared{nullptr};

gfx::Font finishFont() {
    // Falls back to the bold system font at the same size when the named font cannot be made.
    return gfx::Font::named("HelveticaNeue-Bold", 22).value_or(gfx::Font::boldSystemFont(22));
}

const gfx::Color kGrey191 = gfx::Color::fromRGB255(191, 191, 191);

// Blank: nothing but tabs and space separators (the ideographic space of
// Chinese text among them); line breaks are not blank.
bool isBlank(const std::string& text) {
    // An empty text has no characters and so counts as blank; that keeps empty label texts out of
    // the history.
    for (char16_t c : core::text::toUtf16Lenient(text)) {
        const bool space = c == u'\t' || c == u' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
                           c == 0x202F || c == 0x205F || c == 0x3000;
        if (!space)
            return false;
    }
    return true;
}

} // namespace

StatusBarOverlay& StatusBarOverlay::sharedInstance() {
    // Fast path once the overlay exists, on any thread.
    if (auto* p = g_shared.load())
        return *p;
    if (!core::RunLoop::isMainThread()) {
        // Views are made on the main thread only; a first call from elsewhere waits for it there.
        core::RunLoop::runOnMain([] { sharedInstance(); }, true);
        return *g_shared.load();
    }
    // Lives for the rest of the process, as the one overlay does: never destroyed,
    // so nothing runs its teardown after the platform's statics are gone.
    static auto* keep = new std::shared_ptr<StatusBarOverlay>(create());
    // Stored only after create has returned, so other threads never see an overlay whose didCreate
    // has not yet run.
    g_shared.store(keep->get());
    return **keep;
}

StatusBarOverlay::StatusBarOverlay() = default;

StatusBarOverlay::~StatusBarOverlay() {
    // The timer bodies capture a raw this, so each pending one is cancelled before the object goes
    // away.
    m_pendingHide.cancel();
    m_pendingClearHistory.cancel();
    m_pendingStep.cancel();
    m_pendingRotation.cancel();
    m_delegate.reset();
}

std::shared_ptr<StatusBarOverlay> StatusBarOverlay::self() {
    // The window's shared_from_this is typed as a View, so it is cast down to reach the overlay's
    // own members.
    return std::static_pointer_cast<StatusBarOverlay>(shared_from_this());
}

bool StatusBarOverlay::isPad() const {
    return device::Device::current().idiom() == device::Idiom::Pad;
}

void StatusBarOverlay::didCreate() {
    Window::didCreate();
    auto& app = ui::Application::shared();
    // The status bar's frame is used when there is one; an empty frame falls back to a full
    // screen-width bar of the layout's bar height.
    gfx::Rect bar = app.statusBarFrame();
    if (bar.isEmpty())
        bar = {0, 0, app.screenBounds().width(), Layout::kBarHeight};
    // Made while the interface is turned, the bar stands on its side: the
    // strip is built upright along it and the window turned onto it at the
    // end, as a turn would; built across it, its labels had no width.
    const bool turned = app.statusBarOrientation() != device::Orientation::Portrait;
    // Swaps the sides so the bar is always long and low: a 20 by 480 bar becomes 480 by 20.
    if (bar.height() > bar.width())
        bar = {0, 0, bar.height(), bar.width()};
    bar = Layout::creationFrame(bar, isPad());

    // 1. The window: just above the status bar, transparent until a message comes.
    setWindowLevel(ui::kWindowLevelStatusBar + 1.0);
    setFrame(bar);
    setAlpha(0);
    setBackgroundColor(gfx::Color::clear());
    makeVisible();
    // The shrunk box is derived from the creation frame here and again on every turn, since
    // isShrinked compares against its width.
    m_smallFrame = Layout::smallFrameFor(bar);

    // 2-4. The detail panel, above the screen until it drops down.
    const double w = Layout::detailPanelWidth(isPad());
    // When turned, the window is later laid out along the bar, so the panel is centred on the
    // bar's length rather than on the screen's width.
    const double across = turned ? bar.width() : app.screenBounds().width();
    // Starts with its top at minus its own height, so its bottom edge sits at 0, above the bar;
    // isDetailViewHidden reads that as hidden.
    m_detailView = View::create(gfx::Rect((across - w) / 2, -Layout::kDetailPanelHeight, w, Layout::kDetailPanelHeight));
    m_detailView->setBackgroundColor(gfx::Color::black());
    m_detailView->setAlpha(0.9);
    m_detailView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    m_detailView->setClipsToBounds(true);
    m_detailView->layer()->setCornerRadius(10);
    m_detailView->layer()->setBorderWidth(2.5);
    m_detailTextView = View::create<ui::TextView>(gfx::Rect(0, 20, w, 125));
    m_detailTextView->setBackgroundColor(gfx::Color::clear());
    m_detailTextView->setUserInteractionEnabled(false);
    m_detailTextView->editable = false;
    m_detailView->addSubview(m_detailTextView);
    m_historyTableView = ui::TableView::create(gfx::Rect(0, 20, w, 125));
    // The aliasing constructor shares the overlay's ownership count while pointing at its
    // data-source part.
    m_historyTableView->setDataSource(std::shared_ptr<ui::TableViewDataSource>(self(), this));
    m_historyTableView->rowHeight = Layout::kHistoryRowHeight;
    m_historyTableView->separatorStyle = ui::TableViewSeparatorStyle::None;
    m_historyTableView->setBackgroundColor(gfx::Color::clear());
    m_historyTableView->setOpaque(false);
    m_detailView->addSubview(m_historyTableView);
    // Custom mode hides both the history table and the text view until a mode is chosen.
    setDetailViewMode(OverlayDetailViewModeCustom);
    addSubview(m_detailView);

    // 5. The strip.
    const gfx::Rect strip(0, 0, bar.width(), bar.height());
    m_backgroundView = View::create(strip);
    m_backgroundView->setClipsToBounds(true);
    m_backgroundView->setAutoresizingMask(ui::FlexibleWidth);
    // Kept as the frame to return to when the strip is expanded after being shrunk.
    m_oldBackgroundViewFrame = strip;
    // Callbacks hold a weak pointer and do nothing once the overlay is gone.
    std::weak_ptr<View> weak = weak_from_this();
    m_backgroundView->addGestureRecognizer(ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer& g) {
        if (auto s = std::static_pointer_cast<StatusBarOverlay>(weak.lock()))
            s->contentViewClicked(g);
    }));

    // 6-7. The background pictures.
    m_defaultStatusBarImage = StatusBarBackgroundImage::image(false).stretchable(2, 0);
    m_defaultStatusBarImageShrinked = StatusBarBackgroundImage::image(true).stretchable(2, 0);
    m_statusBarBackgroundImageView = View::create<ui::ImageView>();
    m_statusBarBackgroundImageView->setFrame(strip);
    // Black shows through when no picture is set, which is what the dark scheme relies on.
    m_statusBarBackgroundImageView->setBackgroundColor(gfx::Color::black());
    m_statusBarBackgroundImageView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_backgroundView->addSubview(m_statusBarBackgroundImageView);

    // 8. The spinner, a little smaller than its natural size.
    const double h = strip.height();
    m_activityIndicator = View::create<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    // Placed 3 points down with sides 6 points short of the strip's height; for a 20-point strip
    // that is a 14-point square at x 6.
    m_activityIndicator->setFrame({6, 3, h - 6, h - 6});
    m_activityIndicator->setHidesWhenStopped(true);
    m_activityIndicator->setTransform(gfx::AffineTransform::scaling(0.75, 0.75));
    m_backgroundView->addSubview(m_activityIndicator);

    // 9. The check mark or cross.
    m_finishedLabel = View::create<ui::Label>(gfx::Rect(4, 1, h, h - 1));
    m_finishedLabel->setShadowOffset({0, 1});
    m_finishedLabel->setBackgroundColor(gfx::Color::clear());
    m_finishedLabel->setHidden(true);
    m_finishedLabel->setText("✓");
    m_finishedLabel->setTextAlignment(gfx::TextAlignment::Center);
    m_finishedLabel->setFont(finishFont());
    m_finishedLabel->setAdjustsFontSizeToFitWidth(true);
    m_backgroundView->addSubview(m_finishedLabel);

    // 10. The two labels that take turns; the second waits below the strip.
    for (int i = 0; i < 2; ++i) {
        // Both labels inset 30 points on each side (a 320-point strip gives 260-point labels); the
        // first sits in the strip, the second at y = h, just below it and clipped from view.
        auto label = View::create<ui::Label>(gfx::Rect(30, i == 0 ? 0 : h, strip.width() - 60, h - 1));
        label->setBackgroundColor(gfx::Color::clear());
        label->setShadowOffset({0, 1});
        label->setFont(gfx::Font::boldSystemFont(12));
        label->setTextAlignment(gfx::TextAlignment::Center);
        label->setNumberOfLines(1);
        // A text longer than the strip (a phone's is 260 points) gives up
        // its middle, not its end: what it comes to (how many files, why a
        // book was refused) stands at the end, and still shows.
        label->setLineBreakMode(gfx::LineBreakMode::TruncateMiddle);
        label->setAutoresizingMask(ui::FlexibleWidth);
        m_backgroundView->addSubview(label);
        (i == 0 ? m_statusLabel1 : m_statusLabel2) = std::move(label);
    }
    // The second label starts as the hidden one, so visibleStatusLabel returns the first.
    m_hiddenStatusLabel = m_statusLabel2.get();

    // 11. The progress strip.
    m_progress = 1.0;
    m_progressView = View::create<ui::ImageView>();
    m_progressView->setFrame(m_statusBarBackgroundImageView->frame());
    m_progressView->setOpaque(false);
    m_progressView->setHidden(true);
    m_progressView->setAlpha(0.4);
    m_backgroundView->addSubview(m_progressView);

    // 12. The strip lies over the panel's top 20 points.
    addSubview(m_backgroundView);

    // 13. Turns and the application's active time.
    auto& nc = core::NotificationCenter::defaultCenter();
    m_frameObserver = nc.addObserver(ui::kWillChangeStatusBarFrameNotification, [weak](const core::Notification& n) {
        if (auto s = std::static_pointer_cast<StatusBarOverlay>(weak.lock()))
            s->didChangeStatusBarFrame(n);
    });
    m_activeObserver = nc.addObserver(ui::kDidBecomeActiveNotification, [weak](const core::Notification& n) {
        if (auto s = std::static_pointer_cast<StatusBarOverlay>(weak.lock()))
            s->applicationDidBecomeActive(n);
    });
    m_resignObserver = nc.addObserver(ui::kWillResignActiveNotification, [weak](const core::Notification& n) {
        if (auto s = std::static_pointer_cast<StatusBarOverlay>(weak.lock()))
            s->applicationWillResignActive(n);
    });
    // Turns the upright-built window onto the sideways bar, the same path a later frame change
    // takes.
    if (turned)
        rotateToStatusBarFrame();
}

void StatusBarOverlay::applicationWillResignActive(const core::Notification&) {
    // Sets the forced-hide flag, so no queued message is shown while the application is inactive.
    hideTemporary();
}

void StatusBarOverlay::applicationDidBecomeActive(const core::Notification&) {
    // Clears that flag and resumes the queue.
    show();
}

// --- posting ---

core::Value StatusBarOverlay::messageRecord(const std::string& text, OverlayMessageType type, double duration,
                                            bool animated, bool immediate) {
    // A message travels as a map with five keys; postMessageDictionary reads the same keys back.
    core::Value r = core::Value::map();
    r.set(kOverlayMessageText, text);
    r.set(kOverlayMessageType, static_cast<int64_t>(type));
    r.set(kOverlayMessageDuration, duration);
    r.set(kOverlayMessageAnimation, animated);
    r.set(kOverlayMessageImmediate, immediate);
    return r;
}

void StatusBarOverlay::postMessageDictionary(const core::Value& record) {
    // Missing or mistyped fields fall back to defaults: empty text (which postMessage then drops),
    // type 0, no duration, no animation, not immediate.
    const std::string text = record[kOverlayMessageText].asString().value_or("");
    const auto type = static_cast<OverlayMessageType>(record[kOverlayMessageType].asInt().value_or(0));
    const double duration = record[kOverlayMessageDuration].asDouble().value_or(0);
    const bool animated = record[kOverlayMessageAnimation].asBool().value_or(false);
    const bool immediate = record[kOverlayMessageImmediate].asBool().value_or(false);
    postMessage(text, type, duration, animated, immediate);
}

void StatusBarOverlay::postMessage(const std::string& text, OverlayMessageType type, double duration, bool animated,
                                   bool immediate) {
    // Empty text is ignored, on any thread.
    if (text.empty())
        return;
    if (!core::RunLoop::isMainThread()) {
        // The worker waits until the main thread has taken the message, so what it
        // posts next (or reads of the queue) comes after it.
        std::weak_ptr<View> weak = weak_from_this();
        core::RunLoop::runOnMain(
            [weak, text, type, duration, animated, immediate] {
                if (auto s = std::static_pointer_cast<StatusBarOverlay>(weak.lock()))
                    s->postMessage(text, type, duration, animated, immediate);
            },
            true);
        return;
    }
    core::Value record = messageRecord(text, type, duration, animated, immediate);
    {
        std::lock_guard lock(m_queueLock);
        // New records go in at the front and are shown from the back, so messages appear in the
        // order they were posted.
        m_messageQueue.insert(m_messageQueue.begin(), std::move(record));
    }
    // While a message is being shown, the pending step timer picks up the new record later.
    if (!m_active)
        showNextMessage();
}

void StatusBarOverlay::postImmediateMessage(const std::string& text, OverlayMessageType type, double duration,
                                            bool animated) {
    if (!core::RunLoop::isMainThread()) {
        std::weak_ptr<View> weak = weak_from_this();
        core::RunLoop::runOnMain(
            [weak, text, type, duration, animated] {
                if (auto s = std::static_pointer_cast<StatusBarOverlay>(weak.lock()))
                    s->postImmediateMessage(text, type, duration, animated);
            },
            true);
        return;
    }
    std::vector<core::Value> discarded;
    {
        std::lock_guard lock(m_queueLock);
        // The last record is on display (or next): it always stays.
        std::vector<core::Value> kept;
        // Walks the queue keeping only the back record, plus any immediate records when
        // canRemoveImmediateMessagesFromQueue is false; everything else is collected for the
        // delegate.
        for (size_t i = 0; i < m_messageQueue.size(); ++i) {
            const core::Value& r = m_messageQueue[i];
            const bool last = i + 1 == m_messageQueue.size();
            const bool wasImmediate = r[kOverlayMessageImmediate].asBool().value_or(false);
            if (last || (!canRemoveImmediateMessagesFromQueue && wasImmediate))
                kept.push_back(r);
            else
                discarded.push_back(r);
        }
        m_messageQueue = std::move(kept);
    }
    // The delegate is told outside the lock, so it may post in turn.
    if (!discarded.empty())
        if (auto d = m_delegate.lock())
            d->statusBarOverlayDidClearMessageQueue(discarded);
    // The new message is posted flagged immediate, so a later immediate post keeps it when that
    // flag is false.
    postMessage(text, type, duration, animated, true);
}

size_t StatusBarOverlay::queuedMessageCount() const {
    std::lock_guard lock(m_queueLock);
    return m_messageQueue.size();
}

void StatusBarOverlay::removeLastRecord() {
    // Drops the back record, which is the message just shown; an empty queue is left as is.
    std::lock_guard lock(m_queueLock);
    if (!m_messageQueue.empty())
        m_messageQueue.pop_back();
}

// --- display cycle ---

void StatusBarOverlay::scheduleNextStep() {
    // Any earlier pending step is cancelled, so at most one next-message timer is ever
    // outstanding.
    m_pendingStep.cancel();
    m_pendingStep = WidgetHelpers::after(*this, kNextMessageDelay, [this] { showNextMessage(); });
}

void StatusBarOverlay::showNextMessage() {
    auto& app = ui::Application::shared();
    for (;;) {
        // After hideTemporary, nothing is shown until show clears the flag and calls this again.
        if (m_forcedToHide)
            return;
        core::Value record;
        {
            std::lock_guard lock(m_queueLock);
            if (m_messageQueue.empty()) {
                m_active = false;
                return;
            }
            // Marked active under the lock while the record is still queued, so a post from
            // another turn of the main loop only adds to the queue.
            m_active = true;
            // The record is copied and left in the queue; it is removed only once its text has
            // been put on display.
            record = m_messageQueue.back();
        }
        const std::string text = record[kOverlayMessageText].asString().value_or("");
        const auto type = static_cast<OverlayMessageType>(record[kOverlayMessageType].asInt().value_or(0));
        const double duration = record[kOverlayMessageDuration].asDouble().value_or(0);
        const bool animated = record[kOverlayMessageAnimation].asBool().value_or(false);

        // While the status bar itself is hidden, every queued message is discarded, not kept for
        // later.
        if (app.isStatusBarHidden()) {
            std::lock_guard lock(m_queueLock);
            m_messageQueue.clear();
            m_active = false;
            return;
        }
        // A repeat of the text on display is dropped without a new slide.
        if (!isReallyHidden() && visibleStatusLabel().text() == text) {
            removeLastRecord();
            continue;
        }

        // A new message restarts the timers: the previous one's hide and history clearing no
        // longer fire.
        m_pendingHide.cancel();
        m_pendingClearHistory.cancel();

        const ui::StatusBarStyle style = app.statusBarStyle();
        setStatusBarBackgroundForStyle(style);
        setColorSchemeForStatusBarStyle(style, type);
        updateUIForMessageType(type, duration);

        // When the window is invisible, the visible label is blanked first so the slide comes in
        // from empty (a blank text never enters the history), and the window fades in.
        if (isReallyHidden()) {
            visibleStatusLabel().setText("");
            fade(false);
        }

        if (animated) {
            ui::Label& waiting = *m_hiddenStatusLabel;
            waiting.setText(text);
            updateProgressViewSizeForLabel(waiting);
            gfx::Rect wf = waiting.frame();
            // The waiting label is put back just below the strip: after the last slide it was left
            // a bar height above it, off the top.
            wf.origin.y = Layout::kBarHeight;
            View::performWithoutAnimation([&] { waiting.setFrame(wf); });
            ui::Label* visible = &visibleStatusLabel();
            ui::Label* arriving = m_hiddenStatusLabel;
            ui::BlockAnimationOptions o;
            o.duration = kSlideDuration;
            o.allowUserInteraction = true;
            std::weak_ptr<View> weak = weak_from_this();
            // Both labels move up one bar height: the shown one leaves the top and the waiting one
            // lands at y 0.
            View::animate(
                o,
                [visible, arriving] {
                    for (ui::Label* l : {visible, arriving}) {
                        gfx::Rect f = l->frame();
                        f.origin.y -= Layout::kBarHeight;
                        l->setFrame(f);
                    }
                },
                [weak, visible, text](bool) {
                    auto s = std::static_pointer_cast<StatusBarOverlay>(weak.lock());
                    if (!s)
                        return;
                    // The outgoing text goes to history before the delegate is told, so
                    // callDelegateWithNewMessage reads it as the old message.
                    s->addMessageToHistory(visible->text());
                    // The label that left becomes the waiting one; the two swap roles on every
                    // animated message.
                    s->m_hiddenStatusLabel = visible;
                    s->removeLastRecord();
                    s->callDelegateWithNewMessage(text);
                    s->scheduleNextStep();
                });
        } else {
            // Without animation there is no slide: the same label is overwritten after its old
            // text is saved to history.
            addMessageToHistory(visibleStatusLabel().text());
            visibleStatusLabel().setText(text);
            updateProgressViewSizeForLabel(visibleStatusLabel());
            removeLastRecord();
            callDelegateWithNewMessage(text);
            scheduleNextStep();
        }
        m_lastPostedMessage = text;
        return;
    }
}

void StatusBarOverlay::updateUIForMessageType(OverlayMessageType type, double duration) {
    // An activity message keeps the spinner (unless hidesActivity) and leaves the progress as it
    // is; any other type shows a finish mark and fills the progress.
    if (type == OverlayMessageTypeActivity) {
        m_hideInProgress = false;
        m_finishedLabel->setHidden(true);
        if (hidesActivity) {
            m_activityIndicator->stopAnimating();
            m_activityIndicator->setHidden(true);
        } else {
            m_activityIndicator->startAnimating();
            m_activityIndicator->setHidden(false);
        }
    } else {
        m_hideInProgress = true;
        // With hidesActivity set, neither the spinner nor the mark is shown.
        m_finishedLabel->setHidden(hidesActivity);
        m_activityIndicator->stopAnimating();
        m_activityIndicator->setHidden(true);
        if (type == OverlayMessageTypeError) {
            m_finishedLabel->setFont(gfx::Font::boldSystemFont(19));
            m_finishedLabel->setText("✗");
        } else {
            m_finishedLabel->setFont(finishFont());
            m_finishedLabel->setText("✓");
        }
        // Sets progress to 1, the top of its range, which setProgress always accepts unless it is
        // already 1.
        setProgress(1.0);
    }
    // A duration of zero or less leaves the message up until another message or an explicit hide.
    if (duration > 0) {
        m_pendingHide = WidgetHelpers::after(*this, duration, [this] { hide(); });
        // Hiding and clearing the history fire at the same moment, so a dropped-down history
        // empties as the overlay fades.
        m_pendingClearHistory = WidgetHelpers::after(*this, duration, [this] { clearHistory(); });
    }
}

void StatusBarOverlay::callDelegateWithNewMessage(const std::string& text) {
    auto d = m_delegate.lock();
    if (!d)
        return;
    std::optional<std::string> old;
    // The old message is the last history entry; blank texts never enter the history, so it can be
    // an earlier message, or absent when the history is empty.
    if (!m_messageHistory.empty())
        old = m_messageHistory.back();
    d->statusBarOverlayDidSwitchFromOldMessage(old, text);
}

void StatusBarOverlay::fade(bool hidden, std::function<void(bool)> completion) {
    // A shrunk overlay changes without animation and calls the completion at once with true.
    if (isShrinked()) {
        setHidden(hidden, true);
        if (completion)
            completion(true);
        return;
    }
    View::animate(
        kFadeDuration, [this, hidden] { setHidden(hidden, true); }, std::move(completion));
}

void StatusBarOverlay::hide() {
    m_activityIndicator->stopAnimating();
    // Both labels are emptied, so after the fade the next message starts from a blank strip.
    m_statusLabel1->setText("");
    m_statusLabel2->setText("");
    m_hideInProgress = false;
    m_pendingHide.cancel();
    setDetailViewHidden(true, true);
    std::weak_ptr<View> weak = weak_from_this();
    fade(true, [weak](bool finished) {
        auto s = std::static_pointer_cast<StatusBarOverlay>(weak.lock());
        // A message that came up during the fade has taken the window back.
        if (!s || !finished)
            return;
        if (auto d = s->m_delegate.lock())
            d->statusBarOverlayDidHide();
    });
}

void StatusBarOverlay::hideTemporary() {
    m_forcedToHide = true;
    fade(true);
}

void StatusBarOverlay::show() {
    m_forcedToHide = false;
    // Already visible: the flag is cleared and nothing else changes.
    if (!isReallyHidden())
        return;
    // Fades in only if there is still text to show; otherwise showNextMessage fades in itself when
    // it takes a record.
    if (!visibleStatusLabel().text().empty())
        fade(false);
    showNextMessage();
}

// --- history ---

void StatusBarOverlay::addMessageToHistory(const std::string& text) {
    if (isBlank(text))
        return;
    // Every non-blank text is recorded, even with history off; only the table and panel updates
    // are skipped.
    m_messageHistory.push_back(text);
    if (!isHistoryEnabled())
        return;
    // Re-applies the panel's current state, so a shown panel grows to fit the added row.
    setDetailViewHidden(isDetailViewHidden(), true);
    // The new text is the last entry, so its row is size - 1; the first message added gives row 0.
    const ui::IndexPath row{0, static_cast<int64_t>(m_messageHistory.size()) - 1};
    m_historyTableView->insertRows({row}, true);
    m_historyTableView->scrollToRow(row, ui::TableViewScrollPosition::Top, true);
}

void StatusBarOverlay::clearHistory() {
    m_messageHistory.clear();
    // Reloading rather than deleting rows keeps the table in step with the emptied list in one
    // call.
    m_historyTableView->reloadData();
}

void StatusBarOverlay::setHistoryEnabled(bool enabled) {
    setDetailViewMode(enabled ? OverlayDetailViewModeHistory : OverlayDetailViewModeCustom);
    // Enabling only switches the mode; the panel stays as it is until it is shown.
    if (!enabled)
        m_historyTableView->setHidden(true);
}

int64_t StatusBarOverlay::numberOfRows(ui::TableView&, int64_t) {
    // One section; every history entry is a row, oldest first.
    return static_cast<int64_t>(m_messageHistory.size());
}

std::shared_ptr<ui::TableViewCell> StatusBarOverlay::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    static const std::string kCellId = "StatusBarOverlayHistoryCellID";
    auto cell = table.dequeueReusableCell(kCellId);
    if (!cell)
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Value1, kCellId);
    // Any style other than the default counts as dark here and gets white text; the default style
    // gets grey.
    const bool dark = ui::Application::shared().statusBarStyle() != ui::StatusBarStyle::Default;
    const gfx::Color c = dark ? gfx::Color::white() : kGrey191;
    cell->textLabel().setFont(gfx::Font::boldSystemFont(10));
    cell->detailTextLabel().setFont(gfx::Font::boldSystemFont(12));
    cell->textLabel().setTextColor(c);
    cell->detailTextLabel().setTextColor(c);
    const size_t i = static_cast<size_t>(ip.row);
    // A row past the end of the list gets an empty text instead of an out-of-range read.
    cell->textLabel().setText(i < m_messageHistory.size() ? m_messageHistory[i] : std::string());
    cell->detailTextLabel().setText("✓");
    return cell;
}

// --- saved state ---

void StatusBarOverlay::saveStateSynchronized(bool synchronize) {
    auto& defaults = core::UserDefaults::standard();
    // Only the shrunk state is saved; restoreState reads it back unanimated, defaulting to not
    // shrunk.
    defaults.set(kStatusBarOverlayStateShrinked, isShrinked());
    if (synchronize)
        defaults.synchronize();
}

void StatusBarOverlay::restoreState() {
    setShrinked(core::UserDefaults::standard().getBool(kStatusBarOverlayStateShrinked).value_or(false), false);
}

// --- views ---

void StatusBarOverlay::addSubviewToBackgroundView(std::shared_ptr<ui::View> view) {
    // Added views are made non-interactive before joining the strip, at the end or at the given
    // index among its subviews.
    view->setUserInteractionEnabled(false);
    m_backgroundView->addSubview(std::move(view));
}

void StatusBarOverlay::addSubviewToBackgroundView(std::shared_ptr<ui::View> view, size_t index) {
    view->setUserInteractionEnabled(false);
    m_backgroundView->insertSubview(std::move(view), index);
}

ui::Label& StatusBarOverlay::visibleStatusLabel() const {
    // Whichever label is not marked as the hidden one is the visible one.
    return m_hiddenStatusLabel == m_statusLabel1.get() ? *m_statusLabel2 : *m_statusLabel1;
}

bool StatusBarOverlay::isReallyHidden() const {
    // Counts as hidden either when faded to zero alpha or when the view flag is set.
    return alpha() == 0 || isHidden();
}

void StatusBarOverlay::setHidden(bool hidden, bool useAlpha) {
    // useAlpha fades by alpha, which isReallyHidden also treats as hidden, while keeping the view
    // itself in the tree.
    if (useAlpha)
        setAlpha(hidden ? 0.0 : 1.0);
    else
        View::setHidden(hidden);
}

bool StatusBarOverlay::isShrinked() const {
    // Shrunk is judged by width alone: a strip as wide as the small box counts as shrunk.
    return m_backgroundView->frame().width() == m_smallFrame.width();
}

void StatusBarOverlay::setShrinked(bool shrinked, bool animated) {
    auto change = [this, shrinked] {
        if (shrinked) {
            // The full frame is saved before shrinking, so expanding puts the strip back where it
            // was.
            m_oldBackgroundViewFrame = m_backgroundView->frame();
            m_backgroundView->setFrame(m_smallFrame);
            m_statusLabel1->setHidden(true);
            m_statusLabel2->setHidden(true);
        } else {
            m_backgroundView->setFrame(m_oldBackgroundViewFrame);
            m_statusLabel1->setHidden(false);
            m_statusLabel2->setHidden(false);
            // The labels may have been squeezed by the small box's width.
            for (auto& l : {m_statusLabel1, m_statusLabel2}) {
                gfx::Rect f = l->frame();
                // Restores the 30-point inset on each side: a 320-point strip gives 260-point
                // labels.
                f.size.width = m_backgroundView->frame().width() - 60;
                l->setFrame(f);
            }
        }
    };
    if (animated)
        View::animate(kShrinkDuration, change);
    else
        View::performWithoutAnimation(change);
    // Runs after the change so the shrunk or full picture matches the new state.
    setStatusBarBackgroundForStyle(ui::Application::shared().statusBarStyle());
}

bool StatusBarOverlay::isDetailViewHidden() const {
    const gfx::Rect f = m_detailView->frame();
    // Also hidden when the panel's bottom edge is above the bar: the starting frame, at minus its
    // height, ends at 0.
    return m_detailView->isHidden() || m_detailView->alpha() == 0 || f.y() + f.height() < Layout::kBarHeight;
}

void StatusBarOverlay::setDetailViewHidden(bool hidden, bool animated) {
    const gfx::Rect current = m_detailView->frame();
    gfx::Rect target;
    if (hidden) {
        target = Layout::hiddenDetailFrame(current);
    } else {
        if (m_detailViewMode == OverlayDetailViewModeHistory) {
            gfx::Rect t = m_historyTableView->frame();
            // In history mode the table is moved, without animation, by the layout's offset for
            // the current row count before the panel slides.
            t.origin.y = Layout::kBarHeight - Layout::historyOffset(m_messageHistory.size());
            View::performWithoutAnimation([&] { m_historyTableView->setFrame(t); });
        }
        target = Layout::shownDetailFrame(m_detailViewMode, current, m_messageHistory.size(),
                                          m_detailTextView->frame().height());
    }
    auto panel = m_detailView;
    if (!animated) {
        View::performWithoutAnimation([&] { panel->setFrame(target); });
        return;
    }
    ui::BlockAnimationOptions o;
    o.duration = kDetailDuration;
    // Hiding eases out and showing eases in.
    o.curve = hidden ? ui::TimingFunction::EaseOut : ui::TimingFunction::EaseIn;
    View::animate(o, [panel, target] { panel->setFrame(target); });
}

void StatusBarOverlay::setDetailViewMode(OverlayDetailViewMode mode) {
    m_detailViewMode = mode;
    m_historyTableView->setHidden(mode != OverlayDetailViewModeHistory);
    m_detailTextView->setHidden(mode != OverlayDetailViewModeDetailText);
}

void StatusBarOverlay::setDetailText(const std::string& text) {
    // Setting the same text again does nothing.
    if (text == m_detailText)
        return;
    m_detailText = text;
    m_detailTextView->setText(text);
    updateDetailTextViewHeight();
    // Re-applies the panel's current state, so a shown panel resizes to the new text height.
    setDetailViewHidden(isDetailViewHidden(), true);
}

void StatusBarOverlay::updateDetailTextViewHeight() {
    // Layout runs first so contentSize reflects the new text before it becomes the frame height.
    m_detailTextView->layoutIfNeeded();
    gfx::Rect f = m_detailTextView->frame();
    f.size.height = m_detailTextView->contentSize().height;
    m_detailTextView->setFrame(f);
}

void StatusBarOverlay::setAnimation(OverlayTapAnimation animation) {
    m_animation = animation;
    // These modes never use the panel, so an open one is closed; the panel mode instead expands a
    // shrunk strip.
    if (animation == OverlayTapAnimationNone || animation == OverlayTapAnimationShrink) {
        if (!isDetailViewHidden())
            setDetailViewHidden(true, true);
    } else if (isShrinked()) {
        setShrinked(false, true);
    }
}

void StatusBarOverlay::setProgress(double progress) {
    // Values outside 0 to 1 are clamped: 1.5 is stored as 1 and -0.2 as 0.
    const double p = std::clamp(progress, 0.0, 1.0);
    double stored = m_progress.load();
    // Progress only goes forward, or back to the start.
    while ((p == 0 || p > stored) && !m_progress.compare_exchange_weak(stored, p)) {}
    std::weak_ptr<View> weak = weak_from_this();
    auto refit = [weak] {
        if (auto s = std::static_pointer_cast<StatusBarOverlay>(weak.lock()))
            s->updateProgressViewSizeForLabel(s->visibleStatusLabel());
    };
    // On the main thread the refit is posted for a later turn; from another thread it is sent to
    // the main thread without waiting.
    if (core::RunLoop::isMainThread())
        core::RunLoop::current().post(refit);
    else
        core::RunLoop::runOnMain(refit, false);
}

void StatusBarOverlay::updateProgressViewSizeForLabel(ui::Label& label) {
    const gfx::Rect lf = label.frame();
    // An empty label has width 0; otherwise the fitted text width is capped at the label's own
    // width.
    const double textWidth = label.text().empty() ? 0 : std::min(label.sizeThatFits(lf.size).width, lf.width());
    const auto strip = Layout::progressStrip(m_progress.load(), textWidth, lf.midX(), m_progressView->frame(),
                                             m_backgroundView->frame().width());
    if (strip.hidden) {
        m_progressView->setHidden(true);
        return;
    }
    // With no text and the strip not hidden, the progress view is left as it was.
    if (textWidth == 0)
        return;
    m_progressView->setHidden(false);
    View::performWithoutAnimation([&] { m_progressView->setFrame(strip.frame); });
}

void StatusBarOverlay::setStatusBarBackgroundForStyle(ui::StatusBarStyle style) {
    const bool light = Layout::usesLightScheme(style, isPad(), ui::Application::shared().statusBarFrame());
    // The light scheme shows the silver picture (shrunk or full); otherwise no image is set and
    // the view's black background shows.
    if (light)
        m_statusBarBackgroundImageView->setImage(isShrinked() ? m_defaultStatusBarImageShrinked
                                                              : m_defaultStatusBarImage);
    else
        m_statusBarBackgroundImageView->setImage({});
}

// The message type is accepted but not used; only the bar's style and the device decide the
// colours.
void StatusBarOverlay::setColorSchemeForStatusBarStyle(ui::StatusBarStyle style, OverlayMessageType) {
    const bool light = Layout::usesLightScheme(style, isPad(), ui::Application::shared().statusBarFrame());
    for (auto& l : {m_statusLabel1, m_statusLabel2, m_finishedLabel}) {
        l->setTextColor(light ? gfx::Color::black() : kGrey191);
        l->setShadowColor(light ? std::optional<gfx::Color>(gfx::Color::white()) : std::nullopt);
    }
    if (light) {
        m_activityIndicator->setStyle(ui::ActivityIndicatorStyle::Gray);
        m_activityIndicator->setColor(gfx::Color::black());
    } else {
        m_activityIndicator->setStyle(ui::ActivityIndicatorStyle::White);
    }
    // The light scheme uses a black panel with a dark grey border; the dark scheme uses a grey
    // panel with a white border.
    m_detailView->setBackgroundColor(light ? gfx::Color::black() : gfx::Color::fromWhite(0.3));
    m_detailView->layer()->setBorderColor(light ? gfx::Color::darkGray() : gfx::Color::white());
    m_historyTableView->separatorColor = light ? gfx::Color::darkGray() : gfx::Color::white();
    m_detailTextView->setTextColor(light ? kGrey191 : gfx::Color::white());
    m_progressView->setBackgroundColor(light ? gfx::Color::clear() : gfx::Color::black());
    // In the light scheme the progress strip reuses the shrunk silver picture at the 0.4 alpha set
    // at creation.
    m_progressView->setImage(light ? m_defaultStatusBarImageShrinked : gfx::Image{});
}

void StatusBarOverlay::didChangeStatusBarFrame(const core::Notification&) {
    m_pendingRotation.cancel();
    // The turn runs on a later turn of the loop, after the notification has been handled, and
    // back-to-back notifications collapse into a single turn.
    m_pendingRotation = WidgetHelpers::after(*this, 0, [this] { rotateToStatusBarFrame(); });
}

void StatusBarOverlay::rotateToStatusBarFrame() {
    auto& app = ui::Application::shared();
    const bool visible = !isReallyHidden();
    const bool shrunk = isShrinked();
    if (visible) {
        // A visible window is hidden at once so the turn itself is never seen; the panel closes
        // without animation.
        View::performWithoutAnimation([this] { setHidden(true, true); });
        setDetailViewHidden(true, false);
    }
    const gfx::Rect screen = app.screenBounds();
    const auto p = Layout::placementFor(app.statusBarOrientation(), screen.size);
    View::performWithoutAnimation([&] {
        // The window is laid out unturned along the bar, then turned about its centre.
        setTransform(gfx::AffineTransform::identity());
        setBounds({0, 0, p.barLength, Layout::kBarHeight});
        setTransform(gfx::AffineTransform::rotation(p.angle));
        setCenter({p.frame.midX(), p.frame.midY()});
        m_smallFrame = p.smallFrame;
        if (shrunk) {
            // A shrunk strip keeps the new small box but will expand to the new bar length.
            m_oldBackgroundViewFrame = {0, 0, p.barLength, Layout::kBarHeight};
            m_backgroundView->setFrame(m_smallFrame);
        }
    });
    if (visible) {
        ui::BlockAnimationOptions o;
        o.duration = kFadeDuration;
        // Fades back in only after the status bar's own turn has had time to finish.
        o.delay = ui::Application::kStatusBarRotationDuration;
        View::animate(o, [this] { setHidden(false, true); });
    }
}

void StatusBarOverlay::contentViewClicked(ui::GestureRecognizer& recognizer) {
    // Only a finished tap counts.
    if (recognizer.state() != ui::GestureState::Ended)
        return;
    // The first matching case wins: a shrunk strip expands, a closed panel opens or the strip
    // shrinks according to the tap animation, and an open panel closes.
    if (isShrinked())
        setShrinked(false, true);
    else if (isDetailViewHidden()) {
        if (m_animation == OverlayTapAnimationDetailPanel)
            setDetailViewHidden(false, true);
        else if (m_animation == OverlayTapAnimationShrink)
            setShrinked(true, true);
    } else {
        setDetailViewHidden(true, true);
    }
    // The delegate hears of every finished tap, whatever it changed.
    if (auto d = m_delegate.lock())
        d->statusBarOverlayDidRecognizeGesture(recognizer);
}

void StatusBarOverlay::contentViewSwipedUp(ui::GestureRecognizer& recognizer) {
    swipedDetailView(recognizer, true);
}

void StatusBarOverlay::contentViewSwipedDown(ui::GestureRecognizer& recognizer) {
    swipedDetailView(recognizer, false);
}

void StatusBarOverlay::swipedDetailView(ui::GestureRecognizer& recognizer, bool hide) {
    // Only a finished swipe moves the panel: up hides it and down shows it, and the delegate is
    // told as with a tap.
    if (recognizer.state() != ui::GestureState::Ended)
        return;
    setDetailViewHidden(hide, true);
    if (auto d = m_delegate.lock())
        d->statusBarOverlayDidRecognizeGesture(recognizer);
}

} // namespace pw
