/*
 * Builds and lays out a table row with an optional icon, a main line and a grey one-line sub line
 * over a tintable background. The row height comes from m_cellHeight rather than the bounds, so
 * the icon is centred on that value. showIcon moves both labels between two left edges, and the
 * reload methods put a cached picture into the icon.
 */
#include "store/BookCategoryCell.h"

#include "foundation/config/KeptPictures.h"
#include "foundation/paths/AppPaths.h"
#include "platform/gfx/Font.h"
#include "platform/ui/BundleImage.h"

namespace pw {

void BookCategoryCell::didCreate() {
    ui::TableViewCell::didCreate();
    // The cell stretches with the table, and the background view below stretches with the cell, so
    // a tint set through setBgColor always fills the row.
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    const double w = bounds().size.width;
    const double h = m_cellHeight;
    m_bgView = ui::View::create(bounds());
    m_bgView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(m_bgView);
    m_imgIcon = ui::View::create<ui::ImageView>();
    // The icon is vertically centred on m_cellHeight, not on the current bounds, so that value
    // must be set before creation.
    m_imgIcon->setFrame({{12, (h - kept_places::kStoreIcon.height) / 2}, kept_places::kStoreIcon});
    m_imgIcon->setHidden(true);
    addSubview(m_imgIcon);
    // Both labels start at x 77 to leave room for the icon, and are 105 points short of the width;
    // at a width of 320 each label is 215 wide.
    m_lblMain = ui::View::create<ui::Label>(gfx::Rect{77, 15, w - 105, 20});
    m_lblMain->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    m_lblMain->setBackgroundColor(gfx::Color::clear());
    m_lblMain->setFont(gfx::Font::systemFont(16));
    addSubview(m_lblMain);
    m_lblSub = ui::View::create<ui::Label>(gfx::Rect{77, 37, w - 105, 20});
    m_lblSub->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    m_lblSub->setBackgroundColor(gfx::Color::clear());
    m_lblSub->setTextColor(gfx::Color::fromWhite(1.0 / 3));
    m_lblSub->setFont(gfx::Font::systemFont(13));
    m_lblSub->setNumberOfLines(1);
    addSubview(m_lblSub);
    auto line = ui::View::create<ui::ImageView>(ui::BundleImage::named("v2_icon_main_psl.png"));
    line->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(line);
    setSelectedBackgroundView(ui::View::create<ui::ImageView>(ui::BundleImage::named("cell__selected_shadow.png")));
}

void BookCategoryCell::setBgColor(const gfx::Color& c) {
    m_bgView->setBackgroundColor(c);
}

void BookCategoryCell::showIcon(bool show) {
    const double w = bounds().size.width;
    m_imgIcon->setHidden(!show);
    // The labels keep their width and only shift: at 77 they clear the visible icon, and at 12
    // they take the icon's place at the left edge.
    const double x = show ? 77 : 12;
    m_lblMain->setFrame({x, 15, w - 105, 20});
    m_lblSub->setFrame({x, 37, w - 105, 20});
}

void BookCategoryCell::reloadImageByPath(const std::string& path) {
    // The placeholder until the kept picture is loaded off the main thread.
    m_imgIcon->setOwnPicture(path, ui::BundleImage::named("placeholder_empty.png"));
}

void BookCategoryCell::reloadImageByName(const std::string& name) {
    // The name is taken relative to the store's cache directory, so only a bare file name belongs
    // here.
    reloadImageByPath((AppPaths::storeCache() / name).string());
}

} // namespace pw
