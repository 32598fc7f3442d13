// Frames drawn in part under a turned interface: the root view stands turned a
// quarter or a half in its window, and every frame redrawn in part must equal a
// full redraw of the same tree at the same moment, as it does upright.
#include "UiTestSupport.h"

#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Context.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <cmath>
#include <cstdio>

namespace pw::ui::test {
namespace {

using gfx::Rect;

// Draws the clock's minute, as a status line does: what it shows moves on with
// the clock whether or not the view was marked. It is marked once a second by
// its owner, so until then the screen keeps the minute it last drew.
class MinuteView : public View {
public:
    void draw(gfx::Context& ctx, const Rect&) override {
        const auto minutes = static_cast<long>(std::floor(core::Clock::shared().now() / 60));
        char text[16];
        std::snprintf(text, sizeof text, "%02ld:%02ld", (minutes / 60) % 24, minutes % 60);
        ctx.setFillColor(gfx::Color::black());
        ctx.drawText(text, gfx::Point{2, 0}, gfx::Font::systemFont(10));
    }

protected:
    using View::View;
    friend class View;
};

class TurnedRepaintTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        screenOf(768, 1024, 1);
    }

    // A fresh window on a screen of that size and scale, its root upright.
    void screenOf(double w, double h, double scale) {
        newScreen(w, h, scale);
        m_root = ViewController::create();
        m_window->setRootViewController(m_root);
        m_compositor.setVerifiesRepaint(true);
        m_compositor.renderAll();
    }

    void frame() {
        advance(Application::kFrameInterval);
        m_compositor.renderFrame();
    }

    void framesUntilSettled() {
        for (int i = 0; i < 120 && Animator::shared().isActive(); ++i)
            frame();
        frame();
    }

    void turn(device::Orientation o) {
        Application::shared().setStatusBarOrientation(o, false);
        framesUntilSettled();
        ASSERT_EQ(m_compositor.repaintMismatch(), "");
    }

    std::shared_ptr<ViewController> m_root;
};

// A status line near the interface's bottom edge, at a place that falls between
// pixels: a neighbour's small change redraws part of it after the minute moved
// on. The part must show what the rest of the line shows.
// (Drawn afresh there, the part would show the new minute beside the old.)
TEST_F(TurnedRepaintTest, PartRedrawnBesideAClockShowsWhatTheWholeShows) {
    struct Screen {
        double width, height, scale;
    };
    const device::Orientation orientations[] = {device::Orientation::LandscapeLeft,
                                                device::Orientation::LandscapeRight,
                                                device::Orientation::PortraitUpsideDown, device::Orientation::Portrait};
    for (const Screen screen : {Screen{768, 1024, 1}, Screen{320, 480, 2}}) {
        screenOf(screen.width, screen.height, screen.scale);
        for (const auto o : orientations) {
            SCOPED_TRACE(testing::Message() << "orientation " << static_cast<int>(o) << " scale " << screen.scale);
            turn(o);
            const Rect b = m_root->view()->bounds();
            auto line = View::create<MinuteView>(Rect(b.width() - 180.5, b.height() - 14.25, 60, 14));
            line->setOpaque(false);
            m_root->view()->addSubview(line);
            // A neighbour covering the line's hour digits.
            auto neighbour = View::create(Rect(b.width() - 180, b.height() - 30, 12, 28));
            neighbour->setBackgroundColor(gfx::Color::fromRGB255(200, 30, 30));
            m_root->view()->addSubview(neighbour);
            // 30 s before a minute's end, then on to the next minute without a mark.
            m_clock->setNow(std::floor(m_clock->now() / 60) * 60 + 30);
            framesUntilSettled();
            m_clock->setNow(std::floor(m_clock->now() / 60) * 60 + 60.5);
            // The neighbour shrinks off the line: the hour it hid is redrawn,
            // the minute beside it is not.
            neighbour->setFrame(Rect(b.width() - 180, b.height() - 30, 12, 10));
            frame();
            EXPECT_EQ(m_compositor.repaintMismatch(), "");
            line->removeFromSuperview();
            neighbour->removeFromSuperview();
            framesUntilSettled();
        }
    }
}

// A label's text changes in a small rect of it, turned every way.
TEST_F(TurnedRepaintTest, SmallRectInvalidatedUnderATurnMatchesAFullRedraw) {
    const device::Orientation orientations[] = {device::Orientation::LandscapeRight,
                                                device::Orientation::LandscapeLeft, device::Orientation::Portrait};
    for (const auto o : orientations) {
        SCOPED_TRACE(static_cast<int>(o));
        turn(o);
        auto label = View::create<Label>(Rect(300.5, 200.25, 90, 21));
        label->setText("12:04 38.2%");
        m_root->view()->addSubview(label);
        framesUntilSettled();
        label->setText("12:05 38.3%");
        frame();
        EXPECT_EQ(m_compositor.repaintMismatch(), "");
        label->setNeedsDisplayInRect(Rect(40, 4, 8, 5));
        frame();
        EXPECT_EQ(m_compositor.repaintMismatch(), "");
        label->removeFromSuperview();
        framesUntilSettled();
    }
}

// The status bar's clock along a turned interface's top edge, with small
// parts of it redrawn (a neighbour's change, a cursor) between two minutes:
// each part must show what a full redraw shows, at every size, scale and
// bar style. (Drawn turned, a glyph clipped to a small part came out a level
// or ten lighter at its edge than whole, and the old pixel stayed.)
TEST_F(TurnedRepaintTest, PartsOfATurnedStatusBarMatchAFullRedraw) {
    struct Screen {
        double width, height, scale;
    };
    const device::Orientation orientations[] = {device::Orientation::LandscapeLeft,
                                                device::Orientation::LandscapeRight, device::Orientation::Portrait};
    const StatusBarStyle styles[] = {StatusBarStyle::BlackTranslucent, StatusBarStyle::BlackOpaque,
                                     StatusBarStyle::Default};
    for (const Screen screen : {Screen{320, 480, 1}, Screen{768, 1024, 1}, Screen{320, 480, 2}}) {
        screenOf(screen.width, screen.height, screen.scale);
        m_window->setBackgroundColor(gfx::Color::black());
        Application::shared().setStatusBarHidden(false);
        for (const auto style : styles) {
            Application::shared().setStatusBarStyle(style);
            for (const auto o : orientations) {
                SCOPED_TRACE(testing::Message() << "orientation " << static_cast<int>(o) << " size " << screen.width
                                                << " scale " << screen.scale << " style " << static_cast<int>(style));
                turn(o);
                // Hours and minutes stepped by 2:07 show each digit in each place.
                m_clock->setNow(std::floor(m_clock->now() / 86400) * 86400 + 0.5);
                for (int minute = 0; minute < 24 * 60 && m_compositor.repaintMismatch().empty(); minute += 127) {
                    m_clock->setNow(m_clock->now() + 127 * 60);
                    frame();
                    // Small parts across the clock, at whole and fractional points.
                    const Rect bar = Application::shared().statusBarPlace();
                    for (int k = 0; k < 24; ++k) {
                        const double a = (k * 37 % 41) / 41.0, b = (k * 13 % 17) / 17.0;
                        const double x = bar.x() + bar.width() * (0.4 + 0.2 * a);
                        const double y = bar.y() + bar.height() * (0.4 + 0.2 * b);
                        Application::shared().setNeedsRedraw(Rect(x, y, 1 + 5 * b, 1 + 7 * a));
                        frame();
                    }
                }
                EXPECT_EQ(m_compositor.repaintMismatch(), "");
            }
        }
    }
}

// Menus coming in under a turned interface, as a reader's do: a bar sliding in
// from the interface's bottom edge and another fading in at its top, each
// holding labels at places between pixels. Every frame of their entrance
// matches a full redraw.
TEST_F(TurnedRepaintTest, MenusSlidingAndFadingInMatchAFullRedrawOnEveryFrame) {
    for (const auto o : {device::Orientation::LandscapeRight, device::Orientation::LandscapeLeft}) {
        SCOPED_TRACE(static_cast<int>(o));
        turn(o);
        const Rect b = m_root->view()->bounds();
        auto bottom = View::create(Rect(0, b.height() - 49.5, b.width(), 49.5));
        bottom->setBackgroundColor(gfx::Color(0.1, 0.1, 0.1, 0.9));
        auto top = View::create(Rect(0, 0, b.width(), 44));
        top->setBackgroundColor(gfx::Color::fromRGB255(40, 40, 40));
        for (auto& bar : {bottom, top}) {
            for (int i = 0; i < 4; ++i) {
                auto label = View::create<Label>(Rect(10.5 + i * (b.width() / 4), 12.25, 70, 21));
                label->setText(i % 2 ? "目录" : "书签 12%");
                label->setTextColor(gfx::Color::white());
                bar->addSubview(label);
            }
            m_root->view()->addSubview(bar);
        }
        framesUntilSettled();
        bottom->setTransform(gfx::AffineTransform::translation(0, 49.5));
        top->setAlpha(0);
        View::animate(0.3, [&] {
            bottom->setTransform({});
            top->setAlpha(1);
        });
        for (int i = 0; i < 30 && m_compositor.repaintMismatch().empty(); ++i) {
            advance(0.007 + (i % 3) * 0.011);
            m_compositor.renderFrame();
        }
        framesUntilSettled();
        EXPECT_EQ(m_compositor.repaintMismatch(), "");
        bottom->removeFromSuperview();
        top->removeFromSuperview();
        framesUntilSettled();
    }
}

// A bar whose background is a picture tiled as a pattern, one tile high: turned
// with the interface it shows each tile row along its whole width, as it does
// upright, not the tile's rows laid across it as the screen lies.
// A pattern background tiles from its own view's corner, upright to the user
// however the interface stands: a bar below the status bar starts with the
// picture's first row, not with the row the screen's corner would give.
TEST_F(TurnedRepaintTest, APatternBackgroundTilesFromItsViewsCornerHoweverTheInterfaceStands) {
    // 8 x 44, each row a shade of its own.
    gfx::BitmapContext tileCtx({8, 44}, 1, true);
    for (int y = 0; y < 44; ++y) {
        tileCtx.setFillColor(gfx::Color::fromRGB255(40 + 4 * y, 90, 90));
        tileCtx.fillRect({0, static_cast<double>(y), 8, 1});
    }
    const gfx::Image tile = tileCtx.snapshot();
    for (const auto o : {device::Orientation::Portrait, device::Orientation::LandscapeLeft,
                         device::Orientation::LandscapeRight, device::Orientation::PortraitUpsideDown}) {
        SCOPED_TRACE(testing::Message() << "orientation " << static_cast<int>(o));
        screenOf(768, 1024, 1);
        turn(o);
        const Rect b = m_root->view()->bounds();
        auto bar = View::create(Rect(0, 0, b.width(), 44));
        bar->setBackgroundColor(gfx::Color::patternImage(tile));
        m_root->view()->addSubview(bar);
        const gfx::Image shot = renderScreen();
        int wrong = 0;
        for (double x = 3.5; x < b.width(); x += 37)
            for (int y = 0; y < 44; y += 5) {
                const gfx::Point p = bar->convertPointToView({x, y + 0.5}, nullptr);
                const gfx::Pixel px = shot.pixelAt(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
                if (std::abs(static_cast<int>(px.r) - (40 + 4 * y)) > 2)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace pw::ui::test
