/*
 * Builds the store hint's contents once and paints the bubble body under them. genMenuAndShow
 * makes the view clear and non-opaque. On the first call only, it adds a centred white shadowed
 * label and, when the bundle has it, the 120 by 80 bubble picture over the label. Each call ends
 * by showing the view. draw fills the rounded body, so the label sits on a solid colour.
 */
#include "shelf/MainHelpStoreCloudView.h"

#include "platform/gfx/Context.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace pw {

void MainHelpStoreCloudView::genMenuAndShow() {
    setOpaque(false);
    setBackgroundColor(gfx::Color::clear());
    // m_hasGen guards the build, so later calls only show again. The view is hidden once built and
    // then unhidden at once by showWithAnimate.
    if (!m_hasGen) {
        m_hasGen = true;
        auto label = ui::View::create<ui::Label>(gfx::Rect(20, 21, bounds().width() - 40, 38));
        label->setFont(gfx::Font::systemFont(12));
        label->setText(kText);
        label->setNumberOfLines(0);
        label->setBackgroundColor(gfx::Color::clear());
        label->setTextColor(gfx::Color::white());
        label->setShadowColor(gfx::Color(0.2, 0.2, 0.2, 0.9));
        label->setShadowOffset({0, 1});
        label->setTextAlignment(gfx::TextAlignment::Center);
        addSubview(label);
        // Added after the label, so the picture lies over the text. A missing picture leaves only
        // the painted body and the label.
        if (auto img = ui::BundleImage::named("cloud_storetip.png"); !img.isNull()) {
            auto iv = ui::View::create<ui::ImageView>();
            iv->setFrame(gfx::Rect(0, 0, 120, 80));
            iv->setImage(img);
            addSubview(iv);
        }
        setHidden(true);
    }
    showWithAnimate();
}

void MainHelpStoreCloudView::draw(gfx::Context& ctx, const gfx::Rect&) {
    ctx.setFillColor(bodyColor());
    ctx.beginPath();
    ctx.addRoundedRect(bodyRect(), kBodyRadius);
    ctx.fillPath();
}

} // namespace pw
