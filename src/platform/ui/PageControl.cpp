/*
 * Keeps the page count and current page in range, sizes and draws a centred row of dots, and turns
 * a tap into a one-page step that fires a value-changed event. The current page stays within 0 to
 * count minus one, and is 0 when there are no pages.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

namespace pw::ui {

namespace {
constexpr double kDot = 7;
constexpr double kDotGap = 9;
} // namespace

void PageControl::setNumberOfPages(int64_t n) {
    m_pages = std::max<int64_t>(0, n);
    // Pulls the current page back in when the count shrinks: 5 pages at page 4, cut to 3, leaves
    // page 2.
    m_current = std::clamp<int64_t>(m_current, 0, std::max<int64_t>(0, m_pages - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int64_t p) {
    p = std::clamp<int64_t>(p, 0, std::max<int64_t>(0, m_pages - 1));
    if (p == m_current)
        return;
    m_current = p;
    setNeedsDisplay();
}

gfx::Size PageControl::sizeThatFits(gfx::Size) const {
    // Room for a gap before each dot and one after the last: 3 pages give 3 × 16 + 9 = 57 points
    // wide.
    return {static_cast<double>(m_pages) * (kDot + kDotGap) + kDotGap, 36};
}

void PageControl::endTrackingWithTouch(const Touch* t) {
    if (!t || m_pages < 2)
        return;
    const gfx::Point p = t->locationInView(this);
    if (!bounds().contains(p))
        return;
    const int64_t before = m_current;
    // Only the tap's side of the middle matters; at either end the clamp keeps the page, and no
    // event is sent.
    setCurrentPage(p.x < bounds().midX() ? m_current - 1 : m_current + 1);
    if (m_current != before)
        sendActionsForControlEvents(ControlEventValueChanged);
}

void PageControl::draw(gfx::Context& ctx, const gfx::Rect&) {
    if (m_pages == 0 || (hidesForSinglePage && m_pages == 1))
        return;
    const gfx::Rect b = bounds();
    // Dots and only the gaps between them: 3 pages span 21 + 18 = 39 points, starting 19.5 left of
    // the middle.
    const double total = static_cast<double>(m_pages) * kDot + static_cast<double>(m_pages - 1) * kDotGap;
    double x = b.midX() - total / 2;
    for (int64_t i = 0; i < m_pages; ++i, x += kDot + kDotGap) {
        ctx.setFillColor(gfx::Color(1, 1, 1, i == m_current ? 1 : 0.35));
        ctx.fillEllipse({x, b.midY() - kDot / 2, kDot, kDot});
    }
}

} // namespace pw::ui
