/*
 * Places and fades the two indicator bars of a scroll view. spanFor turns one axis's offset,
 * insets and track into a bar position and length, and verticalFrame and horizontalFrame wrap that
 * into rects in bounds coordinates. update places and shows the bars, then schedules a fade;
 * followBounds only moves bars already on the owner's layer. Each new fade replaces the one
 * pending.
 */
#include "platform/ui/ScrollIndicators.h"

#include "platform/core/RunLoop.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Transaction.h"

#include <algorithm>

namespace pw::ui {

namespace {

// One axis: where a bar of a track lies for an offset into the content.
// Pulled past an end, the bar shortens by the distance pulled.
struct Span {
    double position = 0;
    double length = 0;
};

// Example: visible 100, content 400, no insets, track 96 give length 24 and a range of 0 to 300;
// offset 150 is progress 0.5, so position 36, while offset -10 is 10 past, leaving length 14 at
// position 0.
Span spanFor(double offset, double visible, double content, double insetBefore, double insetAfter, double track) {
    const double scrollable = content + insetBefore + insetAfter;
    // A zero length here becomes an empty rect in the frame functions.
    if (scrollable <= visible || track <= 0)
        return {};
    double length = std::max(ScrollIndicators::kMinimumLength, track * visible / scrollable);
    // Because scrollable exceeds visible, max is above min and the progress division below never
    // divides by zero.
    const double min = -insetBefore, max = content + insetAfter - visible;
    double over = 0;
    if (offset < min)
        over = min - offset;
    else if (offset > max)
        over = offset - max;
    length = std::max(ScrollIndicators::kThickness, length - over);
    const double progress = std::clamp((offset - min) / (max - min), 0.0, 1.0);
    return {(track - length) * progress, length};
}

} // namespace

ScrollIndicators::ScrollIndicators(ScrollView& owner) : m_owner(owner) {
    for (auto& bar : {m_vertical, m_horizontal}) {
        bar->setBackgroundColor(gfx::Color::fromWhite(0, 0.5));
        bar->setCornerRadius(kThickness / 2);
        bar->setOpacity(0);
        bar->setName("scrollIndicator");
    }
}

ScrollIndicators::~ScrollIndicators() {
    // Cancelled first, because the pending fade captures this and touches both bars.
    m_fade.cancel();
    m_vertical->removeFromSuperlayer();
    m_horizontal->removeFromSuperlayer();
}

gfx::Rect ScrollIndicators::verticalFrame(const gfx::Rect& b, gfx::Size content, const gfx::EdgeInsets& inset,
                                          bool other) {
    // The track runs between the margins and, when the other bar shows, stops short of their
    // shared corner.
    const double track = b.height() - 2 * kMargin - (other ? kThickness + kMargin : 0);
    const Span s = spanFor(b.y(), b.height(), content.height, inset.top, inset.bottom, track);
    if (s.length <= 0)
        return {};
    // Adding b.y() keeps the bar in the visible part, since bounds coordinates move with the
    // content offset.
    return {b.maxX() - kMargin - kThickness, b.y() + kMargin + s.position, kThickness, s.length};
}

gfx::Rect ScrollIndicators::horizontalFrame(const gfx::Rect& b, gfx::Size content, const gfx::EdgeInsets& inset,
                                            bool other) {
    const double track = b.width() - 2 * kMargin - (other ? kThickness + kMargin : 0);
    const Span s = spanFor(b.x(), b.width(), content.width, inset.left, inset.right, track);
    if (s.length <= 0)
        return {};
    return {b.x() + kMargin + s.position, b.maxY() - kMargin - kThickness, s.length, kThickness};
}

void ScrollIndicators::update() {
    place(true);
    scheduleFade();
}

void ScrollIndicators::followBounds() { place(false); }

void ScrollIndicators::place(bool show) {
    const gfx::Rect b = m_owner.bounds();
    const gfx::Size c = m_owner.contentSize();
    const gfx::EdgeInsets in = m_owner.contentInset();
    // Whether a bar shows is judged without the other bar; the frames below then leave room for
    // whichever other bar shows.
    const bool wantV = m_owner.showsVerticalScrollIndicator && !verticalFrame(b, c, in, false).isEmpty();
    const bool wantH = m_owner.showsHorizontalScrollIndicator && !horizontalFrame(b, c, in, false).isEmpty();
    Transaction::begin();
    // With actions disabled, frame and opacity changes take effect at once rather than animating.
    Transaction::setDisableActions(true);
    Layer* host = m_owner.layer().get();
    for (auto [bar, want, frame] : {std::tuple{m_vertical, wantV, verticalFrame(b, c, in, wantH)},
                                    std::tuple{m_horizontal, wantH, horizontalFrame(b, c, in, wantV)}}) {
        if (!want) {
            bar->setOpacity(0);
            continue;
        }
        if (!show) {
            // Only a bar already in sight, or fading, follows the edges.
            if (bar->superlayer() == host)
                bar->setFrame(frame);
            continue;
        }
        // Above the content, whatever was added since.
        if (bar->superlayer() != host || host->sublayers().back() != bar) {
            // Re-adding puts the bar last among the sublayers.
            bar->removeFromSuperlayer();
            host->addSublayer(bar);
        }
        // This stops a fade under way, so the bar returns fully opaque.
        bar->removeAllAnimations();
        bar->setFrame(frame);
        bar->setOpacity(1);
    }
    Transaction::commit();
}

void ScrollIndicators::scheduleFade() {
    m_fade.cancel();
    // A fade firing after the scroll view is gone finds the weak owner expired and returns without
    // touching members.
    std::weak_ptr<View> owner = m_owner.weak_from_this();
    m_fade = core::RunLoop::current().postAfter(kLinger, [this, owner] {
        auto alive = owner.lock();
        if (!alive)
            return;
        if (m_owner.isDragging()) {
            scheduleFade(); // a finger still holds the content
            return;
        }
        Transaction::begin();
        Transaction::setAnimationDuration(kFade);
        m_vertical->setOpacity(0);
        m_horizontal->setOpacity(0);
        Transaction::commit();
    });
}

} // namespace pw::ui
