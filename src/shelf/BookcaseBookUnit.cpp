/*
 * Builds and updates one book tile of a shelf grid row. The constructor fixes the row's tile
 * count, the slot and the device kind. didCreate then lays out the layered subviews from a size
 * table for that device, and the table's fillTile sets the book fields and calls the show methods.
 * A tap on the cover posts the book's info as a notification; in edit mode the tile first flips
 * its own selected flag.
 */
#include "shelf/BookcaseBookUnit.h"

#include "foundation/config/DeviceKind.h"
#include "foundation/config/KeptPictures.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "shelf/BookSelection.h"
#include "shelf/ShelfCoverCache.h"
#include "shelf/ShelfNotifications.h"
#include "shelf/ShortMarkLabel.h"

namespace pw {

namespace {

struct TileSizes {
    gfx::Rect shadow, cover, type, name, badge, progress;
    double nameFont;
};

// Both size sets are built once, on the first call.
const TileSizes& sizes(bool tablet) {
    static const TileSizes phone{{{15, 5}, kept_places::kPhoneShelfTile},
                                 {{11, 2}, kept_places::kPhoneShelfTile},
                                 {33, 76, 30, 18},
                                 {14, 35, 70, 25},
                                 {74, 3, 19, 20},
                                 {19, 66, 60, 8},
                                 10};
    static const TileSizes pad{{{15, 5}, kept_places::kTabletShelfTile},
                               {{11, 2}, kept_places::kTabletShelfTile},
                               {56, 135, 30, 18},
                               {16, 58, 110, 38},
                               {120, 3, 19, 20},
                               {19, 115, 106, 8},
                               12};
    return tablet ? pad : phone;
}

// An empty name gives an image view with no picture yet, which the cover and the choose mark fill
// in later.
std::shared_ptr<ui::ImageView> imageView(const std::string& name, const gfx::Rect& frame) {
    auto v = name.empty() ? ui::View::create<ui::ImageView>()
                          : ui::View::create<ui::ImageView>(ui::BundleImage::named(name));
    v->setFrame(frame);
    return v;
}

} // namespace

BookcaseBookUnit::BookcaseBookUnit(int n, int i)
    : m_n(n), m_i(i), m_tablet(currentDeviceKind() == DeviceKind::Tablet) {}

std::shared_ptr<BookcaseBookUnit> BookcaseBookUnit::create(int n, int i) {
    return View::create<BookcaseBookUnit>(n, i);
}

// Slots step by a fixed pitch from a left margin. A phone row of 3 at slot 1 gives x = 12 + 100 =
// 112, and any other phone row count uses 28 + 110 * i. A tablet row of 4 at slot 2 gives x = 57 +
// 340 = 397, and any other uses 42 + 160 * i.
gfx::Rect BookcaseBookUnit::tileFrame(int n, int i, bool tablet) {
    if (tablet) {
        const double x = n == 4 ? 57 + 170 * i : 42 + 160 * i;
        return {x, 5, 165, 165};
    }
    const double x = n == 3 ? 12 + 100 * i : 28 + 110 * i;
    return {x, 5, 96, 96};
}

void BookcaseBookUnit::didCreate() {
    View::didCreate();
    const TileSizes& s = sizes(m_tablet);
    setFrame(tileFrame(m_n, m_i, m_tablet));
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);

    // Subviews are added back to front: shadow, cover, type badge, new badge, name, progress bar,
    // short label, then the choose mark.
    addSubview(imageView(m_tablet ? "bookmask.9-hd.png" : "bookmask.9.png", s.shadow));

    m_imgCover = imageView({}, s.cover);
    m_imgCover->setUserInteractionEnabled(true);
    // The tap holds the tile weakly, so the gesture never keeps a removed tile alive, and it does
    // nothing once the tile is gone.
    std::weak_ptr<View> weak = weak_from_this();
    m_imgCover->addGestureRecognizer(ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<BookcaseBookUnit>(weak.lock()))
            self->bookTap();
    }));
    addSubview(m_imgCover);

    addSubview(imageView("icon_book_transparent.png", s.type));
    m_lblType = View::create<ui::Label>(s.type);
    m_lblType->setTextAlignment(gfx::TextAlignment::Center);
    m_lblType->setFont(gfx::Font::systemFont(10));
    m_lblType->setTextColor(gfx::Color::white());
    m_lblType->setBackgroundColor(gfx::Color::clear());
    m_lblType->setOpaque(false);
    addSubview(m_lblType);

    m_imgNew = imageView("v2_icon_new.png", s.badge);
    m_imgNew->setHidden(true);
    addSubview(m_imgNew);

    m_lblBookName = View::create<ui::Label>(s.name);
    m_lblBookName->setFont(gfx::Font::systemFont(s.nameFont));
    if (gfx::Image band = ui::BundleImage::named(m_tablet ? "bookname-hd.png" : "bookname.png"))
        m_lblBookName->setBackgroundColor(gfx::Color::patternImage(band));
    else
        m_lblBookName->setBackgroundColor(gfx::Color::fromWhite(0, 0.45));
    m_lblBookName->setTextColor(gfx::Color::white());
    m_lblBookName->setOpaque(false);
    m_lblBookName->setNumberOfLines(2);
    m_lblBookName->setTextAlignment(gfx::TextAlignment::Center);
    addSubview(m_lblBookName);

    m_progress = View::create<ui::ProgressView>(s.progress);
    m_progress->setHidden(true);
    addSubview(m_progress);

    // Chapters missing: a word on the cover's top left corner, clear of the
    // new-chapter badge on its right.
    m_lblShort = ShortMarkLabel::make({s.cover.x() + 2, s.cover.y() + 4}, m_tablet);
    addSubview(m_lblShort);

    // The choose mark takes the cover's own frame and lies above every earlier subview.
    m_imgChoose = imageView({}, s.cover);
    m_imgChoose->setHidden(true);
    addSubview(m_imgChoose);

    // The new-chapter badge is raised above the choose mark, so it stays visible in edit mode.
    bringSubviewToFront(m_imgNew.get());
}

void BookcaseBookUnit::reloadImage() {
    // Before didCreate there is no cover view, so nothing is shown.
    if (!m_imgCover)
        return;
    // The default cover until the book's own is read off the main thread.
    ShelfCoverCache::show(*m_imgCover, m_coverImagePath,
                          ui::BundleImage::named(m_tablet ? "defaultcover-hd.png" : "defaultcover.png"));
}

void BookcaseBookUnit::setupProgress(float p) {
    // Example: 0.5 shows the bar half full, while 1.0 or -1 hides it.
    if (p >= 0 && p < 1) {
        m_progress->setProgress(p);
        m_progress->setHidden(false);
    } else {
        m_progress->setHidden(true);
    }
}

void BookcaseBookUnit::reset() {
    setHidden(true);
    m_progress->setHidden(true);
    m_imgChoose->setHidden(true);
    m_isEdit = false;
    // The bar is left at 0.01 while hidden, the same value fillTile gives a book that is
    // downloading.
    m_progress->setProgress(0.01f);
}

void BookcaseBookUnit::showChooseImage() {
    const char* name = m_tablet ? (m_selected ? "defaultcover-hd_selected.png" : "defaultcover-hd_unselected.png")
                                : (m_selected ? "defaultcover_selected.png" : "defaultcover_unselected.png");
    // The picture is reloaded only when the selected state or the device picks a different name;
    // otherwise the mark is only unhidden.
    if (m_chooseImageName != name) {
        m_chooseImageName = name;
        m_imgChoose->setImage(ui::BundleImage::named(m_chooseImageName));
    }
    m_imgChoose->setHidden(false);
}

void BookcaseBookUnit::hideChooseImage() {
    m_imgChoose->setHidden(true);
}

void BookcaseBookUnit::selectChooseImageAnimate() {
    showChooseImage();
    ui::View* mark = m_imgChoose.get();
    // The mark is set to 0.6 opacity without animation, then fades to full over 0.25 s, so every
    // tap shows a pulse even when the picture did not change.
    performWithoutAnimation([mark] { mark->setAlpha(0.6); });
    ui::BlockAnimationOptions options;
    options.duration = 0.25;
    options.curve = ui::TimingFunction::EaseInOut;
    animate(options, [mark] { mark->setAlpha(1.0); });
}

void BookcaseBookUnit::showNew(bool show, bool animate) {
    m_imgNew->setHidden(!show);
    if (animate) {
        auto flip = std::make_shared<ui::Transition>(ui::TransitionType::Flip, ui::TransitionSubtype::FromLeft, 0.6);
        // The flip plays on the badge's layer after its hidden state is set, whichever way that
        // state went.
        m_imgNew->layer()->addAnimation(flip, "newFlip");
    }
}

void BookcaseBookUnit::showShort(const std::string& text) {
    // The width limit is the cover width less 4, which matches the 2-point inset on the left.
    ShortMarkLabel::show(*m_lblShort, text, sizes(m_tablet).cover.width() - 4);
}

void BookcaseBookUnit::bookTap() {
    const BookSelectionInfo info{m_rzBookId, m_status, m_file, m_bookId};
    auto& center = core::NotificationCenter::defaultCenter();
    if (m_isEdit) {
        // The tile flips its own flag before it posts, so the mark changes at once;
        // BookcaseTable's handler may then overwrite the flag from the shelf host's selection.
        m_selected = !m_selected;
        selectChooseImageAnimate();
        center.post(shelfnote::BookTapWhenEditing, info.toValue());
    } else {
        center.post(shelfnote::BookTap, info.toValue());
    }
    // Posted after every tap, in edit mode or out of it.
    center.post(shelfnote::HideKeyboard);
}

} // namespace pw
