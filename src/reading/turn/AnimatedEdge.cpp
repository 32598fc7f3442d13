/*
 * Animates one number between its set value and the value on screen. The timing is eased in and
 * out over the current transaction's duration, and each shown value is reported to onChange. The
 * state lives in a shared_ptr, and the animator's callbacks hold only weak references, so after
 * the edge is gone they do nothing. Each animation registers a per-frame ticker and a motion the
 * platform may finish at once; whichever ends it clears both.
 */
#include "reading/turn/AnimatedEdge.h"

#include "platform/ui/AnimationValue.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Transaction.h"

namespace pw {

struct AnimatedEdge::State {
    double model = 0;
    double shown = 0;
    double from = 0;
    double begin = 0;
    double duration = 0;
    uint64_t ticker = 0;
    // The animation as motion the platform may bring to its end at once.
    uint64_t motion = 0;
    std::function<void(double)> onChange;

    // The ids are zeroed, so a second call does nothing.
    void stop() {
        if (ticker != 0)
            ui::Animator::shared().removeTicker(ticker);
        ticker = 0;
        if (motion != 0)
            ui::Animator::shared().removeMotion(motion);
        motion = 0;
    }
    void show(double v) {
        shown = v;
        if (onChange)
            onChange(v);
    }
    // False once the animation has reached its end.
    bool step(double now) {
        // A zero duration gives t = 1, so the first tick lands on the model value.
        const double t = duration > 0 ? (now - begin) / duration : 1;
        if (t >= 1) {
            // The ticker id is zeroed first, so stop leaves the running ticker alone; it is ended
            // by returning false, and stop removes only the motion.
            ticker = 0;
            stop();
            show(model);
            return false;
        }
        // t is clamped at 0 for ticks before the start. From 0 to 1 at t = 0.5, the symmetric ease
        // shows 0.5.
        show(from + (model - from) * ui::applyTiming(ui::TimingFunction::EaseInOut, std::max(0.0, t)));
        return true;
    }
};

AnimatedEdge::AnimatedEdge(double initial, std::function<void(double shown)> onChange)
    : m_state(std::make_shared<State>()) {
    m_state->model = m_state->shown = initial;
    m_state->onChange = std::move(onChange);
}

AnimatedEdge::~AnimatedEdge() {
    // onChange is cleared first, so stopping during destruction never calls back into the owner.
    m_state->onChange = nullptr;
    m_state->stop();
}

double AnimatedEdge::value() const {
    return m_state->model;
}

double AnimatedEdge::presented() const {
    return m_state->shown;
}

bool AnimatedEdge::isAnimating() const {
    // Only the ticker counts; a motion alone does not make the edge animate.
    return m_state->ticker != 0;
}

void AnimatedEdge::jump(double v) {
    m_state->stop();
    m_state->model = v;
    m_state->show(v);
}

void AnimatedEdge::set(double v) {
    const double duration = ui::Transaction::animationDuration();
    if (ui::Transaction::disableActions() || duration <= 0) {
        jump(v);
        return;
    }
    State& s = *m_state;
    s.stop();
    // Starting from the shown value lets a retarget in mid-flight continue from where the edge is
    // on screen rather than jump.
    s.from = s.shown;
    s.model = v;
    s.begin = ui::Animator::shared().now();
    s.duration = duration;
    std::weak_ptr<State> weak = m_state;
    s.ticker = ui::Animator::shared().addTicker([weak](double now) {
        auto st = weak.lock();
        return st && st->step(now);
    });
    // Finished at once (before the interface turns), the value lands where
    // it was going.
    s.motion = ui::Animator::shared().addMotion([weak] {
        // The id is zeroed before stop, so stop does not remove the motion that is running now.
        if (auto st = weak.lock()) {
            st->motion = 0;
            st->stop();
            st->show(st->model);
        }
    });
}

} // namespace pw
