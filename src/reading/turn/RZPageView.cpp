/*
 * Draws its canvas image when asked, and replaces that image only when handed the picture it
 * currently shows, compared by surface.
 */
#include "reading/turn/RZPageView.h"

namespace pw {

void RZPageView::draw(gfx::Context& ctx, const gfx::Rect& rect) {
    if (!m_canvas.isNull())
        ctx.drawImage(m_canvas, rect);
}

void RZPageView::replacePageImage(const gfx::Image& old, const gfx::Image& fresh) {
    if (old.isNull() || m_canvas.surface() != old.surface())
        return;
    m_canvas = fresh;
    setNeedsDisplay();
}

} // namespace pw
