/*
 * These tests drive touch, gesture and keyboard handling through the UiTest fixture's synthetic
 * input helpers (tap, drag, touch, tapView, advance) against views added to m_window. Each test
 * builds its views and attaches target closures, recognizers or delegates that record into local
 * vectors or counters. It then injects input and compares the record with the expected sequence.
 * Calls to advance between inputs are what let timed recognizers such as double tap and long press
 * settle. Text input goes through Application::shared() to the first responder, and keyboard
 * notices are observed on the default NotificationCenter.
 */
#include "UiTestSupport.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"

namespace pw::ui::test {
namespace {

using gfx::Point;
using gfx::Rect;

// EventTest adds nothing to UiTest; it exists so every test below shares the fixture's window and
// input helpers under one name.
class EventTest : public UiTest {};

TEST_F(EventTest, ButtonSendsTouchEventsByWhereTheFingerLifts) {
    auto button = Button::create();
    button->setFrame({100, 100, 80, 40});
    m_window->addSubview(button);
    std::vector<unsigned> events;
    // One closure per event, each capturing its own e by value, so the shared log records which
    // event fired and in what order.
    for (unsigned e :
         {ControlEventTouchDown, ControlEventTouchUpInside, ControlEventTouchUpOutside, ControlEventTouchCancel})
        button->addTarget([&events, e](Control&) { events.push_back(e); }, e);
    // The point (120,120) lies inside the frame (x 100..180, y 100..140), so the sequence is
    // touch-down followed by touch-up-inside.
    tap({120, 120});
    EXPECT_EQ(events, (std::vector<unsigned>{ControlEventTouchDown, ControlEventTouchUpInside}));
    EXPECT_FALSE(button->isHighlighted());
    events.clear();
    // The drag ends at y 300, far below the button's foot at 140. Only the last event is checked,
    // because the events before the lift are not pinned here.
    drag({120, 120}, {120, 300});
    EXPECT_EQ(events.back(), ControlEventTouchUpOutside);
    // A disabled button takes no touches at all.
    events.clear();
    button->setEnabled(false);
    tap({120, 120});
    EXPECT_TRUE(events.empty());
}

TEST_F(EventTest, TapRecognizerCancelsTheViewsTouchesOnceRecognized) {
    // Tracker logs the touch callbacks that reach the view itself, to show what the recognizer
    // leaves to it.
    struct Tracker : View {
        std::vector<std::string> seen;
        void touchesBegan(const TouchSet&) override { seen.push_back("began"); }
        void touchesEnded(const TouchSet&) override { seen.push_back("ended"); }
        void touchesCancelled(const TouchSet&) override { seen.push_back("cancelled"); }
    };
    auto v = View::create<Tracker>();
    v->setFrame({0, 0, 320, 480});
    m_window->addSubview(v);
    int taps = 0;
    v->addGestureRecognizer(TapGestureRecognizer::create([&](GestureRecognizer&) { ++taps; }));
    tap({50, 50});
    EXPECT_EQ(taps, 1);
    // The view sees the touch begin, but once the tap is recognized the touch is reported to it as
    // cancelled rather than ended.
    EXPECT_EQ(v->seen, (std::vector<std::string>{"began", "cancelled"}));
    // Moving too far is not a tap.
    drag({50, 50}, {50, 120});
    EXPECT_EQ(taps, 1);
}

TEST_F(EventTest, SingleTapWaitsForTheDoubleTapToFail) {
    auto v = View::create(Rect(0, 0, 320, 480));
    m_window->addSubview(v);
    int singles = 0, doubles = 0;
    auto single = TapGestureRecognizer::create([&](GestureRecognizer&) { ++singles; });
    auto twice = TapGestureRecognizer::create([&](GestureRecognizer&) { ++doubles; });
    twice->numberOfTapsRequired = 2;
    // single cannot fire until twice has failed, and twice fails only when no second tap follows
    // in time. That is why a lone tap is counted only after advance(0.5).
    single->requireGestureRecognizerToFail(twice);
    v->addGestureRecognizer(single);
    v->addGestureRecognizer(twice);
    tap({100, 100});
    EXPECT_EQ(singles, 0); // not yet: a second tap may come
    advance(0.5);
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(doubles, 0);
    // Two taps 0.1 s apart satisfy twice, so single's dependency never fails and singles stays at
    // 1.
    tap({100, 100});
    advance(0.1);
    tap({100, 100});
    advance(0.5);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 1);
}

TEST_F(EventTest, PanReportsStatesTranslationAndVelocity) {
    auto v = View::create(Rect(0, 0, 320, 480));
    m_window->addSubview(v);
    std::vector<GestureState> states;
    Point lastTranslation;
    Point velocity;
    // The callback runs on each state report, so states logs the sequence while the translation
    // and velocity hold the last report's values.
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        states.push_back(p.state());
        lastTranslation = p.translationInView(v.get());
        velocity = p.velocityInView(v.get());
    });
    v->addGestureRecognizer(pan);
    drag({100, 100}, {200, 100}, 0.5, 10);
    // Besides Began and Ended, at least one report must come in between.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureState::Began);
    EXPECT_EQ(states.back(), GestureState::Ended);
    EXPECT_NEAR(lastTranslation.x, 100, 1e-6);
    EXPECT_NEAR(velocity.x, 200, 20);                // 100 points in half a second
    // After Ended the recognizer has reset and can start a new gesture.
    EXPECT_EQ(pan->state(), GestureState::Possible); // ready again
}

// The speed at the lift is that of the finger's last tenth of a second,
// counted up to the lift: a drag that rests before it lifts has none left,
// so a list or a pager let go after a rest does not fly on.
TEST_F(EventTest, PanVelocityAtTheLiftCountsARestBeforeIt) {
    struct Case {
        const char* what;
        double rest;
        double speed;
    };
    // The drag covers 100 points in 0.5 s, which is 200 points/s. A 0.05 s rest leaves half of the
    // last tenth moving: 10 points in 0.1 s, or 100 points/s. A 0.5 s rest outlasts the tenth, so
    // the speed is 0.
    const Case cases[] = {
        {"lifted at once", 0, 200},
        {"rested a twentieth of a second", 0.05, 100},
        {"rested half a second", 0.5, 0},
    };
    auto v = View::create(Rect(0, 0, 320, 480));
    m_window->addSubview(v);
    // Seeded at -1 so a callback that never fires fails the checks instead of passing on a zero.
    Point velocity{-1, -1};
    auto pan = PanGestureRecognizer::create(
        [&](GestureRecognizer& g) { velocity = static_cast<PanGestureRecognizer&>(g).velocityInView(v.get()); });
    v->addGestureRecognizer(pan);
    // The same recognizer serves every case, so each case depends on it resetting after the
    // previous lift.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The final false leaves the finger down, so the rest and the lift can be sent separately
        // below.
        drag({100, 100}, {200, 100}, 0.5, 10, false);
        advance(c.rest);
        touch(1, TouchPhase::Ended, {200, 100});
        EXPECT_NEAR(velocity.x, c.speed, 20);
        EXPECT_NEAR(velocity.y, 0, 1e-6);
    }
}

TEST_F(EventTest, LongPressBeginsAfterItsDurationAndSwipeNeedsItsDirection) {
    auto v = View::create(Rect(0, 0, 320, 480));
    m_window->addSubview(v);
    std::vector<GestureState> presses;
    v->addGestureRecognizer(
        LongPressGestureRecognizer::create([&](GestureRecognizer& g) { presses.push_back(g.state()); }));
    touch(1, TouchPhase::Began, {50, 50});
    // Nothing yet at 0.4 s but Began by 0.6 s, so the recognizer's default duration lies between
    // the two.
    advance(0.4);
    EXPECT_TRUE(presses.empty());
    advance(0.2);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0], GestureState::Began);
    touch(1, TouchPhase::Ended, {50, 50});
    EXPECT_EQ(presses.back(), GestureState::Ended);

    auto w = View::create(Rect(0, 0, 320, 480));
    m_window->addSubview(w);
    int lefts = 0;
    auto swipe = SwipeGestureRecognizer::create([&](GestureRecognizer&) { ++lefts; });
    // Only leftward swipes count; the next drags check the wrong way and too slow.
    swipe->direction = SwipeLeft;
    w->addGestureRecognizer(swipe);
    // Moving 150 points left in 0.2 s counts as a swipe.
    drag({250, 200}, {100, 200}, 0.2);
    EXPECT_EQ(lefts, 1);
    drag({100, 200}, {250, 200}, 0.2); // wrong way
    drag({250, 200}, {100, 200}, 1.5); // too slow
    EXPECT_EQ(lefts, 1);
}

TEST_F(EventTest, TextFieldTakesKeysAndRaisesTheKeyboard) {
    struct Limit : TextFieldDelegate {
        // Any replacement string that is exactly "x" is refused, which is how the test shows a
        // delegate veto leaving the text unchanged.
        bool shouldChangeCharacters(TextField&, int64_t, int64_t, const std::string& s) override { return s != "x"; }
        int returns = 0;
        bool textFieldShouldReturn(TextField&) override {
            ++returns;
            return true;
        }
    };
    auto delegate = std::make_shared<Limit>();
    auto field = View::create<TextField>(Rect(10, 100, 200, 31));
    field->setDelegate(delegate);
    m_window->addSubview(field);
    // With an on-screen keyboard, taking focus raises keyboard show and hide notices. The next
    // test checks the opposite setting.
    Application::shared().setHasOnScreenKeyboard(true);
    std::vector<std::string> notes;
    auto& nc = core::NotificationCenter::defaultCenter();
    auto t1 = nc.addObserver(kKeyboardWillShowNotification, [&](const core::Notification& n) {
        notes.push_back("show");
        // value_or(0) makes a missing height fail the check rather than throw.
        EXPECT_GT(n.payload["frameEnd"]["height"].asDouble().value_or(0), 0);
    });
    auto t2 =
        nc.addObserver(kKeyboardWillHideNotification, [&](const core::Notification&) { notes.push_back("hide"); });
    int changes = 0;
    field->addTarget([&](Control&) { ++changes; }, ControlEventEditingChanged);

    // (50,110) lies inside the field (x 10..210, y 100..131), so the tap gives it focus.
    tap({50, 110});
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->isEditing());
    EXPECT_GT(Application::shared().keyboardHeight(), 0);
    Application::shared().sendText("书");
    Application::shared().sendText("x"); // refused by the delegate
    Application::shared().sendText("ab");
    EXPECT_EQ(field->text(), "书ab");
    Application::shared().sendBackspace();
    EXPECT_EQ(field->text(), "书a");
    // Three edits changed the text: "书", "ab" and the backspace. The refused "x" raised no change.
    EXPECT_EQ(changes, 3);
    Application::shared().sendReturn();
    EXPECT_EQ(delegate->returns, 1);
    field->resignFirstResponder();
    EXPECT_FALSE(field->isEditing());
    // Only the will-notices are observed here, so exactly one show and one hide are expected.
    EXPECT_EQ(notes, (std::vector<std::string>{"show", "hide"}));
    // Removing a field from its window takes first-responder status with it.
    field->becomeFirstResponder();
    field->removeFromSuperview();
    EXPECT_EQ(Application::shared().firstResponder(), nullptr);
}

// Typed on the computer's own keyboard: a field takes focus and keys, and no
// screen hears of a keyboard that would cover it.
TEST_F(EventTest, APhysicalKeyboardRaisesNoKeyboardNotices) {
    auto field = View::create<TextField>(Rect(10, 100, 200, 31));
    m_window->addSubview(field);
    // This guards the precondition: the fixture must start without an on-screen keyboard, or the
    // zero counts below would be meaningless.
    ASSERT_FALSE(Application::shared().hasOnScreenKeyboard());
    int notes = 0;
    auto& nc = core::NotificationCenter::defaultCenter();
    std::vector<core::ObserverToken> tokens;
    // All four keyboard notices feed one counter, and the tokens are held in a vector for the
    // whole test.
    for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
                             kKeyboardDidHideNotification})
        tokens.push_back(nc.addObserver(name, [&](const core::Notification&) { ++notes; }));
    tap({50, 110});
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(Application::shared().keyboardHeight(), 0);
    Application::shared().sendText("书");
    EXPECT_EQ(field->text(), "书");
    field->resignFirstResponder();
    // Focus, typing and resigning all happened without a single keyboard notice.
    EXPECT_EQ(notes, 0);
}

} // namespace
} // namespace pw::ui::test

#include "platform/ui/ProgressView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"

namespace pw::ui::test {
namespace {

TEST_F(EventTest, SliderSwitchAndProgressTakeTheirValues) {
    auto slider = View::create<Slider>(Rect(10, 100, 223, 23));
    slider->minimumValue = 0;
    slider->maximumValue = 100;
    m_window->addSubview(slider);
    std::vector<float> values;
    slider->addTarget([&](Control& c) { values.push_back(static_cast<Slider&>(c).value()); }, ControlEventValueChanged);
    // Touching the track moves the thumb there; dragging follows the finger, clamped at the ends.
    drag({10 + 11.5 + 50, 111}, {400, 111}, 0.2, 4);
    ASSERT_FALSE(values.empty());
    EXPECT_NEAR(values.front(), 25, 1);
    EXPECT_EQ(slider->value(), 100);
    // With continuous off, ValueChanged fires only on the lift, so the leftward drag yields a
    // single value of 0.
    slider->continuous = false;
    values.clear();
    drag({230, 111}, {10, 111}, 0.2, 4);
    EXPECT_EQ(values, (std::vector<float>{0})); // once, when the finger lifts
    // setValue clamps to maximumValue as dragging does.
    slider->setValue(500);
    EXPECT_EQ(slider->value(), 100);

    auto sw = View::create<Switch>();
    sw->setCenter({160, 300});
    m_window->addSubview(sw);
    int flips = 0;
    sw->addTarget([&](Control&) { ++flips; }, ControlEventValueChanged);
    // One tap turns the switch on, so it starts off.
    tapView(sw.get());
    EXPECT_TRUE(sw->isOn());
    // The drag lifts 120 points below the centre, outside the switch, so neither the state nor the
    // flip count changes.
    drag({160, 300}, {160, 420}); // lifted far away: no change
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(flips, 1);

    auto bar = View::create<ProgressView>(Rect(0, 0, 100, 9));
    // Progress clamps to 0..1: -1 gives 0, 3 gives 1, and the last value set wins.
    for (float p : {-1.0f, 0.5f, 3.0f})
        bar->setProgress(p);
    EXPECT_EQ(bar->progress(), 1.0f);
}

} // namespace
} // namespace pw::ui::test

#include "platform/ui/PageControl.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextView.h"

namespace pw::ui::test {
namespace {

TEST_F(EventTest, PageControlStepsOnePageTowardsTheTap) {
    auto pc = View::create<PageControl>(Rect(0, 400, 320, 36));
    pc->setNumberOfPages(3);
    m_window->addSubview(pc);
    int changes = 0;
    pc->addTarget([&](Control&) { ++changes; }, ControlEventValueChanged);
    // x 300 is right of centre, so each tap steps forward one page: 0 to 1, then 1 to 2.
    tap({300, 418});
    tap({300, 418});
    tap({300, 418}); // already on the last page
    EXPECT_EQ(pc->currentPage(), 2);
    EXPECT_EQ(changes, 2);
    // x 10 is left of centre, so the tap steps back one page, from 2 to 1.
    tap({10, 418});
    EXPECT_EQ(pc->currentPage(), 1);
    // Shrinking to one page pulls currentPage into range.
    pc->setNumberOfPages(1);
    EXPECT_EQ(pc->currentPage(), 0);
}

TEST_F(EventTest, TextViewTakesLinesAndGrowsItsContent) {
    auto tv = View::create<TextView>(Rect(10, 100, 300, 100));
    m_window->addSubview(tv);
    int changes = 0;
    tv->onChange = [&](TextView&) { ++changes; };
    tapView(tv.get());
    ASSERT_TRUE(tv->isFirstResponder());
    // Eight lines of text plus eight returns give 16 changes, and the backspace after the loop
    // makes 17.
    for (int i = 0; i < 8; ++i) {
        Application::shared().sendText("第" + std::to_string(i) + "行");
        Application::shared().sendReturn();
    }
    Application::shared().sendBackspace();
    EXPECT_EQ(changes, 17);
    EXPECT_TRUE(tv->text().ends_with("第7行")); // the last newline went again
    tv->layoutIfNeeded();
    // Eight lines overflow the view's 100-point height, so the content grows taller than the view.
    EXPECT_GT(tv->contentSize().height, 100);
    // Typing past the view's foot scrolls the caret's line whole into sight;
    // deleting back up brings the view back to it.
    const auto caretInSight = [&] {
        // The caret counts as in sight only when its whole rect lies between contentOffset.y and
        // contentOffset.y plus the bounds height.
        const Rect caret = tv->caretRect();
        return caret.y() >= tv->contentOffset().y && caret.maxY() <= tv->contentOffset().y + tv->bounds().height();
    };
    EXPECT_GT(tv->contentOffset().y, 0);
    EXPECT_TRUE(caretInSight());
    Application::shared().sendReturn();
    EXPECT_TRUE(caretInSight());
    const double scrolled = tv->contentOffset().y;
    // Each typed line is four characters with its newline, so 24 backspaces climb back about six
    // lines and the view must scroll up to follow.
    for (int i = 0; i < 24; ++i)
        Application::shared().sendBackspace();
    EXPECT_LT(tv->contentOffset().y, scrolled);
    EXPECT_TRUE(caretInSight());
    tv->editable = false;
    // A view that is not editable refuses insertion and reports it by returning false.
    EXPECT_FALSE(tv->insertText("x"));
}

TEST_F(EventTest, SearchBarReportsTypingSearchAndCancel) {
    struct Log : SearchBarDelegate {
        std::vector<std::string> seen;
        void textDidChange(SearchBar&, const std::string& t) override { seen.push_back("text:" + t); }
        void searchBarSearchButtonClicked(SearchBar& b) override { seen.push_back("search:" + b.text()); }
        void searchBarCancelButtonClicked(SearchBar&) override { seen.push_back("cancel"); }
    };
    auto log = std::make_shared<Log>();
    auto bar = View::create<SearchBar>();
    bar->setFrame({0, 20, 320, SearchBar::kHeight});
    bar->setDelegate(log);
    bar->setShowsCancelButton(true);
    m_window->addSubview(bar);
    // Tapping the inner text field gives it focus so the typed text reaches the bar.
    tapView(&bar->textField());
    Application::shared().sendText("红楼");
    Application::shared().sendReturn();
    tapView(bar->cancelButton());
    // The whole string arrives in one sendText call, so there is one text change. The search
    // report carries the bar's current text, and the cancel report comes last.
    EXPECT_EQ(log->seen, (std::vector<std::string>{"text:红楼", "search:红楼", "cancel"}));
}

} // namespace
} // namespace pw::ui::test
