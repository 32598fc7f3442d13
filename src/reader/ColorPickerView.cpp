/*
 * Draws a hue strip and, beside it, a saturation by brightness grid for the strip's chosen hue,
 * and turns pan positions into colours. The areas come from colorPickerAreas over the bounds and
 * are recomputed on layout and on every draw. colorPickerTouch maps a point to a colour and tells
 * whether it hit the strip. A strip hit moves the grid's hue and redraws it, and every hit is sent
 * to the delegate.
 */
#include "reader/ColorPickerView.h"

#include "platform/gfx/Context.h"
#include "reader/ColorPickerMapping.h"

namespace pw {

void ColorPickerView::didCreate() {
    setup();
}

void ColorPickerView::setup() {
    // The guard keeps a second call from adding another pan recognizer.
    if (m_isSetup)
        return;
    m_isSetup = true;
    // Hue steps of 1/30 give 31 strip cells from hue 0 to 1, and the 0.05 steps give 21 saturation
    // and brightness levels from 0 to 1.
    m_colorHueCell = 1.0 / 30;
    m_colorSaturationCell = 0.05;
    m_colorBrightnessCell = 0.05;
    // The grid shows hue 0.6 until the strip is touched.
    m_rightColorHue = 0.6;
    computeAreas();
    setBackgroundColor(gfx::Color::clear());
    std::weak_ptr<View> weak = shared_from_this();
    // Picks follow the pan: a press or a tap that does not move picks nothing.
    m_pan = ui::PanGestureRecognizer::create([weak](ui::GestureRecognizer& g) {
        auto self = std::static_pointer_cast<ColorPickerView>(weak.lock());
        if (self)
            self->handleViewPan(g.locationInView(self.get()));
    });
    m_pan->maximumNumberOfTouches = 1;
    addGestureRecognizer(m_pan);
}

void ColorPickerView::computeAreas() {
    const auto areas = colorPickerAreas(bounds());
    m_allArea = areas.all;
    m_leftArea = areas.left;
    m_rightArea = areas.right;
}

void ColorPickerView::handleViewPan(gfx::Point p) {
    const auto touch = colorPickerTouch({m_allArea, m_leftArea, m_rightArea}, p, m_rightColorHue);
    // A point outside both areas picks nothing and the delegate stays silent.
    if (!touch)
        return;
    const auto colour = gfx::Color::fromHSB(touch->hsb);
    // A strip hit also sets the grid's hue, which redraws the grid.
    if (touch->fromStrip) {
        setRightColorHue(touch->hsb.hue);
        m_rightColorPicked = colour;
    } else {
        m_leftColorPicked = colour;
    }
    if (auto d = delegate.lock())
        d->colorPicked(colour);
}

void ColorPickerView::setRightColorHue(double hue) {
    // An unchanged hue skips the redraw.
    if (hue == m_rightColorHue)
        return;
    m_rightColorHue = hue;
    setNeedsDisplay();
}

void ColorPickerView::layoutSubviews() {
    View::layoutSubviews();
    computeAreas();
    setNeedsDisplay();
}

void ColorPickerView::draw(gfx::Context& ctx, const gfx::Rect&) {
    // The areas are recomputed here so drawing follows the current bounds even before a layout
    // pass.
    computeAreas();
    const gfx::Rect& strip = m_rightArea;
    // The strip is split into 31 equal cells, cell i having hue i/30. For example, with a height
    // of 310 each cell is 10 high, and cell 15 at y 150 has hue 0.5.
    const double cell = strip.height() / 31;
    for (int i = 0; i <= 30; ++i) {
        const auto c = gfx::Color::fromHSB({m_colorHueCell * i, 1, 1, 1});
        const gfx::Rect r(strip.x(), strip.y() + i * cell, strip.width(), cell);
        ctx.setFillColor(c);
        ctx.setStrokeColor(c);
        ctx.fillRect(r);
        ctx.strokeRect(r);
    }
    const gfx::Rect& grid = m_leftArea;
    for (int j = 0; j <= 20; ++j) {
        for (int k = 0; k <= 20; ++k) {
            const auto c =
                gfx::Color::fromHSB({m_rightColorHue, m_colorSaturationCell * j, m_colorBrightnessCell * k, 1});
            // Column j takes saturation and row k brightness, so the top row is black. Cells are
            // spaced at a 21st of the grid but sized at a 20th. For example, with a width of 210
            // they start 10 apart and are 10.5 wide.
            const gfx::Rect r(grid.x() + j * grid.width() / 21, grid.y() + k * grid.height() / 21, grid.width() / 20,
                              grid.height() / 20);
            ctx.setFillColor(c);
            ctx.setStrokeColor(c);
            ctx.fillRect(r);
            ctx.strokeRect(r);
        }
    }
}

} // namespace pw
