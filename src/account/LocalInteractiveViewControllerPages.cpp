// The interaction screen's pages and controls: the frame with its tab strip
// and pager, one page per interaction the site enables, the choice-list and
// editor overlay, and the small control factories. The conversation with the
// site lives in LocalInteractiveViewController.cpp.
#include "account/LocalInteractiveViewController.h"

#include "account/AccountControls.h"
#include "account/LoginHelper.h"
#include "account/ReplyValue.h"
#include "foundation/db/BookTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/widgets/HorizontalPickerView.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/NavigationController.h"

#include <utility>
#include <cmath>

namespace pw {
namespace {

// Height of the tab strip at the top of the screen; the pager starts this far down and fills the
// rest of the view.
constexpr double kPagesStripHeight = 31;
// Marks the pager, so the scroll callbacks can tell it apart from the page scroll views and the
// message boxes that also report to this controller.
constexpr int kPagerTag = 10;
// Tab titles indexed by a page's position in pageOrder(), not by its position among built pages,
// so this order must follow pageOrder(); there are seven entries.
constexpr const char* kPageTitles[] = {"我要催更", "我要打赏", "投粉红票", "我要评价",
                                       "投推荐票", "书友印象", "我投月票"};
// Border colour shared by the inline message boxes and the overlay's editor, so the editor looks
// like the box it edits.
const gfx::Color kBoxBorder = gfx::Color::fromRGB255(123, 156, 197);

using ReplyValue::wholeNumber;
// A page object's value as its label shows it.
const auto valueText = ReplyValue::textOf;

} // namespace

// ---- tips and spinner

void LocalInteractiveViewController::showTip(const std::string& text) {
    // The text is kept even before the HUD exists, so a tip set before viewDidLoad is stored but
    // not shown.
    m_tip = text;
    if (m_pProgressHUD)
        m_pProgressHUD->showTipsWithoutLoadingHideDelay(text, 2);
}

// Guarded because the spinner is only created in viewDidLoad.
void LocalInteractiveViewController::startSpinner() {
    if (m_indicator)
        m_indicator->startAnimating();
}

void LocalInteractiveViewController::stopSpinner() {
    if (m_indicator)
        m_indicator->stopAnimating();
}

// Forwards to the const lookup; the object is non-const here, so the pointer handed back may be
// written through.
core::Value* LocalInteractiveViewController::pageField(const std::string& page) {
    return const_cast<core::Value*>(std::as_const(*this).pageField(page));
}

// Maps a page name to the reply object stored for that page; any other name gives nullptr.
const core::Value* LocalInteractiveViewController::pageField(const std::string& page) const {
    if (page == "CuiGeng")
        return &m_dictCuiGeng;
    if (page == "DaShang")
        return &m_dictDaShang;
    if (page == "FenHongPiao")
        return &m_dictFenHongPiao;
    if (page == "PingJia")
        return &m_dictPingJia;
    if (page == "TuiJian")
        return &m_dictTuiJian;
    if (page == "YinXiang")
        return &m_dictYinXiang;
    if (page == "YuePiao")
        return &m_dictYuePiao;
    return nullptr;
}

// Returns the member's address so buildPages can store a newly built page in it; layoutForWidth
// dereferences the result unchecked, so every name in pageOrder() must be one of these seven.
std::shared_ptr<ui::View>* LocalInteractiveViewController::scrollField(const std::string& page) {
    if (page == "CuiGeng")
        return &m_scrollCuiGeng;
    if (page == "DaShang")
        return &m_scrollDaShang;
    if (page == "FenHongPiao")
        return &m_scrollFenHongPiao;
    if (page == "PingJia")
        return &m_scrollPingJia;
    if (page == "TuiJian")
        return &m_scrollTuiJian;
    if (page == "YinXiang")
        return &m_scrollYinXiang;
    if (page == "YuePiao")
        return &m_scrollYuePiao;
    return nullptr;
}

// Forwards to the const lookup; the object is non-const, so buildPages may move a list into the
// result.
std::vector<RZKeyValuePair>* LocalInteractiveViewController::listField(int tag) {
    return const_cast<std::vector<RZKeyValuePair>*>(std::as_const(*this).listField(tag));
}

// Maps a choice-list tag to its entries; buildPages fills these before any page is built, because
// the builders take their initial titles from them.
const std::vector<RZKeyValuePair>* LocalInteractiveViewController::listField(int tag) const {
    switch (tag) {
    case kListCuiGengWords:
        return &m_arrCuiGengWordsData;
    case kListCuiGengTickets:
        return &m_arrCuiGengTicketsData;
    case kListDaShang:
        return &m_arrDaShangData;
    case kListFenHongPiao:
        return &m_arrFenHongPiaoData;
    case kListPingJiaWords:
        return &m_arrPingJiaWordsData;
    case kListPingJiaTickets:
        return &m_arrPingJiaTicketsData;
    case kListTuiJian:
        return &m_arrTuiJianData;
    case kListYuePiao:
        return &m_arrYuePiaoData;
    default:
        return nullptr;
    }
}

// The builders assign through this pointer without a null check, so they may only pass one of
// these eight tags.
std::shared_ptr<ListButton>* LocalInteractiveViewController::listButtonField(int tag) {
    switch (tag) {
    case kListCuiGengWords:
        return &m_btnCuiGengWords;
    case kListCuiGengTickets:
        return &m_btnCuiGengTickets;
    case kListDaShang:
        return &m_btnDaShang;
    case kListFenHongPiao:
        return &m_btnFenHongPiao;
    case kListPingJiaWords:
        return &m_btnPingJiaWords;
    case kListPingJiaTickets:
        return &m_btnPingJiaTickets;
    case kListTuiJian:
        return &m_btnTuiJian;
    case kListYuePiao:
        return &m_btnYuePiao;
    default:
        return nullptr;
    }
}

// Only the tip, pink-ticket and monthly-ticket pages have a message box; for any other tag
// messageBoxFor keeps the box unregistered.
std::shared_ptr<ui::TextView>* LocalInteractiveViewController::boxField(int tag) {
    switch (tag) {
    case kBoxDaShang:
        return &m_tvDaShang;
    case kBoxFenHongPiao:
        return &m_tvFenHongPiao;
    case kBoxYuePiao:
        return &m_tvYuePiao;
    default:
        return nullptr;
    }
}

// A box stays empty when its page was not enabled, so only the boxes that were actually built are
// collected.
std::vector<ui::TextView*> LocalInteractiveViewController::messageBoxes() const {
    std::vector<ui::TextView*> boxes;
    for (const auto* box : {&m_tvDaShang, &m_tvFenHongPiao, &m_tvYuePiao})
        if (*box)
            boxes.push_back(box->get());
    return boxes;
}

// Ties each reply key to the label that shows it, as a pointer to member so one table serves any
// instance; built once, on first call. Keys must match the reply's keys exactly as written here.
const std::vector<LocalInteractiveViewController::ValueLabelSlot>& LocalInteractiveViewController::valueLabelSlots() {
    using S = LocalInteractiveViewController;
    static const std::vector<ValueLabelSlot> slots = {
        {"CuiGeng", "balance", &S::m_lblCuiGengBalance},
        {"CuiGeng", "ticketAvailable", &S::m_lblCuiGengticketAvailable},
        {"DaShang", "balance", &S::m_lblDaShangBalance},
        {"FenHongPiao", "canVoteCount", &S::m_lblFenHongPiaoCanVoteCount},
        {"FenHongPiao", "hadVoteCount", &S::m_lblFenHongPiaoHadVoteCount},
        {"FenHongPiao", "ticketAvailable", &S::m_lblFenHongPiaoTicketAvailable},
        {"PingJia", "balance", &S::m_lblPingJiaBalance},
        {"PingJia", "ticketAvailable", &S::m_lblPingJiaTicketAvailable},
        {"TuiJian", "CommendAvailable", &S::m_lblTuiJianCommendAvailable},
        {"TuiJian", "CommendedCount", &S::m_lblTuiJianCommendedCount},
        {"TuiJian", "ticketAvailableMain", &S::m_lblTuiJianTicketAvailableMain},
        {"TuiJian", "ticketAvallableMM", &S::m_lblTuiJianTicketAvallableMM},
        {"TuiJian", "ticketAvallableWX", &S::m_lblTuiJianTicketAvallableWX},
        {"YuePiao", "canVoteCount", &S::m_lblYuePiaoCanVoteCount},
        {"YuePiao", "hadVoteCount", &S::m_lblYuePiaoHadVoteCount},
        {"YuePiao", "ticketAvailable", &S::m_lblYuePiaoTicketAvailable},
    };
    return slots;
}

// Forwards to the const lookup; the object is non-const, so row() can store a new label through
// the result.
std::shared_ptr<ui::Label>* LocalInteractiveViewController::valueLabelField(const std::string& page,
                                                                           const std::string& key) {
    return const_cast<std::shared_ptr<ui::Label>*>(std::as_const(*this).valueLabelField(page, key));
}

// Linear search returning the first match; literal "=" keys and keys with no slot, such as
// fansLevel, give nullptr.
std::shared_ptr<ui::Label> const* LocalInteractiveViewController::valueLabelField(const std::string& page,
                                                                                 const std::string& key) const {
    for (const ValueLabelSlot& slot : valueLabelSlots())
        if (page == slot.page && key == slot.key)
            return &(this->*slot.label);
    return nullptr;
}

// Unknown names get a shared empty value rather than null, so callers can index it (as in
// ["Enable"]) without checking.
const core::Value& LocalInteractiveViewController::pageObject(const std::string& page) const {
    static const core::Value none;
    const core::Value* object = pageField(page);
    return object ? *object : none;
}

// nullptr both when no slot exists and when the slot's label was never built.
ui::Label* LocalInteractiveViewController::valueLabel(const std::string& page, const std::string& key) const {
    const auto* label = valueLabelField(page, key);
    return label ? label->get() : nullptr;
}

// Casts away const only to reuse the non-const lookup, which itself changes nothing.
ListButton* LocalInteractiveViewController::listButton(int tag) const {
    auto* button = const_cast<LocalInteractiveViewController*>(this)->listButtonField(tag);
    return button ? button->get() : nullptr;
}

// Same const cast as listButton; nullptr for tags outside the three boxes or for a box that was
// not built.
ui::TextView* LocalInteractiveViewController::messageBox(int tag) const {
    auto* box = const_cast<LocalInteractiveViewController*>(this)->boxField(tag);
    return box ? box->get() : nullptr;
}

void LocalInteractiveViewController::refreshLabels() {
    // Only the labels of pages that were built; a page the site enables later
    // is not added.
    for (const ValueLabelSlot& slot : valueLabelSlots()) {
        // Reads the label member through the slot's pointer to member.
        const std::shared_ptr<ui::Label>& label = this->*slot.label;
        const core::Value& object = pageObject(slot.page);
        // Skips labels never built and pages the latest reply no longer enables, so those labels
        // keep their old text.
        if (!label || wholeNumber(object["Enable"]) != 1)
            continue;
        label->setText(valueText(object[slot.key]));
    }
}

// ---- the screen

void LocalInteractiveViewController::loadView() {
    // A fixed 320 by 416 start frame; the flexible mask lets the container resize it to fit.
    auto view = ui::View::create(gfx::Rect(0, 0, 320, 416));
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(view);
}

// Builds the frame in order: tab strip, pager under it, title, HUD and spinner on top, then starts
// the first fetch; the pages themselves come later from buildPages.
void LocalInteractiveViewController::viewDidLoad() {
    auto& v = *view();
    const double width = v.bounds().width();
    m_sectionView = HorizontalFixButtonView::initWithFrame({0, 0, width, kPagesStripHeight});
    m_sectionView->setAutoresizingMask(ui::FlexibleWidth);
    m_sectionView->setBackgroundColor(gfx::Color::clear());
    // The controller is the strip's delegate, so a tab tap arrives in selectedAtIndex.
    m_sectionView->setDelegate(std::static_pointer_cast<HorizontalFixButtonDelegate>(self()));
    v.addSubview(m_sectionView);

    // For example, a 416-point view gives the pager y 31 and height 385.
    m_bottomScroll = RZScrollView::initWithFrame({0, kPagesStripHeight, width, v.bounds().height() - kPagesStripHeight});
    m_bottomScroll->setTag(kPagerTag);
    m_bottomScroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_bottomScroll->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
    v.addSubview(m_bottomScroll);

    // Uses an empty title when the book table has no name for this id.
    setTitle(BookTB::getBookNameByRZBookId(m_rzBookId).value_or(""));
    v.setBackgroundColor(gfx::Color::fromRGB255(238, 238, 238));

    m_pProgressHUD = ProgressHUD::initWithView(&v);
    m_pProgressHUD->animationType = ProgressHUDAnimationZoom;
    // An empty custom view, so the HUD's tips appear without its own indicator.
    m_pProgressHUD->setCustomView(ui::View::create(gfx::Rect()));
    v.addSubview(m_pProgressHUD);

    // All four margins are flexible, so the spinner stays centred as the view resizes.
    m_indicator = ui::View::create<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    m_indicator->sizeToFit();
    m_indicator->setCenter(v.bounds().center());
    m_indicator->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                     ui::FlexibleBottomMargin);
    v.addSubview(m_indicator);

    // The spinner runs until the reply handling, which lives in the conversation code, stops it.
    getInteractionWithTag(kFetchFirst);
    startSpinner();
}

void LocalInteractiveViewController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
    // Turned while another screen covered it, the screen is laid out as
    // after a turn on it.
    layoutForWidth();
}

// Releases the controls through clean() once the view is unloaded.
void LocalInteractiveViewController::viewDidUnload() {
    clean();
}

// The app delegate decides which orientations are allowed, so this screen follows the rest of the
// app.
bool LocalInteractiveViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

// During the turn, only the overlay's scroll position is reset; the full relayout waits for
// didRotate.
void LocalInteractiveViewController::willAnimateRotationToInterfaceOrientation(device::Orientation, double) {
    showOverlayFromItsTopAtANewWidth();
}

void LocalInteractiveViewController::didRotateFromInterfaceOrientation(device::Orientation) {
    layoutForWidth();
}

// Resizes content only in width and keeps each height, since the heights come from the page
// builders; then relays out the strip and pager.
void LocalInteractiveViewController::layoutForWidth() {
    const double width = view()->bounds().width();
    // A page that was not built holds null, and dynamic_cast of null gives null, so that page is
    // skipped.
    for (const std::string& name : pageOrder())
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(scrollField(name)->get()))
            scroll->setContentSize({width, scroll->contentSize().height});
    if (m_listView)
        m_listView->setContentSize({width, m_listView->contentSize().height});
    if (m_sectionView)
        m_sectionView->reLayout();
    if (m_bottomScroll) {
        m_bottomScroll->reLayout();
        // The pager's page offsets depend on its width, so it scrolls back to the current page
        // without animation after the relayout.
        m_bottomScroll->scrollToPage(m_currPage, false);
    }
    // Recentres the tip amount list, which its autoresizing margins cannot keep centred.
    layoutTipAmountList();
    showOverlayFromItsTopAtANewWidth();
}

// A tab tap records the page and scrolls the pager to it with animation.
void LocalInteractiveViewController::selectedAtIndex(int index) {
    m_currPage = index;
    m_bottomScroll->scrollToPage(index, true);
    if (AccountControls::isPad()) {
        std::weak_ptr<LocalInteractiveViewController> weak = self();
        // Cancels any nudge still pending, so rapid taps leave only the last one.
        m_padRedraw.cancel();
        // Runs after 0.5 so the pager's animation has finished; the weak pointer makes the call do
        // nothing once the controller is gone.
        m_padRedraw = core::RunLoop::current().postAfter(0.5, [weak] {
            if (auto s = weak.lock())
                s->showTextViewTextWhenFirstLoadOnPad();
        });
    }
}

// Rounds the pager's offset to the nearest page. With a width of 320, offset 480 gives
// floor(320/320)+1 = 2, offset 470 gives floor(310/320)+1 = 1, and offset 0 gives floor(-0.5)+1 =
// 0.
void LocalInteractiveViewController::whenScrollStop(ui::ScrollView& scrollView) {
    const double w = scrollView.bounds().width();
    // A zero width would divide by zero below.
    if (w <= 0)
        return;
    m_currPage = static_cast<int>(std::floor((scrollView.contentOffset().x - w / 2) / w)) + 1;
    // Keeps the tab strip in step with a swipe, the reverse of selectedAtIndex.
    m_sectionView->setButtonSelectedAtIndexAnimate(m_currPage);
    if (AccountControls::isPad())
        showTextViewTextWhenFirstLoadOnPad();
}

void LocalInteractiveViewController::scrollViewDidScroll(ui::ScrollView& scroll) {
    // On a pad only a pager swipe hides the keyboard; on a phone any scroll that reports here
    // does, including the message boxes registered in messageBoxFor.
    if (scroll.tag() == kPagerTag || !AccountControls::isPad())
        hideKeyboard();
    if (auto* box = messageBox(kBoxDaShang))
        box->setNeedsLayout();
}

// A drag that goes on decelerating is handled in scrollViewDidEndDecelerating instead, so each
// stop is handled once.
void LocalInteractiveViewController::scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) {
    if (scroll.tag() == kPagerTag && !willDecelerate)
        whenScrollStop(scroll);
}

void LocalInteractiveViewController::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    if (scroll.tag() == kPagerTag)
        whenScrollStop(scroll);
}

// A frame change of 0.05 points is enough to make each built message box lay out again.
void LocalInteractiveViewController::showTextViewTextWhenFirstLoadOnPad() {
    for (ui::TextView* box : messageBoxes()) {
        gfx::Rect f = box->frame();
        box->setFrame({f.x(), f.y(), f.width() + 0.05, f.height()});
    }
}

// Wired only on a phone, in messageBoxFor; returning false keeps the inline box from editing
// itself while openEditor opens the overlay editor with its text.
bool LocalInteractiveViewController::textViewShouldBeginEditing(ui::TextView& textView) {
    // On a phone a message box is edited in the full-screen editor instead.
    openEditor(textView);
    return false;
}

// Moves the view 1 point right and makes it 2 points narrower, which keeps its centre; each call
// repeats the inset.
void LocalInteractiveViewController::setTVContent(ui::View& v) {
    const gfx::Rect f = v.frame();
    v.setFrame({f.x() + 1, f.y(), f.width() - 2, f.height()});
}

// Only boxes that exist are resigned; the impression field exists only when its page was built.
void LocalInteractiveViewController::hideKeyboard() {
    for (ui::TextView* box : messageBoxes())
        box->resignFirstResponder();
    if (m_tfYinXiang)
        m_tfYinXiang->resignFirstResponder();
}

// ---- factories

std::shared_ptr<ui::Label> LocalInteractiveViewController::genLabelWithFrame(const gfx::Rect& frame, double fontSize,
                                                                             const std::string& text,
                                                                             ui::View& container) {
    // The label is added to the container before it is returned, so the caller may keep or drop
    // the returned pointer.
    auto label = ui::View::create<ui::Label>(frame);
    label->setFont(gfx::Font::systemFont(fontSize));
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextColor(gfx::Color::darkGray());
    label->setText(text);
    container.addSubview(label);
    return label;
}

std::shared_ptr<ui::Button> LocalInteractiveViewController::genButtonWithFrame(const gfx::Rect& frame,
                                                                               const gfx::Image& bgImage,
                                                                               const std::string& title,
                                                                               ui::View& container) {
    // Without an image the button gets a flat light gray background instead.
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setFrame(frame);
    if (bgImage)
        button->setBackgroundImage(bgImage);
    else
        button->setBackgroundColor(gfx::Color::fromRGB255(226, 226, 226));
    button->setTitle(title);
    button->titleLabel().setFont(gfx::Font::systemFont(12));
    button->setTitleColor(gfx::Color::black());
    container.addSubview(button);
    return button;
}

std::shared_ptr<ListButton> LocalInteractiveViewController::genListButtonWithFrame(const gfx::Rect& frame,
                                                                                   const gfx::Image& bgImage,
                                                                                   const std::string& title, int tag,
                                                                                   ui::View& container) {
    // A white background stands in when there is no image; the tag chosen here later selects the
    // list the button opens.
    auto button = ListButton::create();
    button->setFrame(frame);
    if (bgImage)
        button->setBackgroundImage(bgImage);
    else
        button->setBackgroundColor(gfx::Color::white());
    button->setTitle(title);
    button->titleLabel().setFont(gfx::Font::systemFont(12));
    button->setTitleColor(gfx::Color::black());
    button->setTag(tag);
    // A weak capture, so the button does not keep the controller alive.
    std::weak_ptr<LocalInteractiveViewController> weak = self();
    button->addTarget(
        [weak](ui::Control& sender) {
            if (auto s = weak.lock())
                s->showItemList(static_cast<ListButton&>(sender));
        },
        ui::ControlEventTouchUpInside);
    container.addSubview(button);
    return button;
}

std::shared_ptr<ui::TextView> LocalInteractiveViewController::genTextViewWithFrame(const gfx::Rect& frame,
                                                                                   ui::View& container,
                                                                                   const std::string* content) {
    // Flexible width, so a box made with page margins keeps those margins through a turn.
    auto box = ui::View::create<ui::TextView>(frame);
    box->setAutoresizingMask(ui::FlexibleWidth);
    box->setTextColor(gfx::Color::darkGray());
    box->setBackgroundColor(gfx::Color::clear());
    box->layer()->setCornerRadius(5);
    box->layer()->setBorderWidth(1);
    box->layer()->setBorderColor(kBoxBorder);
    // A null content pointer leaves the box empty.
    if (content)
        box->setText(*content);
    container.addSubview(box);
    return box;
}

std::shared_ptr<HorizontalPickerView>
LocalInteractiveViewController::genPickerWithFrame(const gfx::Rect& frame, const std::vector<std::string>* names,
                                                   const std::vector<core::Value>* values, double cellWidth,
                                                   ui::View& container) {
    // The picker takes a whole-number cell width, so for example 62.7 becomes 62; names and values
    // are each optional.
    auto picker = HorizontalPickerView::initWithFrame(frame);
    picker->setFontSize(13);
    picker->setCellWidth(static_cast<int>(cellWidth));
    if (names)
        picker->setNamesWithArray(*names);
    if (values)
        picker->setValuesWithArray(*values);
    container.addSubview(picker);
    return picker;
}

// ---- choice list and editor overlay

void LocalInteractiveViewController::showOverlay(int tag) {
    // One overlay serves both the choice list and the editor: it is created the first time, then
    // hidden and reused.
    auto& v = *view();
    if (!m_listView) {
        m_listView = ui::View::create<ui::ScrollView>(v.bounds());
        m_listView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        m_listView->setBackgroundColor(gfx::Color::black());
        m_listView->setAlpha(0.8);
        v.addSubview(m_listView);
    }
    // Resized to the current bounds every time, because a turn may have happened while it was
    // hidden.
    m_listView->setFrame(v.bounds());
    m_listView->setHidden(false);
    v.bringSubviewToFront(m_listView.get());
    // The tag records which list button or message box the overlay is serving, for
    // listItemSelected and listInputFinished.
    m_listView->setTag(tag);
    // Stored so showOverlayFromItsTopAtANewWidth can tell whether a turn changed the width.
    m_listViewWidth = m_listView->bounds().width();
}

void LocalInteractiveViewController::showOverlayFromItsTopAtANewWidth() {
    // Acts only while the overlay is shown and its width has changed; for example, going from 320
    // to 480 scrolls it back to the top.
    if (!m_listView || m_listView->isHidden() || m_listView->bounds().width() == m_listViewWidth)
        return;
    m_listViewWidth = m_listView->bounds().width();
    m_listView->setContentOffset({0, 0});
}

// Fills the overlay with one button per entry, tagged by index, plus a close button; closeListView
// removes them again, so each opening starts empty.
void LocalInteractiveViewController::showItemList(ListButton& button) {
    hideKeyboard();
    showOverlay(button.tag());
    const double width = m_listView->bounds().width();
    const auto& list = listForTag(button.tag());
    std::weak_ptr<LocalInteractiveViewController> weak = self();
    double bottom = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        auto entry = ui::Button::create(ui::ButtonType::Custom);
        entry->setTag(static_cast<int>(i));
        entry->setBackgroundColor(gfx::Color::fromRGB255(122, 134, 142));
        entry->setAutoresizingMask(ui::FlexibleWidth);
        // Entries start 65 down, 54 apart and 34 high; with three entries the last one runs from
        // 173 to 207, which makes the content height 227.
        entry->setFrame({20, 65 + 54.0 * static_cast<double>(i), width - 40, 34});
        entry->setTitle(list[i].key);
        entry->setTitleColor(gfx::Color::white());
        entry->addTarget(
            [weak](ui::Control& sender) {
                if (auto s = weak.lock())
                    s->listItemSelected(sender.tag());
            },
            ui::ControlEventTouchUpInside);
        m_listView->addSubview(entry);
        bottom = entry->frame().maxY();
    }
    m_listView->setContentSize({width, bottom + 20});
    auto close = ui::Button::create(ui::ButtonType::Custom);
    // Placed 20 points in from the top-right corner, with a flexible left margin so it stays there
    // through a turn.
    close->setFrame({width - 20 - 34, 20, 34, 34});
    close->setBackgroundColor(gfx::Color::black());
    close->setTitle("X");
    close->setTitleColor(gfx::Color::white());
    close->setAutoresizingMask(ui::FlexibleLeftMargin);
    close->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->closeListView();
        },
        ui::ControlEventTouchUpInside);
    m_listView->addSubview(close);
}

// The overlay's tag names the list; an index outside the list changes nothing, and the overlay
// closes in every case.
void LocalInteractiveViewController::listItemSelected(int index) {
    if (m_listView) {
        auto* button = listButton(m_listView->tag());
        const auto& list = listForTag(m_listView->tag());
        if (button && index >= 0 && static_cast<size_t>(index) < list.size()) {
            button->setTitle(list[static_cast<size_t>(index)].key);
            // Stored so the send action can read the choice from the button, not from its title.
            button->selectedIndex = index;
        }
    }
    closeListView();
}

// The overlay view itself stays for reuse; only the buttons and text views put on it are removed.
void LocalInteractiveViewController::closeListView() {
    if (!m_listView)
        return;
    m_listView->setHidden(true);
    // Collected first, because removing views while walking subviews() would change the list being
    // walked.
    std::vector<std::shared_ptr<ui::View>> gone;
    for (const auto& sub : m_listView->subviews())
        if (dynamic_cast<ui::Button*>(sub.get()) || dynamic_cast<ui::TextView*>(sub.get()))
            gone.push_back(sub);
    for (auto& sub : gone)
        sub->removeFromSuperview();
    // Dropping the editor makes a later listInputFinished copy nothing back.
    m_tvListView.reset();
}

// The overlay takes the box's tag so listInputFinished can find the box again; the editor starts
// with a copy of the box's text.
void LocalInteractiveViewController::openEditor(ui::TextView& box) {
    showOverlay(box.tag());
    const double width = m_listView->bounds().width();
    m_tvListView = ui::View::create<ui::TextView>(gfx::Rect(20, 10, width - 40, 60));
    m_tvListView->setAutoresizingMask(ui::FlexibleWidth);
    m_tvListView->layer()->setCornerRadius(5);
    m_tvListView->layer()->setBorderWidth(1);
    m_tvListView->layer()->setBorderColor(kBoxBorder);
    m_tvListView->setText(box.text());
    m_listView->addSubview(m_tvListView);
    std::weak_ptr<LocalInteractiveViewController> weak = self();
    // The buttons sit 10 below the editor's bottom at 70, so y is 80 and the content height is
    // 120; at width 320, Cancel spans 30 to 150 and OK spans 170 to 290.
    const double y = m_tvListView->frame().maxY() + 10;
    auto cancel = ui::Button::create(ui::ButtonType::Custom);
    cancel->setFrame({30, y, 120, 30});
    cancel->setBackgroundColor(gfx::Color::black());
    cancel->setTitle("取消");
    cancel->setTitleColor(gfx::Color::white());
    cancel->setAutoresizingMask(ui::FlexibleRightMargin);
    cancel->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->closeListView();
        },
        ui::ControlEventTouchUpInside);
    m_listView->addSubview(cancel);
    auto ok = ui::Button::create(ui::ButtonType::Custom);
    ok->setFrame({width - 150, y, 120, 30});
    ok->setBackgroundColor(gfx::Color::black());
    ok->setTitle("确定");
    ok->setTitleColor(gfx::Color::white());
    ok->setAutoresizingMask(ui::FlexibleLeftMargin);
    ok->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->listInputFinished();
        },
        ui::ControlEventTouchUpInside);
    m_listView->addSubview(ok);
    m_listView->setContentSize({width, y + 30 + 10});
}

// Copies the edited text back only when both the editor and a registered box for the overlay's tag
// exist, then closes the overlay.
void LocalInteractiveViewController::listInputFinished() {
    if (m_listView && m_tvListView)
        if (auto* box = messageBox(m_listView->tag()))
            box->setText(m_tvListView->text());
    closeListView();
}

// ---- pages

std::vector<gfx::Point> LocalInteractiveViewController::flowLabels(const std::vector<double>& widths, double x0,
                                                                   double y0, double gap, double limitWidth) {
    // Places the widths left to right and wraps to a new row 23 lower. The x > x0 test lets an
    // item wider than the limit start a row on its own rather than leave a blank one. Widths
    // {100,100,100} from x0 10 with gap 5 land at 10, 115 and 220 under limit 320 (since 320 is
    // not over it), but the third wraps to (10, y0+23) under limit 300.
    std::vector<gfx::Point> out;
    double x = x0, y = y0;
    for (double w : widths) {
        if (x + w > limitWidth && x > x0) {
            x = x0;
            y += 23;
        }
        out.push_back({x, y});
        x += w + gap;
    }
    return out;
}

double LocalInteractiveViewController::labelLimitWidth() {
    // Fixed by device type, not by the current width, so the impression labels flow the same way
    // whichever way the device is held.
    return AccountControls::isPad() ? 768 : 320;
}

namespace {

// A control as wide as the page less its margins keeps those margins as the
// page's width changes with a turn: placed once, a hint or a send button
// built sideways ran past the upright page, and one built upright stood
// short of the sideways one.
template <typename V>
std::shared_ptr<V> stretchedWithPage(std::shared_ptr<V> control) {
    control->setAutoresizingMask(ui::FlexibleWidth);
    return control;
}

} // namespace

double LocalInteractiveViewController::row(ui::View& page, const std::string& pageName, double y, double height,
                                           const std::vector<std::tuple<std::string, std::string, double>>& items,
                                           double x) {
    // Each item is (text, key, width): an empty key gives a plain gray label; a key starting with
    // '=' shows the rest of the key in red; any other key shows that value from the page's object
    // in red and registers the label so refreshLabels can update it.
    const core::Value& object = pageObject(pageName);
    for (const auto& [text, key, width] : items) {
        if (key.empty()) {
            genLabelWithFrame({x, y, width, height}, 12, text, page);
        } else {
            // For example, "=100" shows 100 and is never registered.
            const bool literal = key.front() == '=';
            auto label =
                genLabelWithFrame({x, y, width, height}, 12, literal ? key.substr(1) : valueText(object[key]), page);
            label->setTextColor(gfx::Color::red());
            // Every value is centred in its column except the urge page's ticket count.
            if (!(pageName == "CuiGeng" && key == "ticketAvailable"))
                label->setTextAlignment(gfx::TextAlignment::Center);
            if (!literal)
                if (auto* field = valueLabelField(pageName, key))
                    *field = label;
        }
        // Items sit side by side, so the row's total width is the sum of their widths; the return
        // value is the row's bottom.
        x += width;
    }
    return y + height;
}

std::shared_ptr<ui::Button>
LocalInteractiveViewController::actionButton(const gfx::Rect& frame, const std::string& title, ui::View& page,
                                             void (LocalInteractiveViewController::*action)()) {
    // The action is a pointer to member, so one factory serves every send, top-up and help button.
    auto button =
        genButtonWithFrame(frame, ui::BundleImage::named("buy_chapter_button.png").stretchable(8, 10), title, page);
    std::weak_ptr<LocalInteractiveViewController> weak = self();
    button->addTarget(
        [weak, action](ui::Control&) {
            if (auto s = weak.lock())
                ((*s).*action)();
        },
        ui::ControlEventTouchUpInside);
    return button;
}

std::shared_ptr<ui::TextView> LocalInteractiveViewController::messageBoxFor(const gfx::Rect& frame, ui::View& page,
                                                                            int tag, const std::string& preset) {
    // The preset is shown as the box's starting text.
    auto box = genTextViewWithFrame(frame, page, &preset);
    box->setTag(tag);
    // On a pad the box is edited inline; on a phone the editing is routed to the overlay editor,
    // and the delegate sends the box's scrolls to scrollViewDidScroll.
    if (!AccountControls::isPad()) {
        std::weak_ptr<LocalInteractiveViewController> weak = self();
        box->shouldBeginEditing = [weak](ui::TextView& tv) {
            auto s = weak.lock();
            return s ? s->textViewShouldBeginEditing(tv) : false;
        };
        box->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
    }
    // Stored only under the three box tags, so messageBox and messageBoxes can find the box later.
    if (auto* field = boxField(tag))
        *field = box;
    return box;
}

double LocalInteractiveViewController::buildCuiGeng(ui::View& page) {
    const double w = page.bounds().width();
    // Every list button on this page uses the drop-down image, stretched from an 18-point cap.
    const gfx::Image ddl = ui::BundleImage::named("btn_ddl.png").stretchable(18, 0);
    auto intro =
        stretchedWithPage(genLabelWithFrame({10, 3, w - 20, 38}, 12, "这书写的实在是太好了，我决定催更作品", page));
    double y = intro->frame().maxY() + 10;
    genLabelWithFrame({10, y, 50, 38}, 12, "我要投：", page);
    // Both lists here must be non-empty, because their first entries give the buttons' starting
    // titles.
    const auto& words = listForTag(kListCuiGengWords);
    *listButtonField(kListCuiGengWords) =
        genListButtonWithFrame({60, y + 9, 100, 20}, ddl, words[0].key, kListCuiGengWords, page);
    y += 38 + 20;
    genLabelWithFrame({10, y, 50, 38}, 12, "更新票：", page);
    *listButtonField(kListCuiGengTickets) = genListButtonWithFrame(
        {60, y + 9, 70, 20}, ddl, listForTag(kListCuiGengTickets)[0].key, kListCuiGengTickets, page);
    y += 38;
    auto send = actionButton({20, y + 30, w - 40, 35}, "提 交", page, &LocalInteractiveViewController::btnCuiGengClick);
    // Its 20-point margins stay through a turn, as on a page opened at that
    // width: margins that grow with the page put it 30 points in.
    send->setAutoresizingMask(ui::FlexibleWidth);
    // The rows start 35 points below the send button.
    y = send->frame().maxY() + 35;
    y = row(page, "CuiGeng", y, 38, {{"您当前的剩余更新票", "", 120}, {"", "ticketAvailable", 30}, {"票", "", 20}});
    // Marks the balance row's top, so the top-up button can sit on that row.
    const double balanceY = y;
    y = row(page, "CuiGeng", y, 38, {{"您当前的剩余墨川币", "", 120}, {"", "balance", 55}, {"点", "", 20}});
    // Placed at x 215, just past the 195 points of the balance row's three columns after its
    // 10-point margin.
    auto recharge = actionButton({10 + 195 + 10, balanceY + 1.5, 80, 35}, "我要充值", page,
                                 &LocalInteractiveViewController::rechargeAccount);
    recharge->setAutoresizingMask(ui::FlexibleRightMargin);
    y = row(page, "CuiGeng", y, 38, {{"您还可以消费", "", 80}, {"", "=100", 30}, {"墨川币/张 购买更新票", "", 130}});
    return y + 20;
}

// Centres a 190-point band; for example, a page 320 wide gives 65.
double LocalInteractiveViewController::tipAmountListX(double pageWidth) {
    return (pageWidth - 190) / 2;
}

// Recomputes x from the page's current width after a turn; does nothing if the tip page was never
// built or its list is not on a page.
void LocalInteractiveViewController::layoutTipAmountList() {
    ListButton* list = m_btnDaShang.get();
    if (!list || !list->superview())
        return;
    // Its margins alone would share a turn's change of width between its
    // unequal sides and move it off the page's middle by a few points.
    const gfx::Rect f = list->frame();
    list->setFrame({tipAmountListX(list->superview()->bounds().width()), f.y(), f.width(), f.height()});
}

// The amount list starts at the preset choice rather than the first entry, and that choice is
// recorded as selectedIndex as well.
double LocalInteractiveViewController::buildDaShang(ui::View& page) {
    const double w = page.bounds().width();
    const gfx::Image ddl = ui::BundleImage::named("btn_ddl.png").stretchable(18, 0);
    auto intro =
        stretchedWithPage(genLabelWithFrame({10, 3, w - 20, 38}, 12, "这书写的实在是太好了，我决定打赏作品", page));
    const auto& amounts = listForTag(kListDaShang);
    auto list = genListButtonWithFrame({tipAmountListX(w), intro->frame().maxY(), 200, 20}, ddl,
                                       amounts[static_cast<size_t>(presetIndex(kListDaShang))].key, kListDaShang, page);
    list->selectedIndex = presetIndex(kListDaShang);
    list->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    *listButtonField(kListDaShang) = list;
    auto box = messageBoxFor({30, list->frame().maxY() + 20, w - 60, 60}, page, kBoxDaShang,
                             "这本书太棒了！犒劳一下，希望后续更精彩！");
    auto hint =
        stretchedWithPage(genLabelWithFrame({30, box->frame().maxY(), w - 60, 38}, 12,
                                            "你可以输入6-500字寄语给作者，打赏成功后，您的寄语将在书评区显示", page));
    hint->setNumberOfLines(0);
    auto send = stretchedWithPage(actionButton({40, hint->frame().maxY() + 5, w - 80, 35}, "确定打赏", page,
                                               &LocalInteractiveViewController::btnDaShangClick));
    double y = row(page, "DaShang", send->frame().maxY() + 20, 19,
                   {{"您当前剩余", "", 60}, {"", "balance", 55}, {"墨川币", "", 50}});
    // The fans level is read once here and has no slot, so refreshLabels leaves it as built.
    stretchedWithPage(
        genLabelWithFrame({10, y, w - 20, 19}, 12,
                          replaceMark("您当前的粉丝等级为：%@", valueText(pageObject("DaShang")["fansLevel"])), page));
    y += 19;
    auto recharge =
        actionButton({10, y + 8, 80, 35}, "我要充值", page, &LocalInteractiveViewController::rechargeAccount);
    auto note = stretchedWithPage(genLabelWithFrame({10, recharge->frame().maxY() + 8, w - 20, 38}, 12,
                                                    "打赏成功后，只有当月打赏的信息才会在书页的打赏栏滚动显示", page));
    note->setNumberOfLines(0);
    return note->frame().maxY() + 15;
}

// Builds both ticket pages; pink picks the pink-ticket tags, texts, box and actions, and false
// picks the monthly ones.
double LocalInteractiveViewController::buildTicketPage(ui::View& page, bool pink) {
    const double w = page.bounds().width();
    const std::string name = pink ? "FenHongPiao" : "YuePiao";
    const int listTag = pink ? kListFenHongPiao : kListYuePiao;
    const gfx::Image ddl = ui::BundleImage::named("btn_ddl.png").stretchable(18, 0);
    // The monthly-ticket page is the pink-ticket page with its own list, box,
    // counts and buttons: its intro is the pink-ticket page's.
    auto intro =
        stretchedWithPage(genLabelWithFrame({10, 3, w - 20, 38}, 12, "这书写的实在是太好了，我决定投粉红票", page));
    auto list = genListButtonWithFrame({(w - 120) / 2, intro->frame().maxY(), 120, 20}, ddl, listForTag(listTag)[0].key,
                                       listTag, page);
    list->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    *listButtonField(listTag) = list;
    // clang-format off
    static constexpr const char* kPinkPreset = "世界上最快乐的事情，莫过于写书有订阅，天天有打赏，时时有粉红票，猫吃鱼，狗吃肉，奥特曼打小怪兽。在此鞠躬感谢 %@ 同学的支持，谢谢您的粉红票，弱弱的再问一句，还有么？";
    static constexpr const char* kMonthlyPreset = "世界上最快乐的事情，莫过于写书有订阅，天天有打赏，时时有月票，猫吃鱼，狗吃肉，奥特曼打小怪兽。在此鞠躬感谢 %@ 同学的支持，谢谢您的月票，弱弱的再问一句，还有么？";
    // clang-format on
    const std::string preset = replaceMark(pink ? kPinkPreset : kMonthlyPreset, LoginHelper::getUserNickName());
    auto box =
        messageBoxFor({30, list->frame().maxY() + 20, w - 60, 80}, page, pink ? kBoxFenHongPiao : kBoxYuePiao, preset);
    auto hint =
        stretchedWithPage(genLabelWithFrame({30, box->frame().maxY(), w - 60, 38}, 12,
                                            "你可以输入6-500字寄语给作者，投票成功后，您的寄语将在书评区显示", page));
    hint->setNumberOfLines(0);
    auto send = stretchedWithPage(actionButton(
        {40, hint->frame().maxY() + 5, w - 80, 35}, pink ? "确定投票" : "提交", page,
        pink ? &LocalInteractiveViewController::btnFenHongClick : &LocalInteractiveViewController::btnYuePiaoClick));
    double y = row(
        page, name, send->frame().maxY() + 20, 19,
        {{pink ? "您当前的剩余粉红票数" : "您当前的剩余月票数", "", 120}, {"", "ticketAvailable", 55}, {"张", "", 20}});
    auto help = actionButton({10, y + 8, 120, 35}, pink ? "如何获得更多粉红票" : "如何获得更多月票", page,
                             pink ? &LocalInteractiveViewController::helpFenHongClick
                                  : &LocalInteractiveViewController::helpYuePiao);
    // Shows both counts on one line: how many tickets are cast and how many may still be cast.
    y = row(page, name, help->frame().maxY() + 8, 19,
            {{"您已投当前作品", "", 90},
             {"", "hadVoteCount", 25},
             {pink ? "张粉红票，还可以投" : "张月票，还可以投", "", 110},
             {"", "canVoteCount", 25},
             {"张", "", 20}});
    auto note = stretchedWithPage(
        genLabelWithFrame({10, y + 8, w - 20, 38}, 12,
                          pink ? "每次打赏本书作者 10000 墨川币，即投本书粉红票 1 张"
                               : std::string("每次打赏本书作者 10000 ") + "墨川币" + "，即投本书月票 1 张",
                          page));
    note->setNumberOfLines(0);
    return note->frame().maxY() + 15;
}

// The points list starts at its preset choice, recorded in selectedIndex; the ticket count list
// starts at its first entry.
double LocalInteractiveViewController::buildPingJia(ui::View& page) {
    const double w = page.bounds().width();
    const gfx::Image ddl = ui::BundleImage::named("btn_ddl.png").stretchable(18, 0);
    auto intro =
        stretchedWithPage(genLabelWithFrame({10, 3, w - 20, 38}, 12, "这书写的实在是太好了，我决定给本书评价", page));
    const auto& points = listForTag(kListPingJiaWords);
    auto list = genListButtonWithFrame({(w - 150) / 2, intro->frame().maxY() + 9, 150, 20}, ddl,
                                       points[static_cast<size_t>(presetIndex(kListPingJiaWords))].key,
                                       kListPingJiaWords, page);
    list->selectedIndex = presetIndex(kListPingJiaWords);
    list->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    *listButtonField(kListPingJiaWords) = list;
    const double y = list->frame().maxY() + 9;
    genLabelWithFrame({10, y, 50, 38}, 12, "我要投票", page);
    *listButtonField(kListPingJiaTickets) = genListButtonWithFrame(
        {65, y + 9, 100, 20}, ddl, listForTag(kListPingJiaTickets)[0].key, kListPingJiaTickets, page);
    genLabelWithFrame({165, y, 60, 38}, 12, "张评价票", page);
    auto send = stretchedWithPage(actionButton({40, y + 38 + 15, w - 80, 35}, "确定评价", page,
                                               &LocalInteractiveViewController::btnPingJiaClick));
    // The top-up button and note are placed under this row's bottom.
    const double rowBottom = row(page, "PingJia", send->frame().maxY() + 15, 38,
                                 {{"您有", "", 40},
                                  {"", "ticketAvailable", 40},
                                  {"张评价票，您有", "", 100},
                                  {"", "balance", 55},
                                  {"墨川币", "", 60}});
    auto recharge =
        actionButton({10, rowBottom + 10, 80, 35}, "我要充值", page, &LocalInteractiveViewController::rechargeAccount);
    auto note = stretchedWithPage(
        genLabelWithFrame({10, recharge->frame().maxY() + 8, w - 20, 19}, 12, "评价票，每票200墨川币", page));
    return note->frame().maxY() + 20;
}

// Three ticket-count rows are stacked 19 apart, each returning the next row's top.
double LocalInteractiveViewController::buildTuiJian(ui::View& page) {
    const double w = page.bounds().width();
    const gfx::Image ddl = ui::BundleImage::named("btn_ddl.png").stretchable(18, 0);
    auto intro =
        stretchedWithPage(genLabelWithFrame({10, 3, w - 20, 38}, 12, "这书写的实在是太好了，我决定投推荐票", page));
    const double y = intro->frame().maxY() + 9;
    genLabelWithFrame({10, y, 50, 38}, 12, "我要投票", page);
    *listButtonField(kListTuiJian) =
        genListButtonWithFrame({60, y + 9, 110, 20}, ddl, listForTag(kListTuiJian)[0].key, kListTuiJian, page);
    genLabelWithFrame({170, y, 60, 38}, 12, "张推荐票", page);
    auto send = stretchedWithPage(
        actionButton({40, y + 38 + 15, w - 80, 35}, "提交", page, &LocalInteractiveViewController::btnTuiJianClick));
    double r = row(page, "TuiJian", send->frame().maxY() + 15, 19,
                   {{"您当前的剩余墨川推荐票", "", 150}, {"", "ticketAvailableMain", 40}, {"张", "", 20}});
    r = row(page, "TuiJian", r, 19, {{"女生推荐票", "", 60}, {"", "ticketAvallableMM", 40}, {"张", "", 20}});
    r = row(page, "TuiJian", r, 19, {{"文学推荐票", "", 60}, {"", "ticketAvallableWX", 40}, {"张", "", 20}});
    auto help =
        actionButton({10, r + 8, 120, 35}, "如何获得推荐票", page, &LocalInteractiveViewController::helpTuiJianClick);
    r = row(page, "TuiJian", help->frame().maxY() + 15, 19,
            {{"您已经投入了当前作品", "", 120},
             {"", "CommendedCount", 30},
             {"张推荐票，还可以投", "", 110},
             {"", "CommendAvailable", 30},
             {"张", "", 20}});
    return r + 15;
}

// Builds the input field, its send button and two flows of label buttons: the impressions readers
// gave, then the default ones.
double LocalInteractiveViewController::buildYinXiang(ui::View& page) {
    const double w = page.bounds().width();
    auto intro = stretchedWithPage(genLabelWithFrame({10, 3, w - 20, 38}, 12, "添加您对本书的印象，您的印象：", page));
    // The field is held in a member so hideKeyboard and the send action can reach it.
    m_tfYinXiang = ui::View::create<ui::TextField>(gfx::Rect(10, intro->frame().maxY() + 2, 200, 30));
    m_tfYinXiang->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    m_tfYinXiang->setPlaceholder("印象为1至5个汉字");
    m_tfYinXiang->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
    page.addSubview(m_tfYinXiang);
    const gfx::Rect field = m_tfYinXiang->frame();
    actionButton({field.maxX() + 5, field.y() - 2, 80, 35}, "提交", page,
                 &LocalInteractiveViewController::btnYinXiangClick);
    const core::Value& object = pageObject("YinXiang");
    std::weak_ptr<LocalInteractiveViewController> weak = self();
    // Builds buttons sized to their text, places them with flowLabels, adds them to the page and
    // keeps them in m_labelButtons; it returns the lowest bottom, or top when there are no labels.
    auto flow = [&](const std::vector<std::pair<std::string, std::string>>& labels, double top, double gap,
                    double limit) {
        std::vector<std::shared_ptr<YinXiangButton>> buttons;
        std::vector<double> widths;
        for (const auto& [shown, carried] : labels) {
            auto b = YinXiangButton::create();
            b->titleLabel().setFont(gfx::Font::systemFont(12));
            b->setTitle(shown);
            b->setTitleColor(gfx::Color::fromRGB255(19, 90, 19));
            // The button shows one text but carries another, so a tap sends just the name without
            // its count.
            b->yinXiang = carried;
            b->sizeToFit();
            b->addTarget(
                [weak](ui::Control& sender) {
                    if (auto s = weak.lock())
                        s->btnYinXiangLabelClick(static_cast<YinXiangButton&>(sender));
                },
                ui::ControlEventTouchUpInside);
            widths.push_back(b->frame().width());
            buttons.push_back(b);
        }
        const auto origins = flowLabels(widths, 10, top, gap, limit);
        double bottom = top;
        for (size_t i = 0; i < buttons.size(); ++i) {
            const gfx::Rect f = buttons[i]->frame();
            buttons[i]->setFrame({origins[i].x, origins[i].y, f.width(), f.height()});
            page.addSubview(buttons[i]);
            m_labelButtons.push_back(buttons[i]);
            bottom = std::max(bottom, buttons[i]->frame().maxY());
        }
        return bottom;
    };
    auto heading = stretchedWithPage(genLabelWithFrame({10, field.maxY() + 8, w - 20, 19}, 12, "书友的印象", page));
    std::vector<std::pair<std::string, std::string>> given;
    if (auto* list = object["LabelList"].asArray())
        for (const auto& entry : *list) {
            const std::string name = entry["Name"].asString().value_or("");
            // Shown as the name with its count in brackets, while only the name is carried.
            given.emplace_back(name + "（" + valueText(entry["Count"]) + "）", name);
        }
    const double limit = labelLimitWidth();
    double bottom = flow(given, heading->frame().maxY(), 5, limit);
    auto defaults = stretchedWithPage(genLabelWithFrame({10, bottom + 8, w - 20, 19}, 12, "默认印象", page));
    std::vector<std::pair<std::string, std::string>> suggested;
    if (auto* list = object["DefaultLabel"].asArray())
        for (const auto& entry : *list)
            if (auto text = entry.asString())
                suggested.emplace_back(*text, *text);
    // Default labels use a wider gap and a 10-point smaller limit than the readers' labels.
    bottom = flow(suggested, defaults->frame().maxY(), 10, limit - 10);
    return bottom + 15;
}

void LocalInteractiveViewController::buildPages() {
    // The lists are filled first because the builders read them; whether the pink-ticket page is
    // enabled is passed in when the lists are made.
    for (auto& [tag, list] : choiceLists(wholeNumber(pageObject("FenHongPiao")["Enable"]) == 1))
        if (auto* field = listField(tag))
            *field = std::move(list);
    const gfx::Rect pageFrame = m_bottomScroll->bounds();
    // Disabled pages are skipped entirely, so the pager's pages and the strip's titles stay in
    // step.
    for (size_t i = 0; i < pageOrder().size(); ++i) {
        const std::string& name = pageOrder()[i];
        if (wholeNumber(pageObject(name)["Enable"]) != 1)
            continue;
        // Each page gets the pager's size, and its height comes from its builder.
        auto page = ui::View::create<ui::ScrollView>(gfx::Rect(0, 0, pageFrame.width(), pageFrame.height()));
        page->setBackgroundColor(gfx::Color::clear());
        m_bottomScroll->addHorizontalSubview(page);
        double height = 0;
        if (name == "CuiGeng")
            height = buildCuiGeng(*page);
        else if (name == "DaShang")
            height = buildDaShang(*page);
        else if (name == "FenHongPiao")
            height = buildTicketPage(*page, true);
        else if (name == "PingJia")
            height = buildPingJia(*page);
        else if (name == "TuiJian")
            height = buildTuiJian(*page);
        else if (name == "YinXiang")
            height = buildYinXiang(*page);
        else
            height = buildTicketPage(*page, false);
        page->setContentSize({pageFrame.width(), height});
        *scrollField(name) = page;
        // Takes the title by position in pageOrder(), so a skipped page also skips its title.
        m_pageNames.push_back(kPageTitles[i]);
    }
    m_sectionView->setButtonNames(m_pageNames);
    // The strip's selection is restored only when at least one page was built.
    if (!m_pageNames.empty())
        m_sectionView->setButtonSelectedAtIndexAnimate(m_currPage);
    // Relaid out last, so the pager arranges all the pages just added.
    m_bottomScroll->reLayout();
}

} // namespace pw
