/*
 * Tests how text fields and text views drive the shared TextInput, with FakeInputMethod as its
 * handler. The fake counts start and stop calls and keeps every caret rect it is sent. SetUp
 * installs the fake before adding a rounded text field to the window, and TearDown removes it
 * before the field goes. Each test moves first responder by tap or direct call, sends marked text
 * through TextInput and committed text through Application, then checks the client's text, its
 * marked text, the fake's counts and rects, and rendered pixels. A last test checks the UTF-16 and
 * UTF-8 length cutters and the maxLength they enforce.
 */
#include "platform/ui/UiTestSupport.h"

#include "platform/core/TextCut.h"
#include "platform/gfx/TextLayout.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextView.h"

namespace pw::ui {
namespace {

using gfx::Rect;

// Records what the application asks of the input method.
struct FakeInputMethod : TextInputHandler {
    // Counts let tests check how many times input started and stopped across responder changes,
    // not just the final state.
    int starts = 0, stops = 0;
    // Every rect sent, in order; tests read back() as the latest caret place.
    std::vector<Rect> rects;
    bool running = false;
    void startTextInput() override {
        ++starts;
        running = true;
    }
    void stopTextInput() override {
        ++stops;
        running = false;
    }
    void setTextInputRect(const Rect& r) override { rects.push_back(r); }
};

class TextInputTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Installed before any field exists, so the first becomeFirstResponder already reaches the
        // fake.
        TextInput::shared().setHandler(&m_ime);
        m_field = View::create<TextField>(Rect(20, 100, 200, 31));
        m_field->setBorderStyle(TextBorderStyle::RoundedRect);
        m_window->addSubview(m_field);
    }
    void TearDown() override {
        // Cleared before the fixture's m_ime is destroyed, because the shared TextInput outlives
        // the test and would otherwise keep a dangling handler.
        TextInput::shared().setHandler(nullptr);
        m_field.reset();
        UiTest::TearDown();
    }
    FakeInputMethod m_ime;
    std::shared_ptr<TextField> m_field;
};

TEST_F(TextInputTest, TextInputRunsWhileATextClientIsFirstResponder) {
    EXPECT_FALSE(TextInput::shared().isActive());
    tapView(m_field.get());
    EXPECT_TRUE(m_field->isFirstResponder());
    EXPECT_EQ(m_ime.starts, 1);
    EXPECT_TRUE(m_ime.running);
    ASSERT_FALSE(m_ime.rects.empty());
    // The candidate window goes to the caret: inside the field, at its text's start.
    const Rect caret = m_ime.rects.back();
    // The field spans x 20 to 220, so a caret x of 28 to 39 sits 8 to 19 points inside, past the
    // rounded border's inset; y must stay inside the field's 100 to 131.
    EXPECT_GE(caret.x(), 28);
    EXPECT_LT(caret.x(), 40);
    EXPECT_GT(caret.y(), 100);
    EXPECT_LT(caret.maxY(), 131);

    // A second field: the first one's composition is dropped, the window moves.
    auto other = View::create<TextField>(Rect(20, 200, 200, 31));
    m_window->addSubview(other);
    // The second argument is the cursor inside the composition; here 5, its end.
    TextInput::shared().setMarkedText("zhong", 5);
    EXPECT_EQ(m_field->markedText(), "zhong");
    tapView(other.get());
    // Tapping another field drops the first one's composition, stops input once and starts it
    // again: stops 1, starts 2.
    EXPECT_EQ(m_field->markedText(), "");
    EXPECT_EQ(m_ime.stops, 1);
    EXPECT_EQ(m_ime.starts, 2);
    EXPECT_GT(m_ime.rects.back().y(), 200);
}

TEST_F(TextInputTest, TheCompositionShowsAtTheCaretUntilItIsCommitted) {
    m_field->becomeFirstResponder();
    Application::shared().sendText("书名：");
    const double before = m_ime.rects.back().x();
    TextInput::shared().setMarkedText("ni'hao", 6);
    EXPECT_EQ(m_field->text(), "书名：");
    EXPECT_EQ(m_field->markedText(), "ni'hao");
    const double composing = m_ime.rects.back().x();
    // Six composed letters push the caret more than 20 points past where committed text ended.
    EXPECT_GT(composing, before + 20);
    // The cursor inside the composition moves the caret back.
    TextInput::shared().setMarkedText("ni'hao", 2);
    EXPECT_LT(m_ime.rects.back().x(), composing);

    auto img = renderScreen();
    // The composition is underlined; the committed text is not.
    auto ink = [](gfx::Pixel p) { return p.r < 60 && p.g < 60 && p.b < 60; };
    const Rect field = m_field->convertRectToView(m_field->bounds(), nullptr);
    int underlineRow = -1;
    // Rows are scanned from 16 points below the field's top to 2 above its bottom, under the
    // glyphs; the first row where at least 90% of the composition's span, inset 4 points each
    // side, is dark counts as the underline.
    for (int y = static_cast<int>(field.y()) + 16; y < static_cast<int>(field.maxY()) - 2 && underlineRow < 0; ++y)
        if (countPixels(img, {before + 4, static_cast<double>(y), composing - before - 8, 1}, ink) >=
            (composing - before - 8) * 0.9)
            underlineRow = y;
    EXPECT_GE(underlineRow, 0);
    if (underlineRow >= 0) {
        // On that row, the committed text's span (10 points in from the field to 4 short of the
        // composition) must have no dark pixel.
        EXPECT_EQ(
            countPixels(img, {field.x() + 10, static_cast<double>(underlineRow), before - field.x() - 14, 1}, ink), 0);
    }

    Application::shared().sendText("你好");
    EXPECT_EQ(m_field->text(), "书名：你好");
    EXPECT_EQ(m_field->markedText(), "");
    TextInput::shared().setMarkedText("a", 1);
    // Empty marked text with cursor 0 clears the composition and leaves committed text as it was.
    TextInput::shared().setMarkedText("", 0); // the input method took it back
    EXPECT_EQ(m_field->markedText(), "");
    EXPECT_EQ(m_field->text(), "书名：你好");
    m_field->resignFirstResponder();
    EXPECT_EQ(m_ime.stops, 1);
    EXPECT_FALSE(TextInput::shared().isActive());
    // With no first responder TextInput is inactive, so marked text reaches no field.
    TextInput::shared().setMarkedText("ignored", 7); // nobody composes now
    EXPECT_EQ(m_field->markedText(), "");
}

TEST_F(TextInputTest, ATextViewTakesCompositionsToo) {
    auto view = View::create<TextView>(Rect(20, 250, 280, 120));
    m_window->addSubview(view);
    view->becomeFirstResponder();
    EXPECT_EQ(m_ime.starts, 1);
    Application::shared().sendText("第一行");
    Application::shared().sendReturn();
    // After Return the caret stands at the second line's start; the composition then moves it
    // right on that same line, y unchanged.
    const Rect lineStart = m_ime.rects.back();
    TextInput::shared().setMarkedText("di'er", 5);
    EXPECT_EQ(view->markedText(), "di'er");
    EXPECT_GT(m_ime.rects.back().x(), lineStart.x() + 10);
    EXPECT_EQ(m_ime.rects.back().y(), lineStart.y());
    Application::shared().sendText("第二");
    EXPECT_EQ(view->text(), "第一行\n第二");
    EXPECT_EQ(view->markedText(), "");
}

// A name wider than its field reads as cut, with "…", wherever it is aligned;
// while it is typed into, its end stays in sight instead.
TEST_F(TextInputTest, AFieldCutsATooWideLineWithAnEllipsisOutOfEditing) {
    const std::string name = "一二三四五六七八九十一二三四五"; // 15 characters, 210 points at 14
    auto field = View::create<TextField>(Rect(20, 200, 170, 30));
    field->setFont(gfx::Font::systemFont(14));
    m_window->addSubview(field);
    const struct {
        gfx::TextAlignment align;
        std::string text, placeholder;
    } cases[] = {
        {gfx::TextAlignment::Left, name, ""},
        {gfx::TextAlignment::Center, name, ""},
        {gfx::TextAlignment::Left, "", name},
    };
    for (const auto& c : cases) {
        field->setTextAlignment(c.align);
        field->setText(c.text);
        field->setPlaceholder(c.placeholder);
        const std::string shown = field->shownText();
        // The first three bytes are the UTF-8 form of the first character, so each case, left,
        // centred or placeholder only, keeps the line's start and cuts its end.
        EXPECT_EQ(shown.substr(0, 3), "一") << shown;
        EXPECT_TRUE(shown.ends_with("…")) << shown;
        EXPECT_LE(gfx::TextLayout::measure(shown, field->font()).width, 170) << shown;
    }
    field->setPlaceholder("");
    field->setText("短名");
    EXPECT_EQ(field->shownText(), "短名");
    field->setText(name);
    // While editing, the whole name is shown, with no ellipsis.
    field->becomeFirstResponder();
    EXPECT_EQ(field->shownText(), name);
    field->resignFirstResponder();
}

// An empty text view's caret stands left of where the first character goes,
// so a hint laid under the view at the text's place is not covered by it; at
// a fresh line's start too.
TEST_F(TextInputTest, ATextViewCaretAtALineStartLeavesTheFirstCharacterClear) {
    auto view = View::create<TextView>(Rect(0, 250, 320, 120));
    view->setBackgroundColor(gfx::Color::clear());
    m_window->addSubview(view);
    view->setText("欢");
    // Scans columns 0 to 59 left to right over rows 250 to 289 and returns the first column
    // holding a dark pixel, or -1 when there is none.
    auto inkLeft = [&] {
        const gfx::Image img = renderScreen();
        for (int x = 0; x < 60; ++x)
            for (int y = 250; y < 290; ++y)
                if (isDark(img.pixelAt(x, y)))
                    return x;
        return -1;
    };
    const int firstInk = inkLeft();
    ASSERT_GT(firstInk, 0);
    view->setText("");
    view->becomeFirstResponder();
    EXPECT_LE(view->caretRect().maxX(), firstInk);
    Application::shared().sendText("欢");
    EXPECT_GT(view->caretRect().x(), firstInk + 8); // after a character, the caret follows it
    Application::shared().sendReturn();
    EXPECT_LE(view->caretRect().maxX(), firstInk);
    view->resignFirstResponder();
}

TEST_F(TextInputTest, AFirstResponderThatGoesAwayStopsTextInput) {
    m_field->becomeFirstResponder();
    TextInput::shared().setMarkedText("pin", 3);
    // Removing and releasing the first responder stops input once and leaves nothing composing.
    m_field->removeFromSuperview();
    m_field.reset();
    EXPECT_FALSE(TextInput::shared().isActive());
    EXPECT_EQ(m_ime.stops, 1);
    TextInput::shared().setMarkedText("yin", 3); // reaches no one, touches nothing freed
}

TEST_F(TextInputTest, LengthLimitsNeverSplitACharacter) {
    const struct {
        std::u16string text;
        size_t max;
        std::u16string cut;
    } cuts[] = {
        {u"abc", 5, u"abc"},
        {u"abc", 2, u"ab"},
        {u"a\U0001F600b", 2, u"a"}, // the cut would fall inside the emoji's pair
        {u"a\U0001F600b", 3, u"a\U0001F600"},
        {u"\U0001F600", 1, u""},
        {u"", 0, u""},
    };
    // cutToLength counts UTF-16 units and never splits a surrogate pair: "a😀b" cut at 2 gives "a",
    // at 3 keeps the pair.
    for (const auto& c : cuts)
        EXPECT_EQ(core::text::cutToLength(c.text, c.max), c.cut) << c.max;
    // utf8Prefix counts characters, not bytes: 3 of "中文ab" is "中文a", and a count past the end
    // gives the whole string.
    EXPECT_EQ(core::text::utf8Prefix("中文ab", 3), "中文a");
    EXPECT_EQ(core::text::utf8Prefix("ab", 9), "ab");

    m_field->maxLength = 4;
    m_field->becomeFirstResponder();
    Application::shared().sendText("ab");
    // With maxLength 4 in UTF-16 units, "ab" uses 2, "c" makes 3, and the emoji needs 2 more, so
    // it is dropped.
    Application::shared().sendText("c\U0001F600"); // only "c" fits; half a face never goes in
    EXPECT_EQ(m_field->text(), "abc");
    EXPECT_FALSE(m_field->insertText("\U0001F600"));
    // insertText returns true when any part goes in: only "d" of "de" fits, giving "abcd".
    EXPECT_TRUE(m_field->insertText("de"));
    EXPECT_EQ(m_field->text(), "abcd");
    EXPECT_FALSE(m_field->insertText("x"));

    auto view = View::create<TextView>(Rect(20, 250, 280, 120));
    m_window->addSubview(view);
    view->maxLength = 3;
    view->becomeFirstResponder();
    // 好 takes 1 unit and each emoji 2, so 好 plus one emoji makes 3 and the second emoji is left
    // out.
    Application::shared().sendText("好\U0001F600\U0001F600");
    EXPECT_EQ(view->text(), "好\U0001F600");
}

} // namespace
} // namespace pw::ui
