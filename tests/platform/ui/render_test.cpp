/*
 * Tests views, layers and the compositor by rendering them and checking the pixels or sizes that
 * come out. Most tests add views to the fixture's m_window, render with renderScreen or
 * m_compositor, then count pixels matching a predicate in a rect or compare single pixels. One
 * test draws layers straight into a gfx::BitmapContext instead. The animation tests move the
 * fixture's clock with advance and settle. Fixture state and the shared Application and Animator
 * carry through each test's steps, so a change only shows in a picture rendered after it.
 */
#include "UiTestSupport.h"

#include "platform/gfx/BitmapContext.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <functional>

namespace pw::ui::test {
namespace {

using gfx::Rect;

// Adds nothing to UiTest; the tests below use its window, compositor and clock.
class RenderTest : public UiTest {};

TEST_F(RenderTest, LabelDrawsItsTextInsideItsFrameOnly) {
    auto label = View::create<Label>(Rect(20, 40, 200, 30));
    label->setText("书架 Shelf");
    m_window->addSubview(label);
    const auto img = renderScreen();
    EXPECT_GT(countPixels(img, label->frame(), isDark), 30);
    // The label ends at y 70, so this band from 80 to 110 lies wholly below it; any dark pixel
    // there is text drawn outside the frame.
    EXPECT_EQ(countPixels(img, Rect(20, 80, 200, 30), isDark), 0);
    // Centred text leaves both ends blank.
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setText("中");
    const auto centred = renderScreen();
    // The frame runs from x 20 to 220 with its centre at 120. One centred glyph leaves the left
    // strip from 20 to 80 blank and lands in the strip from 100 to 140.
    EXPECT_EQ(countPixels(centred, Rect(20, 40, 60, 30), isDark), 0);
    EXPECT_GT(countPixels(centred, Rect(100, 40, 40, 30), isDark), 5);
}

// Line breaks in a one-line label's text read as spaces: the text stays on
// the label's line, nothing drawn above or below its frame.
TEST_F(RenderTest, OneLineLabelKeepsTextWithLineBreaksOnItsLine) {
    // One string has runs of \n. The other has \r\n and a lone \r, so each form of line break is
    // tried.
    for (const char* text : {"《红楼梦》\n\n\n 第一", "甲\r\n乙\r丙"}) {
        auto label = View::create<Label>(Rect(20, 60, 200, 20));
        label->setText(text);
        m_window->addSubview(label);
        const auto img = renderScreen();
        EXPECT_GT(countPixels(img, label->frame(), isDark), 20) << text;
        // The frame covers y 60 to 80. The bands from 20 to 60 and from 80 to 140 must stay blank,
        // or a break started a new line.
        EXPECT_EQ(countPixels(img, Rect(20, 20, 200, 40), isDark), 0) << text;
        EXPECT_EQ(countPixels(img, Rect(20, 80, 200, 60), isDark), 0) << text;
        // An empty size asks for the natural size. A height of at most the frame's 20 shows that
        // the breaks added no lines.
        EXPECT_LE(label->sizeThatFits({}).height, 20) << text;
        // Removed so that the next string's label is the only one drawn.
        label->removeFromSuperview();
    }
}

TEST_F(RenderTest, MultiLineLabelWrapsAndStopsAtItsLineCount) {
    auto label = View::create<Label>(Rect(0, 0, 100, 200));
    label->setText("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
    label->setNumberOfLines(0);
    // Thirty glyphs in a width of 100 need more than two lines, so the unlimited height must
    // exceed the two-line height by over 30%.
    const auto all = label->sizeThatFits({100, 0});
    label->setNumberOfLines(2);
    const auto two = label->sizeThatFits({100, 0});
    EXPECT_GT(all.height, two.height * 1.3);
    // Even when cut to two lines, the text keeps to the width it was given.
    EXPECT_LE(two.width, 100);
}

TEST_F(RenderTest, RoundedButtonLooksDifferentWhenPressed) {
    auto button = Button::create(ButtonType::RoundedRect);
    button->setFrame({50, 50, 120, 44});
    button->setTitle("OK");
    m_window->addSubview(button);
    // Strong blue with little red marks the pressed fill.
    auto blue = [](gfx::Pixel p) { return p.b > 180 && p.r < 80; };
    const auto normal = renderScreen();
    // The rect is the 120 by 44 frame inset 5 on each side, which keeps the button's edge out of
    // the count.
    EXPECT_EQ(countPixels(normal, Rect(55, 55, 110, 34), blue), 0);
    button->setHighlighted(true);
    const auto pressed = renderScreen();
    // More than 1000 of the 110 × 34 = 3740 pixels must turn blue.
    EXPECT_GT(countPixels(pressed, Rect(55, 55, 110, 34), blue), 1000);
    // Titles per state fall back to the normal one.
    button->setTitle("按下", ControlStateHighlighted);
    EXPECT_EQ(button->currentTitle(), "按下");
    button->setHighlighted(false);
    EXPECT_EQ(button->currentTitle(), "OK");
    button->setEnabled(false);
    // Disabled has no title of its own here, so the normal title shows.
    EXPECT_EQ(button->currentTitle(), "OK");
}

// Insets move a title off the centre (beside or under a picture's icon) and
// bound its room; a title that fits is never cut.
TEST_F(RenderTest, TitleInsetsMoveTheTitleAndCutOnlyWhatDoesNotFit) {
    // centreX and centreY give the expected midpoint of the title label's frame in button points.
    // whole says whether the title keeps its natural width.
    struct Case {
        Rect frame;
        gfx::EdgeInsets insets;
        std::string title;
        double centreX, centreY; // in the button
        bool whole;
    };
    // Insets read top, left, bottom, right. Beside the icon: 75 − 25 leaves x 25..75, so the
    // centre is 50. Under the icon: y 32..45 gives 38.5. Under it and a little left: x −8..60
    // gives 26 and y 43..80 gives 61.5. The long title is cut to 75 − 25 = 50.
    const Case cases[] = {
        {{0, 0, 75, 32}, {0, 25, 0, 0}, "开/关灯", 50, 16, true},             // beside an icon on the left
        {{0, 0, 50, 45}, {32, 0, 0, 0}, "设置面板", 25, 38.5, true},          // under an icon
        {{0, 0, 60, 80}, {43, -8, 0, 0}, "书签目录", 26, 61.5, true},         // under it, a little left
        {{0, 0, 75, 32}, {0, 25, 0, 0}, "一二三四五六七八九", 50, 16, false}, // too long for the room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto button = Button::create();
        button->setFrame(c.frame);
        // A fixed font size keeps the natural widths the same from run to run.
        button->titleLabel().setFont(gfx::Font::systemFont(12));
        button->setTitle(c.title);
        button->setTitleEdgeInsets(c.insets);
        // Lays the title label out now, so its frame reflects the insets before it is read.
        button->layoutIfNeeded();
        const Rect t = button->titleLabel().frame();
        const double natural = button->titleLabel().sizeThatFits({}).width;
        EXPECT_NEAR(t.midX(), c.centreX, 1);
        EXPECT_NEAR(t.midY(), c.centreY, 1);
        if (c.whole)
            EXPECT_DOUBLE_EQ(t.width(), natural);
        else
            EXPECT_DOUBLE_EQ(t.width(), c.frame.width() - c.insets.left - c.insets.right);
    }
}

TEST_F(RenderTest, OnlyChangedAreasAreRedrawn) {
    auto a = View::create(Rect(0, 100, 50, 50));
    auto b = View::create(Rect(200, 300, 50, 50));
    m_window->addSubview(a);
    m_window->addSubview(b);
    // Once everything is drawn, a frame with no change has nothing to redraw and returns an empty
    // rect.
    m_compositor.renderAll();
    EXPECT_TRUE(m_compositor.renderFrame().isEmpty());
    b->setBackgroundColor(gfx::Color::red());
    // renderFrame returns the area it redrew. It must hold b, the only view that changed, and
    // leave a alone.
    const Rect dirty = m_compositor.renderFrame();
    EXPECT_TRUE(dirty.contains(Rect(200, 300, 50, 50)));
    EXPECT_FALSE(dirty.intersects(Rect(0, 100, 50, 50)));
    const auto img = m_compositor.snapshot();
    EXPECT_EQ(img.pixelAt(225, 325), (gfx::Pixel{255, 0, 0, 255}));
}

// The picture of the screen holds its pixels one for one at any scale: the
// frame's box lands where it is drawn, not shrunk by the screen's scale.
TEST_F(RenderTest, SnapshotHoldsTheScreenPixelForPixelAtEveryScale) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Starts a new 320 by 480 point screen at this scale, with a new window.
        newScreen(320, 480, scale);
        auto box = View::create(Rect(200, 300, 50, 50));
        box->setBackgroundColor(gfx::Color::red());
        m_window->addSubview(box);
        const auto img = renderScreen();
        EXPECT_EQ(img.pixelWidth(), 320 * scale);
        EXPECT_EQ(img.pixelHeight(), 480 * scale);
        EXPECT_EQ(img.scale(), scale);
        // Turns points into pixels by multiplying by the scale and truncating.
        const auto at = [&](double x, double y) {
            return img.pixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale));
        };
        EXPECT_EQ(at(201, 301), (gfx::Pixel{255, 0, 0, 255}));
        // The box covers points 200 to 250. Point 249.5 is pixel 249 at scale 1 and pixel 499 at
        // scale 2, the box's last pixel either way.
        EXPECT_EQ(at(249.5, 349.5), (gfx::Pixel{255, 0, 0, 255}));
        // One point outside each corner of the box, the white window must show.
        EXPECT_EQ(at(199, 299), (gfx::Pixel{255, 255, 255, 255}));
        EXPECT_EQ(at(251, 351), (gfx::Pixel{255, 255, 255, 255}));
    }
}

// A faded layer shows as the picture of itself laid over what lies beneath at
// its opacity, however far its shadow, border, picture or sublayers reach past
// its bounds, at fractional places and at both scales: every pixel is the
// mix of the unfaded drawing and the background.
TEST_F(RenderTest, FadedLayerShowsAllItDrawsMixedWithWhatIsBeneath) {
    // Builds a layer with implicit animations turned off before any property is set, at the given
    // frame and colour.
    const auto plain = [](const Rect& frame, gfx::Color colour) {
        auto l = Layer::create();
        l->setImplicitAnimations(false);
        l->setFrame(frame);
        l->setBackgroundColor(colour);
        return l;
    };
    const gfx::Color red = gfx::Color::fromRGB255(220, 30, 20);
    const gfx::Color green = gfx::Color::fromRGB255(20, 160, 60);
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Layer>()> make;
    };
    // Each case draws past its bounds in its own way, from an origin at a fractional point.
    const Case cases[] = {
        {"soft shadow", [&] {
             auto l = plain({40.3, 30.7, 50, 40}, red);
             l->setShadowColor(gfx::Color::black());
             l->setShadowOpacity(0.8);
             l->setShadowRadius(6);
             l->setShadowOffset({4, 5});
             return l;
         }},
        {"border and round corners", [&] {
             auto l = plain({20.5, 20.25, 70, 50}, red);
             l->setBorderWidth(3);
             l->setBorderColor(green);
             l->setCornerRadius(9);
             return l;
         }},
        {"picture larger than its bounds", [&] {
             // A clear 20 by 10 layer with a 60 by 30 picture centred on it, so the picture
             // overhangs by 20 left and right and by 10 above and below.
             auto l = plain({60.5, 50.5, 20, 10}, gfx::Color::clear());
             l->setContents(gfx::Image::filled(60, 30, {0, 90, 200, 255}));
             l->setContentsGravity(ContentsGravity::Center);
             return l;
         }},
        {"clipping parent", [&] {
             auto l = plain({30.5, 30.5, 60, 40}, red);
             l->setMasksToBounds(true);
             // The green sublayer runs past the 60 by 40 parent to the right and below, and the
             // parent's mask clips it.
             l->addSublayer(plain({40, 20, 60, 60}, green));
             return l;
         }},
        {"sublayer out of a plain parent", [&] {
             auto l = plain({50.5, 40.5, 30, 30}, red);
             // The green sublayer starts 35.25 left of its unclipped 30 by 30 parent and is taller
             // than it, so it shows outside the parent on three sides.
             l->addSublayer(plain({-35.25, -20, 20, 80}, green));
             return l;
         }},
    };
    // The 200, 220, 240 used by the mix check below must match this colour.
    const gfx::Color beneath = gfx::Color::fromRGB255(200, 220, 240);
    for (const double scale : {1.0, 2.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            const auto drawn = [&](double opacity) {
                auto layer = c.make();
                layer->setOpacity(opacity);
                gfx::BitmapContext ctx({160, 120}, scale, true);
                ctx.setFillColor(beneath);
                ctx.fillRect({0, 0, 160, 120});
                layer->render(ctx);
                return ctx.snapshot();
            };
            // Each drawing builds a fresh layer from make, so the opacity set for one never
            // reaches the other.
            const gfx::Image whole = drawn(1), faded = drawn(0.5);
            int off = 0;
            for (int y = 0; y < whole.pixelHeight(); ++y)
                for (int x = 0; x < whole.pixelWidth(); ++x) {
                    const gfx::Pixel a = whole.pixelAt(x, y), b = faded.pixelAt(x, y);
                    // At opacity 0.5 a pixel is the mean of the two colours. For example, red 220
                    // over 200 gives 210.
                    const auto mixed = [](int drawn, int under) { return (drawn + under) / 2.0; };
                    // A margin of 1.5 on each channel allows for rounding.
                    if (std::abs(b.r - mixed(a.r, 200)) > 1.5 || std::abs(b.g - mixed(a.g, 220)) > 1.5 ||
                        std::abs(b.b - mixed(a.b, 240)) > 1.5)
                        ++off;
                }
            EXPECT_EQ(off, 0);
        }
    }
}

TEST_F(RenderTest, ClippingCornerRadiusAndAlpha) {
    auto outer = View::create(Rect(10, 30, 100, 100));
    outer->setClipsToBounds(true);
    outer->layer()->setCornerRadius(30);
    outer->setBackgroundColor(gfx::Color::blue());
    auto inner = View::create(Rect(50, 50, 100, 100)); // sticks out
    inner->setBackgroundColor(gfx::Color::green());
    outer->addSubview(inner);
    auto faded = View::create(Rect(200, 30, 50, 50));
    faded->setBackgroundColor(gfx::Color::black());
    faded->setAlpha(0.5);
    m_window->addSubview(outer);
    m_window->addSubview(faded);
    const auto img = renderScreen();
    // Two points in from the outer view's corner at 10,30 lies inside the 30-point rounding, so
    // the white window shows.
    EXPECT_EQ(img.pixelAt(12, 32), (gfx::Pixel{255, 255, 255, 255})); // rounded corner
    EXPECT_EQ(img.pixelAt(30, 50), (gfx::Pixel{0, 0, 255, 255}));
    // This is 70,70 in the outer view, inside the green inner view (from 50) and inside the outer
    // bounds.
    EXPECT_EQ(img.pixelAt(80, 100), (gfx::Pixel{0, 255, 0, 255}));
    // This is 120,120 in the outer view: inside the inner view's rect but past the outer view's
    // 100 by 100, so it is clipped.
    EXPECT_EQ(img.pixelAt(130, 150), (gfx::Pixel{255, 255, 255, 255})); // clipped away
    const auto half = img.pixelAt(225, 55);
    // Black at alpha 0.5 over white gives about 128.
    EXPECT_NEAR(half.r, 128, 2);
}

TEST_F(RenderTest, GradientLayerRunsFromStartToEnd) {
    auto g = GradientLayer::create();
    g->setFrame({0, 100, 100, 100});
    g->setColors({gfx::Color::black(), gfx::Color::white()});
    g->setStartPoint({0, 0.5});
    g->setEndPoint({1, 0.5});
    m_window->layer()->addSublayer(g);
    settle();
    const auto img = renderScreen();
    // Samples at x 2, 50 and 97 of a frame that is 100 wide run from near black through mid grey
    // to near white.
    EXPECT_LT(img.pixelAt(2, 150).r, 20);
    EXPECT_NEAR(img.pixelAt(50, 150).r, 128, 10);
    EXPECT_GT(img.pixelAt(97, 150).r, 235);
    // Both gradient points sit at y 0.5, so the colour changes only along x.
    EXPECT_EQ(img.pixelAt(50, 120), img.pixelAt(50, 180)); // horizontal only
}

TEST_F(RenderTest, StatusBarIsDrawnUnlessHidden) {
    m_window->setBackgroundColor(gfx::Color::red());
    Application::shared().setStatusBarStyle(StatusBarStyle::BlackOpaque);
    auto img = renderScreen();
    // The opaque black bar covers the top. At y 25 the red window shows below it.
    EXPECT_EQ(img.pixelAt(3, 3), (gfx::Pixel{0, 0, 0, 255}));
    EXPECT_EQ(img.pixelAt(3, 25), (gfx::Pixel{255, 0, 0, 255}));
    Application::shared().setStatusBarHidden(true);
    img = renderScreen();
    EXPECT_EQ(img.pixelAt(3, 3), (gfx::Pixel{255, 0, 0, 255}));
    // With the bar hidden, the application frame takes the whole 320 by 480 screen.
    EXPECT_EQ(Application::shared().applicationFrame(), Rect(0, 0, 320, 480));
}

TEST_F(RenderTest, FrameAnimationsAndSpinnerFollowTheClock) {
    std::vector<gfx::Image> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(gfx::Image::filled(4, 4, {static_cast<uint8_t>(i * 60), 0, 0, 255}));
    auto iv = View::create<ImageView>();
    m_window->addSubview(iv); // an endless animation runs while it can be seen
    iv->setAnimationImages(frames);
    iv->setAnimationDuration(0.4);
    iv->startAnimating();
    EXPECT_EQ(iv->currentFrameIndex(), 0);
    advance(0.25);
    // A duration of 0.4 over four frames gives 0.1 each, so 0.25 seconds in falls in frame index
    // 2.
    EXPECT_EQ(iv->currentFrameIndex(), 2);
    iv->stopAnimating();
    EXPECT_FALSE(iv->isAnimating());

    auto spinner = View::create<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    m_window->addSubview(spinner);
    // The spinner stays hidden until it starts and hides again when it stops.
    EXPECT_TRUE(spinner->isHidden());
    // The large style fixes the size at 37 by 37.
    EXPECT_EQ(spinner->bounds().size, (gfx::Size{37, 37}));
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    const int before = spinner->phase();
    advance(0.25);
    EXPECT_NE(spinner->phase(), before);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
}

TEST_F(RenderTest, AnEndlessViewAnimationOutOfSightNeitherRunsNorKeepsTheEngineAwake) {
    auto& animator = Animator::shared();
    auto panel = View::create(Rect(0, 0, 100, 100));
    m_window->addSubview(panel);
    auto spinner = View::create<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    panel->addSubview(spinner);
    auto frames = View::create<ImageView>(Rect(50, 50, 4, 4));
    panel->addSubview(frames);
    std::vector<gfx::Image> images;
    for (int i = 0; i < 4; ++i)
        images.push_back(gfx::Image::filled(4, 4, {static_cast<uint8_t>(i * 60), 0, 0, 255}));
    frames->setAnimationImages(images);
    frames->setAnimationDuration(0.4);
    spinner->startAnimating();
    frames->startAnimating();
    // The rest of the test needs running animations, so it stops here if there are none.
    ASSERT_TRUE(animator.isActive());

    // Each entry pairs a way of taking the animated views out of sight with the step that brings
    // them back.
    const struct {
        const char* name;
        std::function<void()> putAway, bringBack;
    } ways[] = {
        {"its parent at alpha 0", [&] { panel->setAlpha(0); }, [&] { panel->setAlpha(1); }},
        {"its parent hidden", [&] { panel->setHidden(true); }, [&] { panel->setHidden(false); }},
        {"out of the window", [&] { panel->removeFromSuperview(); }, [&] { m_window->addSubview(panel); }},
        {"its window not shown", [&] { m_window->resignVisible(); }, [&] { m_window->makeKeyAndVisible(); }},
        {"hidden itself",
         [&] {
             spinner->setHidden(true);
             frames->setHidden(true);
         },
         [&] {
             spinner->setHidden(false);
             frames->setHidden(false);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        way.putAway();
        EXPECT_FALSE(animator.isActive());
        // Settling returns at once: no frame is waited for.
        const double before = m_clock->monotonic();
        settle();
        EXPECT_EQ(m_clock->monotonic(), before);
        const int phase = spinner->phase();
        const int frame = frames->currentFrameIndex();
        // Longer than the 0.4-second cycle, so a running animation would have moved on.
        advance(0.5);
        EXPECT_EQ(spinner->phase(), phase);
        EXPECT_EQ(frames->currentFrameIndex(), frame);

        // Back in sight, both run on by themselves: the frame timer woke.
        way.bringBack();
        EXPECT_TRUE(animator.isActive());
        advance(0.25);
        EXPECT_NE(spinner->phase(), phase);
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_TRUE(frames->isAnimating());
    }
    spinner->stopAnimating();
    frames->stopAnimating();
    // With both stopped, nothing keeps the animator active.
    EXPECT_FALSE(animator.isActive());
}

} // namespace
} // namespace pw::ui::test
