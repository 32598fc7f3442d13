/*
 * Builds a table row for a store channel: a coloured strip down the left edge showing the
 * channel's name, an optional icon, a name line and a multi-line grey description.
 * loadChannelImage picks the strip picture and its text from a site type. showIcon shifts both
 * texts between two layouts, and the reload methods fill the icon from the store's picture cache.
 */
#include "store/BookChannelInfoCell.h"

#include "foundation/config/KeptPictures.h"
#include "foundation/paths/AppPaths.h"
#include "platform/gfx/Font.h"
#include "platform/ui/BundleImage.h"

namespace pw {

std::string BookChannelInfoCell::channelName(int siteType) {
    // Only site types 0 to 2 have a name; any other type gets an empty string, which
    // loadChannelImage treats as having no name.
    switch (siteType) {
    case 0:
        return "墨川中文网";
    case 1:
        return "墨川女生网";
    case 2:
        return "墨川文学网";
    default:
        return {};
    }
}

void BookChannelInfoCell::didCreate() {
    ui::TableViewCell::didCreate();
    const double w = bounds().size.width;
    const double h = m_rowHeight;
    m_bgView = ui::View::create(bounds());
    m_bgView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(m_bgView);
    m_imgChannel = ui::View::create<ui::ImageView>();
    // The strip is 30 points wide and as tall as m_rowHeight, so that value must be set before
    // creation.
    m_imgChannel->setFrame({0, 0, 30, h});
    addSubview(m_imgChannel);
    m_lblChannel = ui::View::create<ui::Label>(gfx::Rect{2, 0, 20, h});
    m_lblChannel->setBackgroundColor(gfx::Color::clear());
    m_lblChannel->setTextColor(gfx::Color::white());
    // With no line limit, the 20-point-wide label wraps the channel name into as many lines as it
    // needs, so the name runs down the strip.
    m_lblChannel->setNumberOfLines(0);
    m_lblChannel->setTextAlignment(gfx::TextAlignment::Center);
    m_lblChannel->setFont(gfx::Font::systemFont(11));
    addSubview(m_lblChannel);
    m_imgIcon = ui::View::create<ui::ImageView>();
    // The icon begins at x 40, just right of the 30-point strip, and is vertically centred on the
    // row height.
    m_imgIcon->setFrame({{40, (h - kept_places::kStoreIcon.height) / 2}, kept_places::kStoreIcon});
    m_imgIcon->setHidden(true);
    addSubview(m_imgIcon);
    m_lblName = ui::View::create<ui::Label>(gfx::Rect{105, 15, w - 130, 20});
    m_lblName->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    m_lblName->setBackgroundColor(gfx::Color::clear());
    m_lblName->setFont(gfx::Font::systemFont(16));
    addSubview(m_lblName);
    // The description may use the full 60 points of height over several lines, while the name
    // above is kept to 20.
    m_lblDescription = ui::View::create<ui::Label>(gfx::Rect{105, 37, w - 130, 60});
    m_lblDescription->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    m_lblDescription->setNumberOfLines(0);
    m_lblDescription->setBackgroundColor(gfx::Color::clear());
    m_lblDescription->setTextColor(gfx::Color::fromWhite(1.0 / 3));
    m_lblDescription->setFont(gfx::Font::systemFont(13));
    addSubview(m_lblDescription);
    auto line = ui::View::create<ui::ImageView>(ui::BundleImage::named("v2_icon_main_psl.png"));
    line->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(line);
    setSelectedBackgroundView(ui::View::create<ui::ImageView>(ui::BundleImage::named("cell__selected_shadow.png")));
}

void BookChannelInfoCell::setBgColor(const gfx::Color& c) {
    m_bgView->setBackgroundColor(c);
}

void BookChannelInfoCell::loadChannelImage(int siteType) {
    const std::string name = channelName(siteType);
    // When the site type has no name, the label keeps whatever text it already had, but the strip
    // picture below is still chosen.
    if (!name.empty())
        m_lblChannel->setText(name);
    // The picture name is numbered from one: site type 0 selects bookstore_recommend_type1.png,
    // and type 2 selects type3.
    m_imgChannel->setImage(ui::BundleImage::named("bookstore_recommend_type" + std::to_string(siteType + 1) + ".png"));
}

void BookChannelInfoCell::showIcon(bool show) {
    const double w = bounds().size.width;
    m_imgIcon->setHidden(!show);
    // With the icon, the texts start at 105 and are 130 short of the width; without it, they start
    // at 40, right after the strip, and are 70 short. At a width of 320 that gives 190 or 250
    // points of text.
    if (show) {
        m_lblName->setFrame({105, 15, w - 130, 20});
        m_lblDescription->setFrame({105, 37, w - 130, 60});
    } else {
        m_lblName->setFrame({40, 15, w - 70, 20});
        m_lblDescription->setFrame({40, 37, w - 70, 60});
    }
}

void BookChannelInfoCell::reloadImageByPath(const std::string& path) {
    // The placeholder until the kept picture is loaded off the main thread.
    m_imgIcon->setOwnPicture(path, ui::BundleImage::named("placeholder_empty.png"));
}

void BookChannelInfoCell::reloadImageByName(const std::string& name) {
    // The name is taken relative to the store's cache directory.
    reloadImageByPath((AppPaths::storeCache() / name).string());
}

} // namespace pw
