#include "platform/ui/ScrollView.h"

#include "platform/ui/ScrollIndicators.h"

#include <algorithm>
#include <cmath>

namespace pw::ui {

ScrollView::ScrollView() {
    setClipsToBounds(true);
}
ScrollView::ScrollView(const gfx::Rect& frame) : ScrollView() {
    setFrame(frame);
}

ScrollView::~ScrollView() {
    if (m_ticker)
        Animator::shared().removeTicker(m_ticker);
    if (m_motion)
        Animator::shared().removeMotion(m_motion);
}

void ScrollView::didCreate() {
    m_pan = PanGestureRecognizer::create();
    std::weak_ptr<View> weak = weak_from_this();
    m_pan->addTarget([this, weak](GestureRecognizer& g) {
        if (auto keep = weak.lock())
            handlePan(static_cast<PanGestureRecognizer&>(g));
    });
    // A vertical list does not take horizontal strokes meant for something else, and so on.
    m_pan->shouldBegin = [this](GestureRecognizer& g) {
        if (!m_scrollEnabled)
            return false;
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        const gfx::Point t = pan.translationInView(this);
        const bool horizontal = std::abs(t.x) > std::abs(t.y);
        return horizontal ? canScrollX() : canScrollY();
    };
    addGestureRecognizer(m_pan);
}

void ScrollView::setScrollEnabled(bool e) {
    m_scrollEnabled = e;
    m_pan->setEnabled(e);
}

void ScrollView::setContentSize(gfx::Size s) {
    // A view that sets its content size while it lays itself out (a text
    // view measuring its text) would otherwise ask for its layout again
    // every frame, measuring the same text sixty times a second.
    if (s == m_contentSize)
        return;
    m_contentSize = s;
    setNeedsLayout();
}

gfx::Point ScrollView::minimumOffset() const {
    return {-m_inset.left, -m_inset.top};
}

gfx::Point ScrollView::maximumOffset() const {
    return maximumOffset(m_contentSize, bounds().size);
}

gfx::Point ScrollView::maximumOffset(gfx::Size content, gfx::Size b) const {
    return {std::max(-m_inset.left, content.width + m_inset.right - b.width),
            std::max(-m_inset.top, content.height + m_inset.bottom - b.height)};
}

gfx::Point ScrollView::clamp(gfx::Point p) const {
    const gfx::Point lo = minimumOffset(), hi = maximumOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::canScrollX() const {
    return alwaysBounceHorizontal || m_contentSize.width + m_inset.left + m_inset.right > bounds().width();
}

bool ScrollView::canScrollY() const {
    return alwaysBounceVertical || m_contentSize.height + m_inset.top + m_inset.bottom > bounds().height();
}

void ScrollView::setContentOffset(gfx::Point p) {
    // Placed after a change of size (its owner laid it out for the new
    // bounds, a reload kept it in its rows): it stays where it was put.
    m_resized = false;
    gfx::Rect b = bounds();
    if (b.origin == p)
        return;
    b.origin = p;
    View::performWithoutAnimation([&] { setBounds(b); });
    didScroll();
}

void ScrollView::setContentInset(gfx::EdgeInsets e) {
    m_inset = e;
    // A pull-to-refresh strip hands its inset back when loading ends: left
    // where it was, the content would stay pulled down until touched again.
    if (m_dragging || m_ticker)
        return;
    const gfx::Point o = contentOffset();
    const gfx::Point c = clamp(o);
    if (c == o)
        return;
    Animator& an = Animator::shared();
    const Animator::Block* block = an.currentBlock();
    if (block && an.blockOptions(*block).duration > 0)
        animateOffset(c, an.blockOptions(*block).duration, false);
    else
        setContentOffset(c);
}

void ScrollView::didScroll() {
    setNeedsLayout();
    if (showsHorizontalScrollIndicator || showsVerticalScrollIndicator) {
        if (!m_indicators)
            m_indicators = std::make_unique<ScrollIndicators>(*this);
        m_indicators->update();
    }
    if (auto d = m_delegate.lock())
        d->scrollViewDidScroll(*this);
}

void ScrollView::boundsSizeDidChange(gfx::Size oldSize) {
    View::boundsSizeDidChange(oldSize);
    // Where the offset rested before the first change since the last layout:
    // the content is known for the new size only once the view has laid out.
    if (!m_resized && oldSize.width > 0 && oldSize.height > 0) {
        m_resized = true;
        const gfx::Point o = contentOffset(), hi = maximumOffset(m_contentSize, oldSize);
        const auto rest = [](double o, double hi) {
            return std::abs(o - hi) <= 0.5 ? Rest::AtTheEnd : o < hi ? Rest::Within : Rest::PastTheEnd;
        };
        m_restX = rest(o.x, hi.x);
        m_restY = rest(o.y, hi.y);
    }
    // Bars still in sight from the last scroll keep to the edges: a turn
    // right after a scroll would leave them where the old edge was.
    if (m_indicators)
        m_indicators->followBounds();
}

void ScrollView::didLayoutSubviews() {
    View::didLayoutSubviews();
    if (!m_resized)
        return;
    m_resized = false;
    // A list at its end turned to where it is taller would keep the old
    // offset and show a blank band below its last row until touched. Once
    // the content is laid out for the new size (a table's rows, a text's
    // lines), a list that rested at its end is brought to its new end if it
    // is past it, and so is one that rested within content that still fills
    // the bounds. Left where they are: an offset asked for past the end (a
    // table's search bar waiting hidden above a short list, within the rows
    // of a wider screen and past them again when it turns back), anything
    // under a finger or in a running scroll, and an offset placed since.
    if (m_dragging || m_ticker)
        return;
    const gfx::Point lo = minimumOffset(), hi = maximumOffset();
    const auto kept = [](double o, double lo, double hi, Rest rest) {
        if (o <= hi || rest == Rest::PastTheEnd)
            return o;
        return rest == Rest::AtTheEnd || hi > lo ? hi : o;
    };
    setContentOffset({kept(contentOffset().x, lo.x, hi.x, m_restX), kept(contentOffset().y, lo.y, hi.y, m_restY)});
}

void ScrollView::setContentOffset(gfx::Point p, bool animated) {
    stopScrolling();
    if (!animated) {
        setContentOffset(p);
        return;
    }
    animateOffset(p, kScrollAnimationDuration, false);
}

void ScrollView::scrollRectToVisible(const gfx::Rect& r, bool animated) {
    const gfx::Rect b = bounds();
    gfx::Point o = b.origin;
    if (r.maxX() > b.maxX())
        o.x = r.maxX() - b.width();
    if (r.x() < o.x)
        o.x = r.x();
    if (r.maxY() > b.maxY())
        o.y = r.maxY() - b.height();
    if (r.y() < o.y)
        o.y = r.y();
    setContentOffset(clamp(o), animated);
}

void ScrollView::stopScrolling() {
    if (m_ticker)
        Animator::shared().removeTicker(m_ticker);
    motionEnded();
    m_decelerating = false;
}

void ScrollView::startMotion(Animator::Ticker tick, std::function<void()> finish) {
    Animator& an = Animator::shared();
    if (m_ticker)
        an.removeTicker(m_ticker);
    m_ticker = an.addTicker(std::move(tick));
    m_finish = std::move(finish);
    // A turn of the interface ends the scroll first: a pager settling for
    // the width of before would otherwise go on to a place computed for it,
    // and a screen that lays its pages out for the turn would read a page
    // that was about to change.
    if (!m_motion) {
        std::weak_ptr<View> weak = weak_from_this();
        m_motion = an.addMotion([this, weak] {
            if (weak.expired())
                return;
            m_motion = 0;
            finishScrolling();
        });
    }
}

void ScrollView::motionEnded() {
    m_ticker = 0;
    m_finish = nullptr;
    if (m_motion)
        Animator::shared().removeMotion(m_motion);
    m_motion = 0;
}

void ScrollView::finishScrolling() {
    if (!m_ticker)
        return;
    Animator::shared().removeTicker(m_ticker);
    auto finish = std::move(m_finish);
    motionEnded();
    if (finish)
        finish();
}

double ScrollView::rubberBand(double offset, double min, double max, double extent) const {
    if (offset >= min && offset <= max)
        return offset;
    if (!bounces)
        return std::clamp(offset, min, max);
    // Past an edge the content follows the finger with growing resistance.
    const double over = offset < min ? min - offset : offset - max;
    const double c = 0.55;
    const double damped = (1.0 - (1.0 / (over * c / std::max(1.0, extent) + 1.0))) * extent;
    return offset < min ? min - damped : max + damped;
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    const gfx::Point t = pan.translationInView(nullptr);
    const gfx::AffineTransform inv = layer()->transformToRoot(false).inverted();
    // Translation in this view's axes (a rotated interface turns the finger's direction).
    gfx::Point local{inv.a * t.x + inv.c * t.y, inv.b * t.x + inv.d * t.y};
    switch (pan.state()) {
    case GestureState::Began: {
        stopScrolling();
        m_dragging = true;
        m_dragStart = contentOffset();
        m_lockAxis = 0;
        if (directionalLockEnabled)
            m_lockAxis = std::abs(local.x) >= std::abs(local.y) ? 1 : 2;
        if (auto d = m_delegate.lock())
            d->scrollViewWillBeginDragging(*this);
        [[fallthrough]];
    }
    case GestureState::Changed: {
        if (m_lockAxis == 1 || !canScrollY())
            local.y = 0;
        if (m_lockAxis == 2 || !canScrollX())
            local.x = 0;
        const gfx::Point lo = minimumOffset(), hi = maximumOffset();
        gfx::Point o{m_dragStart.x - local.x, m_dragStart.y - local.y};
        o.x = rubberBand(o.x, lo.x, hi.x, bounds().width());
        o.y = rubberBand(o.y, lo.y, hi.y, bounds().height());
        setContentOffset(o);
        break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
        m_dragging = false;
        const gfx::Point vw = pan.velocityInView(nullptr);
        gfx::Point v{-(inv.a * vw.x + inv.c * vw.y), -(inv.b * vw.x + inv.d * vw.y)};
        if (m_lockAxis == 1 || !canScrollY())
            v.y = 0;
        if (m_lockAxis == 2 || !canScrollX())
            v.x = 0;
        startDeceleration(pan.state() == GestureState::Cancelled ? gfx::Point{} : v);
        break;
    }
    default:
        break;
    }
}

void ScrollView::startDeceleration(gfx::Point v) {
    auto d = m_delegate.lock();
    const gfx::Point o = contentOffset();
    if (pagingEnabled) {
        const gfx::Size page = bounds().size;
        auto pageFor = [](double offset, double size, double velocity, double count) {
            if (size <= 0)
                return 0.0;
            double p = std::round(offset / size);
            // A flick moves one page from where the drag started, whatever the distance.
            if (std::abs(velocity) > 300)
                p = velocity > 0 ? std::floor(offset / size) + 1 : std::ceil(offset / size) - 1;
            return std::clamp(p, 0.0, std::max(0.0, count - 1));
        };
        const double pagesX = page.width > 0 ? std::ceil(m_contentSize.width / page.width - 1e-9) : 1;
        const double pagesY = page.height > 0 ? std::ceil(m_contentSize.height / page.height - 1e-9) : 1;
        gfx::Point target{pageFor(o.x, page.width, v.x, pagesX) * page.width,
                          pageFor(o.y, page.height, v.y, pagesY) * page.height};
        target = clamp(target);
        const bool moves = target != o;
        if (d)
            d->scrollViewDidEndDragging(*this, moves);
        if (moves) {
            if (d)
                d->scrollViewWillBeginDecelerating(*this);
            animateOffset(target, 0.3, true);
        }
        return;
    }
    // The delegate may change the insets as the finger lifts (a list that keeps its
    // pull-to-refresh strip in sight): the resting place is taken after it has spoken.
    const bool flick = std::hypot(v.x, v.y) > 50;
    if (d)
        d->scrollViewDidEndDragging(*this, clamp(o) != o || flick);
    const gfx::Point c = clamp(o);
    const bool outside = c != o;
    if (!outside && !flick)
        return;
    if (d)
        d->scrollViewWillBeginDecelerating(*this);
    if (outside) {
        animateOffset(c, 0.4, true);
        return;
    }
    m_decelerating = true;
    std::weak_ptr<View> weak = weak_from_this();
    struct State {
        gfx::Point velocity;
        double last;
    };
    auto state = std::make_shared<State>(State{v, Animator::shared().now()});
    const auto stopped = [this] {
        m_decelerating = false;
        if (auto d = m_delegate.lock())
            d->scrollViewDidEndDecelerating(*this);
    };
    startMotion([this, weak, state, stopped](double now) {
        if (weak.expired())
            return false;
        const double dt = std::max(0.0, now - state->last);
        state->last = now;
        const double keep = std::pow(decelerationRate, dt * 1000);
        gfx::Point o = contentOffset();
        o.x += state->velocity.x * dt;
        o.y += state->velocity.y * dt;
        state->velocity = {state->velocity.x * keep, state->velocity.y * keep};
        const gfx::Point c = clamp(o);
        if (c != o) {
            // Hitting an edge: stop there, or overshoot a little and come back.
            motionEnded();
            if (bounces) {
                setContentOffset(o);
                animateOffset(c, 0.35, true);
            } else {
                setContentOffset(c);
                stopped();
            }
            return false;
        }
        setContentOffset(o);
        if (std::hypot(state->velocity.x, state->velocity.y) < 10) {
            motionEnded();
            stopped();
            return false;
        }
        return true;
    },
                // Ended at once, the list stops where it is: where a flick
                // would have carried it means nothing in the turned bounds.
                stopped);
}

void ScrollView::animateOffset(gfx::Point target, double duration, bool fromDeceleration) {
    m_decelerating = fromDeceleration;
    const gfx::Point start = contentOffset();
    const double t0 = Animator::shared().now();
    // Only a scroll to a place inside the range is kept there when the range
    // changes on the way; an offset asked for outside it stays as asked.
    const bool toRestingPlace = clamp(target) == target;
    std::weak_ptr<View> weak = weak_from_this();
    startMotion(
        [this, weak, start, target, t0, duration, fromDeceleration, toRestingPlace](double now) {
            if (weak.expired())
                return false;
            const double p = duration > 0 ? std::min(1.0, (now - t0) / duration) : 1.0;
            const double e = applyTiming(TimingFunction::EaseOut, p);
            setContentOffset({start.x + (target.x - start.x) * e, start.y + (target.y - start.y) * e});
            if (p < 1)
                return true;
            motionEnded();
            animatedScrollEnded(toRestingPlace, fromDeceleration, true);
            return false;
        },
        // Ended at once, the scroll lands where it was going (a pager on the
        // page it was settling to).
        [this, target, fromDeceleration, toRestingPlace] {
            setContentOffset(target);
            animatedScrollEnded(toRestingPlace, fromDeceleration, false);
        });
}

void ScrollView::animatedScrollEnded(bool toRestingPlace, bool fromDeceleration, bool animateBack) {
    // The insets changed on the way (a refresh strip handed its room back):
    // the content does not come to rest outside its range.
    const gfx::Point c = clamp(contentOffset());
    if (toRestingPlace && !m_dragging && c != contentOffset()) {
        if (animateBack) {
            animateOffset(c, kScrollAnimationDuration, fromDeceleration);
            return;
        }
        setContentOffset(c);
    }
    m_decelerating = false;
    if (auto d = m_delegate.lock()) {
        if (fromDeceleration)
            d->scrollViewDidEndDecelerating(*this);
        else
            d->scrollViewDidEndScrollingAnimation(*this);
    }
}

} // namespace pw::ui
