/*
 * Drives the leaf edge from touch points. Where a touch begins picks the direction: backward in
 * the first half of the view, forward in the second. Moves set the edge without animation. Release
 * animates the edge to 0 or 1 and arms a completion, both on a run-loop timer and as an animator
 * motion. Whichever fires first runs completeTurn, which cancels the other. Frames and target
 * rectangles are recomputed only when the bounds size changed since the last layout.
 */
#include "reading/turn/LeafTurnView.h"

#include "platform/core/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Transaction.h"

namespace pw {

namespace {

// Runs the changes in one transaction with the given duration (0: no animation).
template <typename F>
void inTransaction(double duration, F&& changes) {
    ui::Transaction::begin();
    // With actions disabled, AnimatedEdge::set jumps instead of animating.
    if (duration <= 0)
        ui::Transaction::setDisableActions(true);
    else
        ui::Transaction::setAnimationDuration(duration);
    changes();
    ui::Transaction::commit();
}

} // namespace

// The edge starts at 1 (the page covers the view), and each shown value goes to the subclass's
// edgeDidChange.
LeafTurnView::LeafTurnView(Axis axis, const gfx::Rect& frame)
    : BaseView(frame), m_axis(axis), m_edge(1, [this](double shown) { edgeDidChange(shown); }) {}

LeafTurnView::~LeafTurnView() {
    cancelCompletion();
}

void LeafTurnView::cancelCompletion() {
    m_completion.cancel();
    if (m_completionMotion != 0)
        ui::Animator::shared().removeMotion(m_completionMotion);
    m_completionMotion = 0;
}

void LeafTurnView::completeTurn(bool forward) {
    // Cancelling first keeps the other completion path from running the step a second time.
    cancelCompletion();
    if (forward)
        didTurnPageForward();
    else
        didTurnPageBackward();
}

void LeafTurnView::didCreate() {
    setClipsToBounds(true);
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    relayoutIfResized();
}

void LeafTurnView::boundsSizeDidChange(gfx::Size oldSize) {
    BaseView::boundsSizeDidChange(oldSize);
    relayoutIfResized();
}

void LeafTurnView::layoutSubviews() {
    BaseView::layoutSubviews();
    relayoutIfResized();
}

void LeafTurnView::relayoutIfResized() {
    const gfx::Size size = bounds().size;
    // An unchanged size skips the work, so this can be called from every entry point.
    if (size.width == m_pageSize.width && size.height == m_pageSize.height)
        return;
    m_pageSize = size;
    inTransaction(0, [&] { setLayerFrames(); });
    updateTargetRects();
}

void LeafTurnView::updateTargetRects() {
    const double w = bounds().width(), h = bounds().height();
    if (m_axis == Axis::Horizontal) {
        // For a width of 320, the forward half spans x 160 to 320 and the backward half spans x 0
        // to 160.
        m_nextPageRect = {w / 2, 0, w / 2, h};
        m_prevPageRect = {0, 0, w / 2, h};
    } else {
        m_nextPageRect = {0, h / 2, w, h / 2};
        m_prevPageRect = {0, 0, w, h / 2};
    }
}

double LeafTurnView::drivingShare(gfx::Point p) const {
    const double extent = m_axis == Axis::Horizontal ? bounds().width() : bounds().height();
    // A zero extent gives 1, the resting edge, instead of dividing by zero.
    if (extent <= 0)
        return 1;
    // For example, x = 80 on a width of 320 gives 0.25.
    return (m_axis == Axis::Horizontal ? p.x : p.y) / extent;
}

void LeafTurnView::touchesBegan(gfx::Point p) {
    // The rectangles must match the current size before the point is tested against them.
    relayoutIfResized();
    m_turnPageForward = false;
    m_turnPageBackward = false;
    m_touchBeganPoint = p;
    if (contains(m_prevPageRect, p)) {
        // Backward: the leaf starts turned away, the page being left shows beneath.
        inTransaction(0, [&] { setLeafEdge(0); });
        m_touchIsActive = true;
    } else {
        // A point outside both halves leaves the touch inactive, so the following moves and the
        // release are ignored.
        m_touchIsActive = contains(m_nextPageRect, p);
    }
}

void LeafTurnView::touchesBeganSmooth(gfx::Point p) {
    touchesBegan(p);
    // The touch is set up at once, then the edge glides to the finger over 0.2 s.
    inTransaction(0.2, [&] { setLeafEdge(drivingShare(p)); });
}

void LeafTurnView::touchesMoved(gfx::Point p) {
    if (!m_touchIsActive)
        return;
    inTransaction(0, [&] { setLeafEdge(drivingShare(p)); });
}

void LeafTurnView::touchesEnded(gfx::Point) {
    if (!m_touchIsActive)
        return;
    m_touchIsActive = false;
    // The direction comes from where the touch began, not where it ended, so a release always
    // completes the turn that way.
    const bool forward = touchedNextPage();
    // This is outside inTransaction, so whether it animates depends on the caller's transaction.
    setLeafEdge(forward ? 0 : 1);
    if (forward)
        m_turnPageForward = true;
    else
        m_turnPageBackward = true;
    // A completion still pending from an earlier release is dropped, so it cannot fire for this
    // turn.
    cancelCompletion();
    // Holding only a weak pointer means a completion that arrives after the view is gone does
    // nothing.
    auto weak = std::weak_ptr<LeafTurnView>(std::static_pointer_cast<LeafTurnView>(sharedFromThis()));
    auto complete = [weak, forward] {
        if (auto self = weak.lock())
            self->completeTurn(forward);
    };
    m_completion = core::RunLoop::main().postAfter(kCompletionDelay, complete);
    // The step is part of the turn's motion: brought to its end at once (the
    // interface about to turn), the settle lands and the final page shows.
    m_completionMotion = ui::Animator::shared().addMotion(complete);
}

void LeafTurnView::reset() {
    cancelCompletion();
    // The edge snaps back to 1 with no animation and with no completion pending.
    inTransaction(0, [&] { setLeafEdge(1); });
    BaseView::reset();
}

} // namespace pw
