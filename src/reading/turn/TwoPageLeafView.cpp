/*
 * Holds the page layers of one turn axis and keeps them in step with the moving edge. The mode
 * chooses the axis. didCreate runs initialize before the base class's own setup. Every contents
 * change and layer placement runs with implicit animation turned off. edgeDidChange turns the edge
 * fraction into points for the subclass's placeLayers.
 */
#include "reading/turn/TwoPageLeafView.h"

#include "platform/ui/Transaction.h"

namespace pw {

TwoPageLeafView::TwoPageLeafView(int mode, const gfx::Rect& frame)
    : LeafTurnView(mode == kVertical ? Axis::Vertical : Axis::Horizontal, frame) {}

void TwoPageLeafView::didCreate() {
    initialize();
    LeafTurnView::didCreate();
}

void TwoPageLeafView::initialize() {
    setClipsToBounds(true);
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Actions are disabled so that resting the edge at 1 does not animate.
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    setleafTopEdge(1);
    ui::Transaction::commit();
}

std::shared_ptr<ui::Layer> TwoPageLeafView::pageLayer(ui::ContentsGravity gravity) {
    auto l = ui::Layer::create();
    l->setMasksToBounds(true);
    l->setBackgroundColor(gfx::Color::clear());
    l->setContentsGravity(gravity);
    return l;
}

void TwoPageLeafView::setContents(const std::shared_ptr<ui::Layer>& layer, const gfx::Image& image) {
    // A null layer belongs to the other axis, so its setters do nothing.
    if (!layer)
        return;
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    layer->setContents(image);
    ui::Transaction::commit();
}

void TwoPageLeafView::setTopImage(const gfx::Image& top, const gfx::Image& bottom) {
    setContents(m_topPage, top);
    setContents(m_bottomPage, bottom);
}

void TwoPageLeafView::setTopPageImage(const gfx::Image& image) {
    setContents(m_topPage, image);
}

void TwoPageLeafView::setBottomPageImage(const gfx::Image& image) {
    setContents(m_bottomPage, image);
}

void TwoPageLeafView::setLeftImage(const gfx::Image& left, const gfx::Image& right) {
    setContents(m_leftPage, left);
    setContents(m_rightPage, right);
}

void TwoPageLeafView::setLeftPageImage(const gfx::Image& image) {
    setContents(m_leftPage, image);
}

void TwoPageLeafView::setRightPageImage(const gfx::Image& image) {
    setContents(m_rightPage, image);
}

void TwoPageLeafView::edgeDidChange(double e) {
    if (!slidingLayer())
        return;
    const double w = bounds().width(), h = bounds().height();
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    // The edge is a fraction of the turning dimension: 0.5 on a horizontal view 320 wide places
    // the layers at 160.
    placeLayers(e * (horizontal() ? w : h), w, h);
    ui::Transaction::commit();
}

void TwoPageLeafView::didTurnPageForward() {
    setContents(slidingLayer(), finalImage());
    reset();
}

} // namespace pw
