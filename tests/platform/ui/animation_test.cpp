/*
 * Checks how animations move what is shown against the manual clock, which the tests move only
 * through advance and settle. A model value changes at once, while the layer's presentation
 * follows the clock along the chosen curve. The tests cover block and begin/commit animations on
 * views, implicit actions on free layers, key frames with repeats and autoreverse, when the
 * animator counts as at rest, and the timing curves.
 */
#include "UiTestSupport.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

namespace pw::ui::test {
namespace {

using gfx::Rect;

class AnimationTest : public UiTest {};

TEST_F(AnimationTest, BlockAnimationMovesThePresentationOnTheClock) {
    auto v = View::create(Rect(0, 0, 100, 100));
    m_window->addSubview(v);
    bool finished = false;
    int calls = 0;
    BlockAnimationOptions o;
    o.duration = 1;
    o.curve = TimingFunction::Linear;
    View::animate(
        o,
        [&] {
            v->setFrame({200, 0, 100, 100});
        },
        [&](bool f) {
            finished = f;
            ++calls;
        });
    // The model jumps at once; what is shown follows the clock.
    EXPECT_EQ(v->frame().x(), 200);
    // The position is the centre, so frame x 0 with width 100 starts at 50, and the target frame x
    // 200 ends at 250.
    EXPECT_NEAR(v->layer()->presentation().position.x, 50, 1e-6);
    advance(0.5);
    // Linear over 1 s, half way gives 50 + 0.5 × 200 = 150.
    EXPECT_NEAR(v->layer()->presentation().position.x, 150, 2);
    EXPECT_EQ(calls, 0);
    // The clock is now at 1.1 s, past the 1 s duration, so the completion has run exactly once and
    // reported finished.
    advance(0.6);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(v->layer()->hasAnimations());
    EXPECT_EQ(v->layer()->presentation().position.x, 250);
}

TEST_F(AnimationTest, ReplacedAnimationReportsUnfinishedAndNewOneStartsWhereTheOldWas) {
    auto v = View::create(Rect(0, 0, 10, 10));
    m_window->addSubview(v);
    std::vector<bool> ends;
    BlockAnimationOptions o;
    o.duration = 1;
    o.curve = TimingFunction::Linear;
    View::animate(
        o, [&] { v->setAlpha(0); }, [&](bool f) { ends.push_back(f); });
    advance(0.5);
    // This animates the same property while the first animation is half done, so the first
    // animation's completion is called false before this call returns.
    View::animate(
        o, [&] { v->setAlpha(1); }, [&](bool f) { ends.push_back(f); });
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_FALSE(ends[0]);
    // Opacity going linearly from 1 to 0 shows 0.5 at 0.5 s, and the new animation starts from
    // there rather than from the model's 0.
    EXPECT_NEAR(v->layer()->presentation().opacity, 0.5, 0.05);
    settle();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(ends[1]);
}

TEST_F(AnimationTest, NothingAnimatedStillCompletesOnTheNextTurn) {
    bool called = false;
    View::animate(
        0.3, [] {}, [&](bool f) { called = f; });
    EXPECT_FALSE(called);
    settle();
    EXPECT_TRUE(called);
}

TEST_F(AnimationTest, BeginCommitStyleUsesItsSettingsAndDidStop) {
    auto v = View::create(Rect(0, 0, 10, 10));
    m_window->addSubview(v);
    bool stopped = false;
    View::beginAnimations();
    View::setAnimationDuration(2);
    View::setAnimationDelay(1);
    View::setAnimationCurve(TimingFunction::Linear);
    View::setAnimationDidStop([&](bool f) { stopped = f; });
    v->setCenter({105, 5});
    View::commitAnimations();
    // With a 1 s delay, the presentation still shows the old centre x of 5 at 0.9 s.
    advance(0.9); // still in the delay: the old value shows
    EXPECT_NEAR(v->layer()->presentation().position.x, 5, 1e-6);
    advance(1.1);
    // At 2.0 s the move is 1 s into its 2 s linear run from 5 to 105, so x is 55.
    EXPECT_NEAR(v->layer()->presentation().position.x, 55, 3);
    // At 3.1 s the clock is past delay plus duration (3 s), so didStop has reported finished.
    advance(1.1);
    EXPECT_TRUE(stopped);
}

TEST_F(AnimationTest, FreeLayersAnimateImplicitlyUnlessTheTransactionSaysNo) {
    auto layer = Layer::create();
    m_window->layer()->addSublayer(layer);
    layer->setOpacity(0);
    // A layer that is no view's own layer makes an implicit animation when its opacity is set.
    EXPECT_TRUE(layer->hasAnimations());
    settle();
    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setOpacity(1);
    Transaction::commit();
    EXPECT_FALSE(layer->hasAnimations());
    // A view's own layer never animates outside an animation block.
    auto v = View::create(Rect(0, 0, 10, 10));
    m_window->addSubview(v);
    v->setAlpha(0.5);
    EXPECT_FALSE(v->layer()->hasAnimations());
}

TEST_F(AnimationTest, KeyFramesRepeatAndAutoreverse) {
    auto layer = Layer::create();
    // The key times put the value 100 at 0.25 s into each 1 s cycle.
    auto kf = PropertyAnimation::keyFrames("position.x", {0.0, 100.0, 0.0}, 1.0, {0, 0.25, 1});
    kf->repeatCount = 2;
    layer->addAnimation(kf, "shake");
    advance(0.25);
    EXPECT_NEAR(layer->presentation().position.x, 100, 7);
    // At 1.25 s the animation is 0.25 s into its second cycle.
    advance(1.0); // second cycle, same point
    EXPECT_NEAR(layer->presentation().position.x, 100, 7);
    advance(1.0);
    EXPECT_FALSE(layer->hasAnimations());

    auto basic = PropertyAnimation::basic("opacity", 1.0, 0.0, 1.0);
    basic->autoreverses = true;
    bool done = false;
    basic->onStop = [&](bool f) { done = f; };
    layer->addAnimation(basic, "blink");
    // The basic animation was added at 2.25 s; 1.5 s later it is half way back on the reverse leg,
    // at 0.5.
    advance(1.5);
    EXPECT_NEAR(layer->presentation().opacity, 0.5, 0.05);
    // Forward plus reverse take 2 s, and 2.1 s have passed.
    advance(0.6);
    EXPECT_TRUE(done);
    // Removing by key reports an unfinished stop.
    bool removedFinished = true;
    auto spin = PropertyAnimation::basic("transform.rotation.z", 0.0, 6.28, 1.0);
    spin->repeatCount = Animation::kForever;
    spin->onStop = [&](bool f) { removedFinished = f; };
    layer->addAnimation(spin, "spin");
    advance(3);
    EXPECT_TRUE(layer->hasAnimations());
    layer->removeAnimation("spin");
    EXPECT_FALSE(removedFinished);
}

// A screen comes to rest when what moves has ended; what repeats for ever,
// or holds its last value, does not keep it moving.
TEST_F(AnimationTest, ComesToRestWhenOnlyEndlessOrHeldAnimationsAreLeft) {
    auto& animator = Animator::shared();
    auto layer = Layer::create();
    auto bounce = PropertyAnimation::basic("position.y", 0.0, 10.0, 1.0);
    bounce->repeatCount = Animation::kForever;
    layer->addAnimation(bounce, "bounce");
    // An endless animation keeps the animator active, yet it does not count as settling.
    EXPECT_TRUE(animator.isActive());
    EXPECT_FALSE(animator.isSettling());

    auto fade = PropertyAnimation::basic("opacity", 1.0, 0.0, 1.0);
    fade->delay = 0.5;
    fade->removedOnCompletion = false;
    fade->fillsForwards = true;
    layer->addAnimation(fade, "fade");
    EXPECT_TRUE(animator.isSettling()) << "waiting out its delay";
    // The fade runs from 0.5 s to 1.5 s, so at 1.2 s it is still moving.
    advance(1.2);
    EXPECT_TRUE(animator.isSettling());
    // At 1.6 s the fade has ended but stays on the layer, held at its last value by
    // removedOnCompletion false and fillsForwards.
    advance(0.4);
    EXPECT_TRUE(layer->hasAnimations());
    EXPECT_FALSE(animator.isSettling()) << "ended, held at its last value";

    // A ticker keeps the animator settling until it is removed, and a posted block does the same
    // until it runs.
    const uint64_t ticker = animator.addTicker([](double) { return true; });
    EXPECT_TRUE(animator.isSettling());
    animator.removeTicker(ticker);
    EXPECT_FALSE(animator.isSettling());
    animator.post([] {});
    EXPECT_TRUE(animator.isSettling());
    layer->removeAllAnimations();
    settle();
    EXPECT_FALSE(animator.isActive());
    EXPECT_FALSE(animator.isSettling());
}

TEST_F(AnimationTest, TimingCurvesStartAndEndInPlace) {
    for (auto f :
         {TimingFunction::Linear, TimingFunction::EaseIn, TimingFunction::EaseOut, TimingFunction::EaseInOut}) {
        EXPECT_NEAR(applyTiming(f, 0), 0, 1e-6);
        EXPECT_NEAR(applyTiming(f, 1), 1, 1e-6);
    }
    // At 0.3, EaseIn lags the straight line and EaseOut leads it.
    EXPECT_LT(applyTiming(TimingFunction::EaseIn, 0.3), 0.3);
    EXPECT_GT(applyTiming(TimingFunction::EaseOut, 0.3), 0.3);
}

} // namespace
} // namespace pw::ui::test
