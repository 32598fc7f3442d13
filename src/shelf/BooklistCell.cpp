/*
 * Builds and drives one row of the list shelf. didCreate lays out the cover, badges, labels,
 * progress bar and a hidden action bar whose two buttons depend on bookcaseType. After that, the
 * setters only show, hide or refill those views as the table reuses the row. A tap on a bar button
 * reaches updateBook, delBook or moveBook through a weak-pointer action, and each of these posts a
 * notification built from the row's ids, status and file, so those fields must be set before edit
 * mode is shown.
 */
#include "shelf/BooklistCell.h"

#include "foundation/config/DeviceKind.h"
#include "foundation/config/KeptPictures.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "shelf/BookSelection.h"
#include "shelf/ShelfCoverCache.h"
#include "shelf/ShelfHost.h"
#include "shelf/ShelfNotifications.h"
#include "shelf/ShortMarkLabel.h"

#include <cstdio>

namespace pw {

namespace {

// An empty name gives a view with no picture, to be filled later; the frame is set either way.
std::shared_ptr<ui::ImageView> booklistImageView(const std::string& name, const gfx::Rect& frame) {
    auto v = name.empty() ? ui::View::create<ui::ImageView>()
                          : ui::View::create<ui::ImageView>(ui::BundleImage::named(name));
    v->setFrame(frame);
    return v;
}

// The shared style of the row's text labels: 14-point system font, transparent, widening with the
// row while keeping their distance from its top.
std::shared_ptr<ui::Label> label(const gfx::Rect& frame) {
    auto l = ui::View::create<ui::Label>(frame);
    l->setFont(gfx::Font::systemFont(14));
    l->setBackgroundColor(gfx::Color::clear());
    l->setOpaque(false);
    l->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    return l;
}

} // namespace

// m_tablet is read once here; it picks the default cover picture and how the edit bar appears.
BooklistCell::BooklistCell(double width, double height)
    : View(gfx::Rect(0, 0, width, height)), m_width(width), m_height(height),
      m_tablet(currentDeviceKind() == DeviceKind::Tablet) {}

std::shared_ptr<BooklistCell> BooklistCell::create(double width, double height) {
    return View::create<BooklistCell>(width, height);
}

// "%.1f" rounds to one decimal, so author "A" with percent 12.345 gives "A ［ 12.3% ］".
std::string BooklistCell::authorText(const std::string& author, double percent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", percent);
    return author + " ［ " + buf + " ］";
}

void BooklistCell::didCreate() {
    View::didCreate();
    // Frames are computed from the size given at creation; the autoresizing masks then follow
    // later width changes.
    const double W = m_width, H = m_height;
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

    // The shadow sits 2 points right of and below the cover and is added first, so it draws
    // beneath it and shows along two edges.
    addSubview(booklistImageView("bookmask.9.png", {{13, 12}, kept_places::kShelfListCover}));
    m_imgCover = booklistImageView({}, {{11, 10}, kept_places::kShelfListCover});
    addSubview(m_imgCover);
    m_imgType = booklistImageView({}, {W - 43, 10, 33, 18});
    m_imgType->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleBottomMargin);
    addSubview(m_imgType);
    m_imgNew = booklistImageView("v2_icon_new.png", {73, 13, 19, 20});
    m_imgNew->setHidden(true);
    addSubview(m_imgNew);
    // Chapters missing: a word on the cover's top left corner, as on a grid tile.
    m_lblShort = ShortMarkLabel::make({13, 14}, false);
    addSubview(m_lblShort);

    // The labels chain from the cover: 13 right of it, 5 below one another.
    const double x = 11 + 74 + 13;
    m_lblBookName = label({x, 10, W - 150, 23});
    addSubview(m_lblBookName);
    // The labels' tops come out at 10, 38 and 66, and the progress bar follows at 94.
    m_lblAuthor = label({x, 10 + 23 + 5, W - 110, 23});
    addSubview(m_lblAuthor);
    m_lblLstReadTime = label({x, 38 + 23 + 5, W - 110, 23});
    addSubview(m_lblLstReadTime);
    m_progress = View::create<ui::ProgressView>(gfx::Rect(x, 66 + 23 + 5, W - 160, 23));
    m_progress->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleRightMargin);
    m_progress->setHidden(true);
    addSubview(m_progress);

    // The bar is 35 high, pinned to the bottom and hidden until setEdit; interaction is enabled so
    // the buttons inside it can take taps.
    m_menuView = booklistImageView("main_booklistmenu_bg.png", {0, H - 35, W, 35});
    // Without its picture, the bar falls back to a flat grey so it still stands out from the row.
    if (m_menuView->image().isNull())
        m_menuView->setBackgroundColor(gfx::Color::fromRGB255(214, 216, 220));
    m_menuView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    m_menuView->setHidden(true);
    m_menuView->setUserInteractionEnabled(true);
    addSubview(m_menuView);

    // As wide as the row it is made for: the picture is drawn for a phone's width.
    gfx::Image split = ui::BundleImage::named("v2_icon_main_psl.png");
    // The height comes from the picture itself, so the split line keeps its drawn thickness.
    m_imgSplit = booklistImageView({}, {0, 0, W, split.size().height});
    m_imgSplit->setImage(split);
    m_imgSplit->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(m_imgSplit);

    // The pair of buttons is centred: 58 wide each, 55 apart.
    const double firstX = (W - 116 - 55) / 2;
    m_first = genBtnItemWithFrame({firstX, 4, 58, 28},
                                  bookcaseType == 1 ? "booklistmenu_update.png" : "booklistmenu_trash.png");
    m_second = genBtnItemWithFrame({firstX + 58 + 55, 4, 58, 28},
                                   bookcaseType == 1 ? "booklistmenu_trash.png" : "booklistmenu_move.png");
    const gfx::EdgeInsets insets{2, 22, 0, 0};
    // The buttons belong to the row, so their actions hold it weakly to avoid a cycle; a tap after
    // the row is gone does nothing.
    std::weak_ptr<View> weak = weak_from_this();
    // act wraps a member function of this row as a button action.
    auto act = [weak](void (BooklistCell::*fn)()) {
        return [weak, fn](ui::Control&) {
            if (auto self = std::static_pointer_cast<BooklistCell>(weak.lock()))
                ((*self).*fn)();
        };
    };
    // bookcaseType 1 gets update then delete; any other value gets delete then move, with the
    // matching pictures chosen above.
    if (bookcaseType == 1) {
        setButton(*m_first, 13, "更新", insets);
        m_first->addTarget(act(&BooklistCell::updateBook), ui::ControlEventTouchUpInside);
        setButton(*m_second, 13, "删除", insets);
        m_second->addTarget(act(&BooklistCell::delBook), ui::ControlEventTouchUpInside);
    } else {
        setButton(*m_first, 13, "删除", insets);
        m_first->addTarget(act(&BooklistCell::delBook), ui::ControlEventTouchUpInside);
        setButton(*m_second, 13, "移动", insets);
        m_second->addTarget(act(&BooklistCell::moveBook), ui::ControlEventTouchUpInside);
    }
}

// Each button goes inside m_menuView, so that bar must exist first; flexible side margins keep the
// pair centred as the row widens.
std::shared_ptr<ui::Button> BooklistCell::genBtnItemWithFrame(const gfx::Rect& frame, const std::string& background) {
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    b->showsTouchWhenHighlighted = true;
    b->setBackgroundImage(ui::BundleImage::named(background));
    m_menuView->addSubview(b);
    return b;
}

void BooklistCell::setButton(ui::Button& button, double fontSize, const std::string& title, gfx::EdgeInsets insets) {
    button.titleLabel().setFont(gfx::Font::systemFont(fontSize));
    button.setTitle(title);
    button.setTitleColor(gfx::Color::darkGray());
    button.setTitleEdgeInsets(insets);
}

void BooklistCell::reloadImage() {
    // The default cover until the book's own is read off the main thread.
    ShelfCoverCache::show(*m_imgCover, m_coverImagePath,
                          ui::BundleImage::named(m_tablet ? "defaultcover-hd.png" : "defaultcover.png"));
}

// The picture is replaced only when the name changes, so refilling a row with a book of the same
// type does no image work.
void BooklistCell::setTypeImage(const std::string& type) {
    std::string name;
    if (type == "RZ")
        name = "icon_book_rz.png";
    else if (type == "TXT")
        name = "icon_book_txt.png";
    else if (type == "UMD")
        name = "icon_book_umd.png";
    else if (type == "EPUB")
        name = "icon_book_epub.png";
    if (name == m_typeImageName)
        return;
    m_typeImageName = name;
    m_imgType->setImage(name.empty() ? gfx::Image() : ui::BundleImage::named(name));
}

// Only 0 ≤ p < 1 shows the bar: 0.5 shows it half full, while 1 (done) or a negative value hides
// it.
void BooklistCell::setupProgress(float p) {
    if (p >= 0 && p < 1) {
        m_progress->setProgress(p);
        m_progress->setHidden(false);
    } else {
        m_progress->setHidden(true);
    }
}

// Only the edit bar, progress and type icon are cleared; labels, cover, badge and mark are left
// for the caller to refill.
void BooklistCell::reset() {
    m_menuView->setHidden(true);
    m_progress->setHidden(true);
    setTypeImage({});
}

// The flip plays whenever animate is set, whether the badge is being shown or hidden.
void BooklistCell::showNew(bool show, bool animate) {
    m_imgNew->setHidden(!show);
    if (animate) {
        auto flip = std::make_shared<ui::Transition>(ui::TransitionType::Flip, ui::TransitionSubtype::FromLeft, 0.6);
        m_imgNew->layer()->addAnimation(flip, "newFlip");
    }
}

void BooklistCell::showShort(const std::string& text) {
    ShortMarkLabel::show(*m_lblShort, text, 74 - 4);
}

// Hiding is immediate; only showing the bar is animated.
void BooklistCell::setEdit(bool edit) {
    m_menuView->setHidden(!edit);
    if (!edit)
        return;
    if (m_tablet) {
        ui::View* bar = m_menuView.get();
        // Alpha is set to 0 outside any animation so the fade always starts from transparent, even
        // if the bar was already visible.
        performWithoutAnimation([bar] { bar->setAlpha(0); });
        ui::BlockAnimationOptions options;
        options.duration = 0.4;
        options.curve = ui::TimingFunction::EaseOut;
        animate(options, [bar] { bar->setAlpha(1); });
    } else {
        auto curl = std::make_shared<ui::Transition>(ui::TransitionType::Curl, ui::TransitionSubtype::FromTop, 0.4);
        m_menuView->layer()->addAnimation(curl, "curlDown");
    }
}

// Only the site book id is sent; the listener finds the rest from it.
void BooklistCell::updateBook() {
    core::Value note = core::Value::map();
    note.set("rzbid", m_rzBookId);
    core::NotificationCenter::defaultCenter().post(shelfnote::DownAllBook, std::move(note));
}

// The note carries the row's site id, status, file and local id, all read when the tap happens.
void BooklistCell::delBook() {
    const BookSelectionInfo info{m_rzBookId, m_status, m_file, m_bookId};
    core::NotificationCenter::defaultCenter().post(shelfnote::BooklistDeleteBook, info.toValue());
}

void BooklistCell::moveBook() {
    // The selection first, then the move: the main screen makes this book the
    // whole selection (BookSelection::selectOnly) before it opens the menu.
    const BookSelectionInfo info{m_rzBookId, m_status, m_file, m_bookId};
    auto& center = core::NotificationCenter::defaultCenter();
    center.post(shelfnote::BookTapWhenEditing, info.toValue());
    center.post(shelfnote::BooklistMoveBook, info.toValue());
}

} // namespace pw
