/*
 * Draws and manages the tap-zone help sheet laid over the reading view. genMenuAndShow creates a
 * sheet the size of the host, tags it with kPageHelpMenuTag and fades it in, and hideMenu finds it
 * again by that tag and removes it. hideMenu stores "off" when the touch falls on the rectangle
 * the last draw recorded. Geometry and the show and hide rules come from PageHelpMenuLayout. The
 * sheet itself keeps only the up/down flag, the last no-tips rect and an orientation observer
 * token.
 */
#include "reader/PageHelpMenu.h"

#include "foundation/db/SettingTB.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/Device.h"
#include "platform/gfx/Context.h"

#include <algorithm>
#include "platform/ui/BundleImage.h"
#include "reader/PageHelpMenuLayout.h"

namespace pw {

namespace {

// A rounded rectangle of corner radius 4, filled by the caller.
void addRoundedRectToPath(gfx::Context& ctx, const gfx::Rect& r) {
    // The radius is capped at half the width and half the height so the arcs cannot overlap. For
    // example, a 6-high rect gets radius 3 and its ends become half circles.
    const double radius = std::min({4.0, r.width() / 2, r.height() / 2});
    ctx.beginPath();
    ctx.moveTo({r.minX() + radius, r.minY()});
    // Each addArcToPoint rounds one corner, going clockwise from the top edge back to the start.
    ctx.addArcToPoint({r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, radius);
    ctx.addArcToPoint({r.maxX(), r.maxY()}, {r.minX(), r.maxY()}, radius);
    ctx.addArcToPoint({r.minX(), r.maxY()}, {r.minX(), r.minY()}, radius);
    ctx.addArcToPoint({r.minX(), r.minY()}, {r.maxX(), r.minY()}, radius);
    ctx.closePath();
}

void drawHand(gfx::Context& ctx, const char* name, gfx::Point at) {
    const auto img = ui::BundleImage::named(name);
    // A missing bundle image draws nothing. Each hand is drawn at a fixed 90×125 size from its
    // layout point.
    if (!img.isNull())
        ctx.drawImage(img, gfx::Rect(at.x, at.y, 90, 125));
}

} // namespace

PageHelpMenu::PageHelpMenu(const gfx::Rect& frame) : View(frame) {
    setup();
}

void PageHelpMenu::setup() {
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setBackgroundColor(gfx::Color::fromWhite(0.05, 0.95));
    setTag(kPageHelpMenuTag);
}

void PageHelpMenu::didCreate() {
    // The observer captures only a weak pointer, so a sheet released before a notification arrives
    // is simply skipped.
    std::weak_ptr<PageHelpMenu> weak = std::static_pointer_cast<PageHelpMenu>(shared_from_this());
    m_orientationToken = core::NotificationCenter::defaultCenter().addObserver(
        "UIDeviceOrientationDidChangeNotification", [weak](const core::Notification& note) {
            if (auto self = weak.lock())
                self->deviceOrientationDidChange(note);
        });
}

void PageHelpMenu::deviceOrientationDidChange(const core::Notification&) {
    // The sheet redraws only while it is attached to a host. An upside-down turn keeps the
    // previous drawing.
    if (superview() && device::Device::current().orientation() != device::Orientation::PortraitUpsideDown)
        setNeedsDisplay();
}

void PageHelpMenu::genMenuAndShow(ui::View& host, bool isUpDown) {
    // The viewWithTag pointer is passed as a bool: any view carrying the tag counts as a sheet
    // already showing, so repeated calls do not stack sheets.
    if (!pageHelpMenuShouldShow(SettingTB::readSettingWithKey(kSettingKey), host.viewWithTag(kPageHelpMenuTag)))
        return;
    auto sheet = View::create<PageHelpMenu>(host.frame());
    sheet->m_isUpDown = isUpDown;
    sheet->setAlpha(0);
    // The sheet is inserted at index 0 and then brought to the front, so it ends above every other
    // subview. It starts at alpha 0 and fades to 0.95 over 0.2 s.
    host.insertSubview(sheet, 0);
    host.bringSubviewToFront(sheet.get());
    ui::BlockAnimationOptions options;
    options.duration = 0.2;
    options.curve = ui::TimingFunction::EaseOut;
    View::animate(options, [s = sheet.get()] { s->setAlpha(0.95); });
}

void PageHelpMenu::hideMenu(ui::View& host, gfx::Point touchPoint) {
    // dynamic_cast rejects another view type that carries the same tag. With no sheet there is
    // nothing to hide.
    auto* sheet = dynamic_cast<PageHelpMenu*>(host.viewWithTag(kPageHelpMenuTag));
    if (!sheet)
        return;
    // The touch arrives in host coordinates and is converted to the sheet's own, which is the
    // space m_noTips was drawn in. Before the first draw m_noTips is still an empty rect.
    if (pageHelpMenuTouchStoresOff(sheet->m_noTips, sheet->convertPointFromView(touchPoint, &host)))
        SettingTB::saveSettingWithKey(kSettingKey, "off");
    sheet->m_orientationToken = {};
    sheet->removeFromSuperview();
}

void PageHelpMenu::draw(gfx::Context& ctx, const gfx::Rect&) {
    const bool tablet = device::Device::current().idiom() == device::Idiom::Pad;
    // The layout is recomputed from the current bounds on every draw, so after a rotation the
    // zones follow the new size.
    const auto l = pageHelpMenuLayout(bounds().size, m_isUpDown, tablet);
    const auto white = gfx::Color::white();
    const auto font = gfx::Font::boldSystemFont(19);

    // The back half is painted near-black first, then the mid-grey centre zone is painted over it.
    ctx.setFillColor(gfx::Color(0, 0, 0, 0.95));
    ctx.fillRect(l.backHalf);
    ctx.setFillColor(gfx::Color::fromWhite(0.5, 1));
    addRoundedRectToPath(ctx, l.centre);
    ctx.fillPath();
    drawHand(ctx, "ges_tap_right_white.png", l.centreHand);

    ctx.setFillColor(white);
    // Up/down layouts give the captions as points, which are drawn unwrapped. Left/right layouts
    // give 20-wide rects, and character wrapping with the 19-point font stacks one character per
    // line down the column.
    if (m_isUpDown) {
        ctx.drawText("点此区域至上一页", l.prevCaption.origin, font);
        ctx.drawText("点此区域至下一页", l.nextCaption.origin, font);
    } else {
        ctx.drawText("点此区域至上一页", l.prevCaption, font, gfx::LineBreakMode::CharWrap);
        ctx.drawText("点此区域至下一页", l.nextCaption, font, gfx::LineBreakMode::CharWrap);
    }
    drawHand(ctx, "ges_tap_left_white.png", l.leftHand);
    drawHand(ctx, "ges_tap_right_white.png", l.rightHand);
    ctx.drawText("点中间弹出菜单", l.menuCaption, font, gfx::LineBreakMode::CharWrap, gfx::TextAlignment::Center);

    ctx.setFillColor(gfx::Color::fromWhite(0.3, 1));
    addRoundedRectToPath(ctx, l.noTips);
    ctx.fillPath();
    // The drawn rect is remembered here so hideMenu tests touches against what is on screen.
    m_noTips = l.noTips;
    ctx.setFillColor(white);
    ctx.drawText("不再提示", l.noTipsText, gfx::Font::boldSystemFont(14), gfx::LineBreakMode::CharWrap,
                 gfx::TextAlignment::Center);
}

} // namespace pw
