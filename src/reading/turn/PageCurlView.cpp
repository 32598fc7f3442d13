/*
 * Draws a page curl from stacked layers: the next page below, the top page clipped to the leaf
 * edge, and the top page's mirrored back lying over both. setUpLayers builds the layers once;
 * placeLayers lays them out for an edge fraction e, always with animation actions off so frames
 * track the edge at once. Edge changes arrive through edgeDidChange and setLayerFrames, and each
 * top-picture setter feeds the front and its back together.
 */
#include "reading/turn/PageCurlView.h"

#include "platform/ui/Transaction.h"

#include <algorithm>

namespace pw {

namespace {

// A clipping page layer with its picture pinned as given.
std::shared_ptr<ui::Layer> pageLayer(ui::ContentsGravity gravity) {
    auto l = ui::Layer::create();
    l->setMasksToBounds(true);
    l->setBackgroundColor(gfx::Color::clear());
    l->setContentsGravity(gravity);
    return l;
}

// Black at the given alpha fading to clear, from one side of the layer to the other.
std::shared_ptr<ui::GradientLayer> shadowLayer(double alpha, gfx::Point start, gfx::Point end) {
    auto g = ui::GradientLayer::create();
    g->setColors({gfx::Color(0, 0, 0, alpha), gfx::Color::clear()});
    g->setStartPoint(start);
    g->setEndPoint(end);
    return g;
}

// Layer changes that show at once.
template <typename F>
void withoutAnimation(F&& changes) {
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    changes();
    ui::Transaction::commit();
}

} // namespace

void PageCurlView::didCreate() {
    // placeLayers does nothing while m_topPage is null, so the layers are built before the base
    // class's setup runs.
    setUpLayers();
    LeafTurnView::didCreate();
}

void PageCurlView::setUpLayers() {
    setClipsToBounds(true);
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

    m_topPage = pageLayer(ui::ContentsGravity::Left);
    m_topPageShadow = shadowLayer(0.4, {1.0, 0.5}, {0, 0.5});
    m_topPageReverse = ui::Layer::create();
    m_topPageReverse->setMasksToBounds(true);
    m_topPageReverseImage = pageLayer(ui::ContentsGravity::Right);
    m_topPageReverseOverlay = ui::Layer::create();
    m_topPageReverseOverlay->setBackgroundColor(gfx::Color(1, 1, 1, kReverseOverlayAlpha));
    m_topPageReverseShading = shadowLayer(0.6, {1.0, 0.5}, {0, 0.5});
    m_bottomPage = pageLayer(ui::ContentsGravity::Resize);
    m_bottomPageShadow = shadowLayer(0.6, {0, 0.5}, {1.0, 0.5});

    layer()->addSublayer(m_bottomPage);
    layer()->addSublayer(m_topPage);
    layer()->addSublayer(m_topPageReverse);
    m_bottomPage->addSublayer(m_bottomPageShadow);
    m_topPage->addSublayer(m_topPageShadow);
    m_topPageReverse->addSublayer(m_topPageReverseImage);
    m_topPageReverse->addSublayer(m_topPageReverseOverlay);
    m_topPageReverse->addSublayer(m_topPageReverseShading);

    // With e = 1, placeLayers gives x = w and rw = 0: a full-width top page and a back of no
    // width.
    withoutAnimation([&] { setLeafEdge(1); });
}

double PageCurlView::reverseLeftBorder(double e, double w) {
    // Left border of the page's back: the smaller of the edge and a curve that trails it. For w =
    // 320, e = 0.5: min(160, 0 + 25 + 55) = 80. At e = 1 the edge wins (w against w + 210).
    return std::min(e * w, (2 * e - 1) * w + 100 * e * e + 110 * e);
}

void PageCurlView::setLayerFrames() {
    withoutAnimation([&] { placeLayers(presentedLeafEdge()); });
}

void PageCurlView::edgeDidChange(double shown) {
    if (m_topPage)
        withoutAnimation([&] { placeLayers(shown); });
}

void PageCurlView::placeLayers(double e) {
    if (!m_topPage)
        return;
    // Top shadow is fully dark up to e = 0.75 and fades out as e nears 1; the bottom shadow is
    // fully dark from e = 0.25 and fades out as e nears 0.
    m_topPageShadow->setOpacity(std::min(1.0, 4 * (1 - e)));
    m_bottomPageShadow->setOpacity(std::min(1.0, 4 * e));

    const double w = bounds().width(), h = bounds().height();
    const double ew = e * w;
    // The back's border follows the edge exactly; the mirrored picture is drawn
    // where the geometry puts it.
    const double x = reverseLeftBorder(e, w);
    // The back is half as wide as the span from its border to the right side: x = 80, w = 320
    // gives rw = 120.
    const double rw = (w - x) / 2;
    m_topPage->setFrame({0, 0, ew, h});
    m_topPageReverse->setFrame({x, 0, rw, h});
    m_bottomPage->setFrame({0, 0, w, h});
    m_topPageShadow->setFrame({x - kTopShadowWidth, 0, kTopShadowWidth, h});
    m_topPageReverseImage->setFrame({0, 0, rw, h});
    // Flips the picture horizontally, so the back shows the page reversed.
    m_topPageReverseImage->setTransform(gfx::AffineTransform::scaling(-1, 1));
    m_topPageReverseOverlay->setFrame({0, 0, rw, h});
    m_topPageReverseShading->setFrame({rw - kReverseShadingInset, 0, kReverseShadingWidth, h});
    m_bottomPageShadow->setFrame({ew, 0, kBottomShadowWidth, h});
}

void PageCurlView::setTopPage(const gfx::Image& top, const gfx::Image& bottom) {
    withoutAnimation([&] {
        m_topPage->setContents(top);
        // The back shows the same page, so it takes the same picture.
        m_topPageReverseImage->setContents(top);
        m_bottomPage->setContents(bottom);
    });
}

void PageCurlView::setTopPageImage(const gfx::Image& image) {
    withoutAnimation([&] {
        m_topPage->setContents(image);
        m_topPageReverseImage->setContents(image);
    });
}

void PageCurlView::setBottomPageImage(const gfx::Image& image) {
    withoutAnimation([&] { m_bottomPage->setContents(image); });
}

void PageCurlView::didTurnPageForward() {
    // The finished turn's picture becomes the top page before the view resets for the next turn.
    setTopPageImage(finalImage());
    reset();
}

} // namespace pw
