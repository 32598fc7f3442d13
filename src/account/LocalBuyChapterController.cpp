/*
 * Runs the chapter-purchase screen. When the view loads it sends a GET tagged kTagChapterInfo for
 * the price and the balance. The first time page 1 is shown it sends a GET for the chapters on
 * sale. It then posts one of four purchase forms, and each request's tag tells requestFinished how
 * to read the answer. Every request is kept weakly in m_earlier so cancelRequests can detach and
 * cancel all of them on unload or destruction. A successful answer schedules navBack half a second
 * later through m_finishing, and navBack hands the result text to the callback selector.
 * layoutPages re-fits the two paged views on appearance and on rotation.
 */
#include "account/LocalBuyChapterController.h"

#include "account/AccountControls.h"
#include "account/ReplyValue.h"
#include "foundation/config/KeptPictures.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/paths/AppPaths.h"
#include "network/RQFormDataRequest.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "site/AnswerBounds.h"

#include <cmath>
#include "site/RZFormDataRequest.h"
#include "site/RZHTTPRequest.h"
#include "site/Ostra.h"
#include "site/SiteAnswer.h"

namespace pw {
namespace {

// Seconds given to setTimeOutSeconds for every GET and every purchase form.
constexpr double kTimeout = 30;
// Passed as the referrer names of each Ostra::createOstraReferrer call.
constexpr const char* kClassName = "LocalBuyChapterController";

using ReplyValue::wholeNumber;

} // namespace

// The object must be built through ViewController::create and so owned by a shared_ptr: self()
// relies on shared_from_this, which needs such an owner.
std::shared_ptr<LocalBuyChapterController> LocalBuyChapterController::create() {
    return ViewController::create<LocalBuyChapterController>();
}

// Expired entries are dropped before the new one is added, so the list holds only requests still
// alive somewhere. Example: after three GETs of which two were released, the next call leaves one
// old entry plus the new one. Entries are weak, so a finished request is never kept alive here.
void LocalBuyChapterController::remember(const std::shared_ptr<RQHTTPRequest>& request) {
    std::erase_if(m_earlier, [](const std::weak_ptr<RQHTTPRequest>& w) { return w.expired(); });
    m_earlier.push_back(request);
}

void LocalBuyChapterController::cancelRequests() {
    // The requests replaced while running too: nothing answers a screen that is gone.
    for (auto& weak : m_earlier)
        if (auto r = weak.lock())
            r->clearDelegatesAndCancel();
    // Emptied afterwards, so a second call (viewDidUnload, then the destructor) finds nothing left
    // to cancel.
    m_earlier.clear();
}

// The static cast holds because create builds the object as a LocalBuyChapterController.
std::shared_ptr<LocalBuyChapterController> LocalBuyChapterController::self() {
    return std::static_pointer_cast<LocalBuyChapterController>(shared_from_this());
}

// The pending navBack and scrollbar fade are cancelled along with every remembered request.
// cancelRequests does not call self(), which cannot be used inside a destructor.
LocalBuyChapterController::~LocalBuyChapterController() {
    m_finishing.cancel();
    m_scrollbarFade.cancel();
    cancelRequests();
}

// Sends one GET per call. The tag picks both the response byte cap and the branch of
// requestFinished that reads the answer.
void LocalBuyChapterController::get(const std::string& url, int tag) {
    auto request = RZHTTPRequest::requestWithURL(url);
    request->setShowAccurateProgress(false);
    request->setTimeOutSeconds(kTimeout);
    // The list of a book's chapters to buy is as long as its chapter list.
    request->setMaxResponseBytes(tag == kTagChapterList ? AnswerBounds::kChapterList : AnswerBounds::kPage);
    request->setTag(tag);
    // The controller itself is the delegate, so this must not run before the object is owned by a
    // shared_ptr.
    request->setDelegate(std::static_pointer_cast<RQHTTPRequestDelegate>(self()));
    // Replacing the property leaves an earlier GET running; its answer is
    // still read, by its tag.
    m_request = request;
    remember(request);
    m_busy = true;
    if (m_indicator)
        m_indicator->startAnimating();
    request->startAsynchronous();
}

// The buttons stay disabled until the chapter-info answer arrives. rzBookId and chapterId go into
// the query, so the caller must set both before the view loads. Example: BookId=12&ChapterId=345.
void LocalBuyChapterController::open() {
    setButtonEnable(false);
    const std::string url =
        SiteAnswer::url(SiteHosts::Service::Interface, "/api/GetVipChapter.ashx?BookId=" + std::to_string(rzBookId) +
                                                           "&ChapterId=" + std::to_string(chapterId));
    get(url, kTagChapterInfo);
    Ostra::createOstraReferrer(kClassName, "单章订阅章节", kClassName, url, "BuyChapterSingle", "BuyChapterSingle");
}

// The page is stored first because requestBuyChapterList acts only when it is 1.
void LocalBuyChapterController::setCurrPage(int page) {
    m_currPage = page;
    requestBuyChapterList();
}

void LocalBuyChapterController::requestBuyChapterList() {
    // Page 1 is the list page; any other page asks for nothing.
    if (m_currPage != 1)
        return;
    // A list already fetched and non-empty is only redrawn. An empty list (the initial empty
    // array, or a failed or empty answer) is asked for again on every visit to page 1.
    if (m_arrVipChapters.asArray() && !m_arrVipChapters.asArray()->empty()) {
        if (m_vipTable)
            m_vipTable->reloadData();
        return;
    }
    const std::string url = SiteAnswer::url(SiteHosts::Service::Interface,
                                            "/api/GetBuyChapterList.ashx?BookId=" + std::to_string(rzBookId));
    Ostra::createOstraReferrer(kClassName, "批量订阅", kClassName, url, kClassName, kClassName);
    get(url, kTagChapterList);
}

// The chapter to report is stored before sending so requestFinished can name it. Every kind of
// purchase posts the same five fields, and the fields it does not use are sent empty. Example:
// btnAfterChapterClick(20) posts type "2", forward "20" and ChapterList "".
void LocalBuyChapterController::buy(int tag, const std::string& type, const std::string& forward,
                                    const std::string& chapterList, int64_t chapterBought) {
    m_chapterBought = chapterBought;
    auto form =
        RZFormDataRequest::requestWithURL(SiteAnswer::url(SiteHosts::Service::Interface, "/api/BuyVipChapter.ashx"));
    form->setPostFormat(RQFormDataRequest::URLEncodedPostFormat);
    form->setStringEncoding("UTF-8");
    form->addPostValue(std::to_string(rzBookId), "bookId");
    form->addPostValue(std::to_string(chapterId), "chapterid");
    form->addPostValue(type, "type");
    form->addPostValue(forward, "forward");
    form->addPostValue(chapterList, "ChapterList");
    form->setTimeOutSeconds(kTimeout);
    form->setMaxResponseBytes(AnswerBounds::kShort);
    form->setTag(tag);
    form->setDelegate(std::static_pointer_cast<RQHTTPRequestDelegate>(self()));
    // A purchase still on its way is not cancelled: the site may have taken
    // the money, and its answer says what to download. It is kept with the
    // GETs so that nothing answers a screen that is gone.
    m_requestForm = form;
    remember(form);
    // The buttons stay off until requestFinished or requestFailed turns them back on, so a second
    // purchase cannot start while this one is on its way.
    m_busy = true;
    setButtonEnable(false);
    if (m_indicator)
        m_indicator->startAnimating();
    form->startAsynchronous();
}

// Type "0": this chapter, reported as chapterId.
void LocalBuyChapterController::btnThisChapterClick() {
    buy(kTagBuyThis, "0", "", "", chapterId);
}

// Type "1": the whole book. The report names chapterId unless the answer's Result is 2.
void LocalBuyChapterController::btnAllChapterClick() {
    buy(kTagBuyAll, "1", "", "", chapterId);
}

// Type "2": count comes from the tapped button's tag (10, 20, 50 or 100).
void LocalBuyChapterController::btnAfterChapterClick(int count) {
    buy(kTagBuyForward, "2", std::to_string(count), "", chapterId);
}

// With nothing ticked, only a tip is shown and no request is sent.
void LocalBuyChapterController::btnBuySelected() {
    if (m_arrVipChaptersSelected.empty()) {
        showTip("请选择章节");
        return;
    }
    // The ids are joined with commas in the set's ascending order. Example: ticked {7, 3, 12}
    // gives "3,7,12".
    std::string list;
    for (int64_t id : m_arrVipChaptersSelected)
        list += (list.empty() ? "" : ",") + std::to_string(id);
    buy(kTagBuyChosen, "3", "", list, chapterToOpenOfSelected());
}

int64_t LocalBuyChapterController::chapterToOpenOfSelected() const {
    // Ticked chapters that leave out the one that led here buy nothing of
    // it: told of that chapter, the caller would fetch a chapter the user
    // does not own and fail after the money was taken.
    if (m_arrVipChaptersSelected.count(chapterId))
        return chapterId;
    // Otherwise the report names the first ticked chapter in the list's order, which is not
    // necessarily the lowest id.
    if (auto* list = m_arrVipChapters.asArray())
        for (const auto& chapter : *list)
            if (const int64_t id = wholeNumber(chapter["ChapterId"]); m_arrVipChaptersSelected.count(id))
                return id;
    // This is reached only when no ticked id is in the current list; it falls back to the smallest
    // ticked id. The set is non-empty here because btnBuySelected returns early on an empty
    // selection.
    return *m_arrVipChaptersSelected.begin();
}

// Which branch runs depends on the title text. The set is cleared first, so "全选" ticks exactly the
// ids in the current list and "全部取消" leaves nothing ticked. The reload redraws the checkmarks.
void LocalBuyChapterController::btnSelectedAll() {
    m_arrVipChaptersSelected.clear();
    if (m_selectAllTitle == "全选") {
        if (auto* list = m_arrVipChapters.asArray())
            for (const auto& chapter : *list)
                m_arrVipChaptersSelected.insert(wholeNumber(chapter["ChapterId"]));
        m_selectAllTitle = "全部取消";
    } else {
        m_selectAllTitle = "全选";
    }
    if (m_btnSelectedAll)
        m_btnSelectedAll->setTitle(m_selectAllTitle);
    if (m_vipTable)
        m_vipTable->reloadData();
}

// erase returns 0 when the id was absent, and the id is then inserted, so each call flips one
// chapter. The table is not reloaded here; didSelectRow reloads the row.
void LocalBuyChapterController::toggleChapter(int64_t id) {
    if (!m_arrVipChaptersSelected.erase(id))
        m_arrVipChaptersSelected.insert(id);
}

// The text is kept in m_tip even before the HUD exists; when the HUD exists it shows the text for
// 2 seconds.
void LocalBuyChapterController::showTip(std::string text) {
    m_tip = std::move(text);
    if (m_pProgressHUD)
        m_pProgressHUD->showTipsWithoutLoadingHideDelay(m_tip, 2);
}

// Busy and the indicator are cleared for every answer, including that of an earlier GET that
// m_request no longer points to; the tag alone decides how the answer is read.
void LocalBuyChapterController::requestFinished(RQHTTPRequest& request) {
    m_busy = false;
    if (m_indicator)
        m_indicator->stopAnimating();
    const auto reply = SiteAnswer::cleanedJSON(request);
    // Anything other than a JSON object counts as unparsed, and each branch below treats that as
    // failure.
    const bool parsed = reply && reply->isMap();
    const int tag = request.tag();
    switch (tag) {
    case kTagChapterInfo:
        if (!parsed) {
            showTip("获取章节信息失败");
        } else if (wholeNumber((*reply)["Result"]) == 1) {
            finish(std::to_string(rzBookId) + "," + std::to_string(chapterId));
            return;
        } else {
            // Example: Price 30, Balance 100 and WordsCount 5000 give "30", "100" and "字数：5000".
            // refreshLabels then puts them on page 0.
            m_bookName = (*reply)["BookName"].asString().value_or("");
            m_chapterName = (*reply)["ChapterName"].asString().value_or("");
            m_price = std::to_string(wholeNumber((*reply)["Price"]));
            m_own = std::to_string(wholeNumber((*reply)["Balance"]));
            m_wordCount = "字数：" + std::to_string(wholeNumber((*reply)["WordsCount"]));
            refreshLabels();
        }
        break;
    case kTagChapterList:
        // The list is replaced only when Result is exactly 0 and Chapter is an array; otherwise
        // the old list stays. The table is redrawn either way.
        if (!parsed || wholeNumber((*reply)["Result"]) != 0 || !(*reply)["Chapter"].isArray())
            showTip("获取 VIP 章节列表失败");
        else
            m_arrVipChapters = (*reply)["Chapter"];
        if (m_vipTable)
            m_vipTable->reloadData();
        break;
    case kTagBuyThis:
    case kTagBuyAll:
    case kTagBuyForward:
    case kTagBuyChosen: {
        // An answer without a result code bought nothing: it must not read as 0.
        const int64_t result = (parsed ? ReplyValue::integerOf((*reply)["Result"]) : std::nullopt).value_or(99);
        // Results 0 and 1 report "<book>,<chapter bought>" and let navBack pop the screen.
        // Example: book 12 and chapter 345 give "12,345".
        if (result == 0 || result == 1) {
            m_popToRoot = false;
            finish(std::to_string(rzBookId) + "," + std::to_string(m_chapterBought));
            return;
        }
        // Result 2 reports the book alone, e.g. "12". Because m_popToRoot is set, navBack leaves
        // the navigation stack alone.
        if (result == 2) {
            m_popToRoot = true;
            finish(std::to_string(rzBookId));
            return;
        }
        // Only codes -5 to -1 show the site's own Message. Any other code, including 99 for an
        // unparsed answer, shows "订阅失败".
        if (result >= -5 && result <= -1)
            showTip((*reply)["Message"].asString().value_or("订阅失败"));
        else
            showTip("订阅失败");
        break;
    }
    default:
        break;
    }
    // Reached after the info and list answers and after every failed purchase; each success path
    // returns above.
    setButtonEnable(true);
}

// A failure of any tag shows no tip; it only clears busy and turns the buttons back on.
void LocalBuyChapterController::requestFailed(RQHTTPRequest&) {
    m_busy = false;
    if (m_indicator)
        m_indicator->stopAnimating();
    setButtonEnable(true);
}

// Cancelling the earlier scheduled call means only the latest result is delivered. The block holds
// the screen weakly, so a screen released within the half second is never told.
void LocalBuyChapterController::finish(std::string result) {
    std::weak_ptr<LocalBuyChapterController> weak = self();
    m_finishing.cancel();
    m_finishing = core::RunLoop::current().postAfter(0.5, [weak, result = std::move(result)] {
        if (auto self = weak.lock())
            self->navBack(result);
    });
}

void LocalBuyChapterController::navBack(const std::string& result) {
    auto keep = self(); // the caller may let go of the screen while told
    // m_popToRoot is true only after a whole-book answer (Result 2).
    if (!m_popToRoot)
        if (auto* nav = navigationController())
            nav->popViewControllerAnimated(true);
    // The selector runs only while the target is still alive and a selector was set. Otherwise the
    // buttons come back on and the screen stays usable.
    if (auto target = m_callbackTarget.lock(); target && m_callbackSelector)
        m_callbackSelector(result);
    else
        setButtonEnable(true);
}

// ---- the screen

namespace {

// Height of the section strip; the pager starts below it.
constexpr double kStripHeight = 35;
// Height of page 1's bottom bar; the table takes the rest of the page.
constexpr double kBottomBar = 45;
// Background picture shared by every button on both pages.
constexpr const char* kButtonImage = "buy_chapter_button.png";

} // namespace

// Returns the label after adding it to container. Captions that the caller does not keep are owned
// only by their container.
std::shared_ptr<ui::Label> LocalBuyChapterController::genLabelWithFrame(const gfx::Rect& frame, double fontSize,
                                                                        std::optional<gfx::Color> colour,
                                                                        const std::string& text, ui::View& container) {
    auto label = ui::View::create<ui::Label>(frame);
    if (fontSize > 0)
        label->setFont(gfx::Font::boldSystemFont(fontSize));
    if (colour)
        label->setTextColor(*colour);
    label->setText(text);
    label->setMinimumFontSize(9);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setBackgroundColor(gfx::Color::clear());
    container.addSubview(label);
    return label;
}

std::shared_ptr<ui::Button> LocalBuyChapterController::genButtonWithFrame(const gfx::Rect& frame,
                                                                          const std::string& backgroundImage,
                                                                          const std::string& title,
                                                                          ui::View& container) {
    return AccountControls::imageButton(frame, backgroundImage, 8, 10, title, 12, container);
}

// The state is stored even before the views exist, and unbuilt buttons are skipped. The list
// page's two buttons are included, so every call switches them as well.
void LocalBuyChapterController::setButtonEnable(bool enabled) {
    m_buttonsEnabled = enabled;
    for (auto* b :
         {m_btnThisChapter.get(), m_btnAllChapter.get(), m_btnTenChapter.get(), m_btnTwentyChapter.get(),
          m_btnFiftyChapter.get(), m_btnOneHundredChapter.get(), m_btnSelectedAll.get(), m_btnBuySelectd.get()})
        if (b)
            b->setEnabled(enabled);
}

// Maps a forward count to its button; any other count gives nullptr.
ui::Button* LocalBuyChapterController::btnForward(int count) const {
    switch (count) {
    case 10:
        return m_btnTenChapter.get();
    case 20:
        return m_btnTwentyChapter.get();
    case 50:
        return m_btnFiftyChapter.get();
    case 100:
        return m_btnOneHundredChapter.get();
    default:
        return nullptr;
    }
}

void LocalBuyChapterController::rechargeAccount() {
    AccountControls::openInBrowser(SiteHosts::baseUrl(SiteHosts::Service::Mobile) + "/Profile/Charge.aspx");
}

// One tap moves 200 rows. Example with rowHeight 44 (distance 8800), content 20000, table 400:
// offset 0 goes to 8800, offset 15000 would pass the end and goes to 19600. A 300-high list in a
// 400-high table gives -100, so nullopt. Going up from 5000 clamps to 0.
std::optional<double> LocalBuyChapterController::quickScrollTarget(bool down, double offset, double rowHeight,
                                                                   double contentHeight, double tableHeight) {
    const double distance = 200 * rowHeight;
    if (down) {
        // Past the end of the list it stops at the last screenful; a list
        // shorter than the table does not move.
        double target = offset + distance;
        if (target > contentHeight)
            target = contentHeight - tableHeight;
        if (target <= 0)
            return std::nullopt;
        return target;
    }
    return std::max(offset - distance, 0.0);
}

void LocalBuyChapterController::scrollbarTap(double y) {
    if (!m_vipTable || !m_scrollbar)
        return;
    m_scrollbarFade.cancel();
    m_scrollbar->setAlpha(0.9);
    // A tap in the lower half of the bar scrolls down. Example: bar height 100, tap at y 60 > 50.
    const bool down = y > m_scrollbar->bounds().height() / 2;
    if (auto target = quickScrollTarget(down, m_vipTable->contentOffset().y, m_vipTable->rowHeight,
                                        m_vipTable->contentSize().height, m_vipTable->bounds().height()))
        m_vipTable->setContentOffset({m_vipTable->contentOffset().x, *target}, true);
    std::weak_ptr<ui::ImageView> bar = m_scrollbar;
    // Each tap restarts the one-second timer, so repeated taps keep the bar at 0.9. It then fades
    // to 0.3 over 0.2 seconds. The bar is held weakly, so the posted block does not keep it alive.
    m_scrollbarFade = core::RunLoop::current().postAfter(1.0, [bar] {
        if (auto b = bar.lock())
            ui::View::animate(0.2, [&] { b->setAlpha(0.3); });
    });
}

void LocalBuyChapterController::loadView() {
    // The 320 by 416 size is only a start; the flexible mask lets the view take its container's
    // size.
    auto view = ui::View::create(gfx::Rect(0, 0, 320, 416));
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(view);
}

void LocalBuyChapterController::viewDidLoad() {
    setTitle("章节订阅");
    auto& v = *view();
    v.setBackgroundColor(gfx::Color::fromRGB255(238, 238, 238));
    const double width = v.bounds().width();

    // Built in order: strip, pager, both pages, indicator, then the HUD last so it sits above the
    // rest.
    m_sectionView = HorizontalScrollButtonsView::initWithFrame({0, 0, width, kStripHeight});
    m_sectionView->setAutoresizingMask(ui::FlexibleWidth);
    m_sectionView->setDelegate(std::static_pointer_cast<HorizontalScrollButtonsDelegate>(self()));
    m_sectionView->setButtonNames({"单章订阅", "批量订阅"});
    v.addSubview(m_sectionView);

    m_bottomScroll = RZScrollView::initWithFrame({0, kStripHeight, width, v.bounds().height() - kStripHeight});
    // Tag 30 marks the pager; scrollViewDidScroll and the end-of-drag handlers act only on a
    // scroll view carrying it.
    m_bottomScroll->setTag(30);
    m_bottomScroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_bottomScroll->setDelegate(
        std::static_pointer_cast<ui::ScrollViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(self())));
    v.addSubview(m_bottomScroll);

    m_leftScroll = ui::View::create<ui::ScrollView>(m_bottomScroll->bounds());
    m_rightScroll = ui::View::create(m_bottomScroll->bounds());
    // The screen may change height after it appeared (the reader it was
    // opened from gives the status bar back): the pages follow the pager so
    // page 1's bar stays on screen.
    m_leftScroll->setAutoresizingMask(ui::FlexibleHeight);
    m_rightScroll->setAutoresizingMask(ui::FlexibleHeight);
    // Page 0 is added first and page 1 second, so m_currPage matches their order.
    m_bottomScroll->addHorizontalSubview(m_leftScroll);
    m_bottomScroll->addHorizontalSubview(m_rightScroll);
    buildPage0(*m_leftScroll);
    buildPage1(*m_rightScroll);

    m_indicator = ui::View::create<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    m_indicator->sizeToFit();
    m_indicator->setCenter(v.bounds().center());
    m_indicator->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                     ui::FlexibleBottomMargin);
    v.addSubview(m_indicator);

    m_pProgressHUD = ProgressHUD::initWithView(&v);
    m_pProgressHUD->animationType = ProgressHUDAnimationZoom;
    m_pProgressHUD->setCustomView(ui::View::create(gfx::Rect()));
    v.addSubview(m_pProgressHUD);

    // open() runs after both pages are built, so refreshLabels finds the labels when the price
    // answer arrives.
    open();
    // The list page's own two buttons are there from the start.
    m_btnSelectedAll->setEnabled(true);
    m_btnBuySelectd->setEnabled(true);
}

void LocalBuyChapterController::buildPage0(ui::View& page) {
    std::weak_ptr<LocalBuyChapterController> weak = self();
    // Page 0 is laid out from the cover rectangle at (20, 20). The shadow is added first and
    // offset by 2, so it sits behind the cover and peeks out below and to the right.
    const gfx::Rect cover({20, 20}, kept_places::kPurchaseCover);
    auto shadow = ui::View::create<ui::ImageView>(ui::BundleImage::named("bookmask.9.png"));
    shadow->setFrame(cover.offsetBy(2, 2));
    page.addSubview(shadow);
    m_imgCover = ui::View::create<ui::ImageView>();
    m_imgCover->setFrame(cover);
    // Loaded off the main thread; the cover's place stays empty until then.
    m_imgCover->setOwnPicture(AppPaths::coverFile(rzBookId).string(), gfx::Image());
    page.addSubview(m_imgCover);

    const double right = cover.maxX() + 15;
    // The labels start with the current strings, which stay empty until the chapter-info answer
    // fills them through refreshLabels.
    m_lblBookName = genLabelWithFrame({right, cover.y() + 5, 200, 30}, 0, std::nullopt, m_bookName, page);
    m_lblAuthor =
        genLabelWithFrame({right, m_lblBookName->frame().maxY() + 10, 200, 30}, 14, gfx::Color::darkGray(), m_wordCount, page);
    m_lblChapterName = genLabelWithFrame({cover.x(), cover.maxY() + 15, 270, 30}, 14, std::nullopt, m_chapterName, page);
    const double priceY = m_lblChapterName->frame().maxY() + 10;
    genLabelWithFrame({cover.x(), priceY, 100, 30}, 14, gfx::Color::darkGray(), "所需墨川币：", page);
    m_lblPrice = genLabelWithFrame({cover.x() + 100, priceY, 55, 30}, 14, gfx::Color::red(), m_price, page);
    m_lblPrice->setTextAlignment(gfx::TextAlignment::Center);
    genLabelWithFrame({cover.x() + 155, priceY, 20, 30}, 14, std::nullopt, "点", page);
    const double ownY = m_lblChapterName->frame().maxY() + 40;
    genLabelWithFrame({cover.x(), ownY, 130, 30}, 14, std::nullopt, "您目前拥有墨川币：", page);
    m_lblOwn = genLabelWithFrame({cover.x() + 130, ownY, 85, 30}, 14, gfx::Color::red(), m_own, page);
    m_lblOwn->setTextAlignment(gfx::TextAlignment::Center);
    genLabelWithFrame({cover.x() + 215, ownY, 20, 30}, 14, std::nullopt, "点", page);
    auto recharge = genButtonWithFrame({cover.x() + 235, ownY - 2, 38, 35}, kButtonImage, "充值", page);
    recharge->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->rechargeAccount();
        },
        ui::ControlEventTouchUpInside);

    const double buyY = ownY + 30 + 15;
    m_btnThisChapter = genButtonWithFrame({cover.x(), buyY, 130, 35}, kButtonImage, "订阅本章", page);
    // On a pad the button sits 150 right of the cover's left edge. On a phone it sits 150 from the
    // page's right edge, and layoutPages places it again at the current width.
    const double allX = AccountControls::isPad() ? cover.x() + 150 : page.bounds().width() - 150;
    m_btnAllChapter = genButtonWithFrame({allX, buyY, 130, 35}, kButtonImage, "订阅全部", page);
    m_btnThisChapter->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->btnThisChapterClick();
        },
        ui::ControlEventTouchUpInside);
    m_btnAllChapter->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->btnAllChapterClick();
        },
        ui::ControlEventTouchUpInside);

    const double forwardY = ownY + 30 + 65;
    genLabelWithFrame({cover.x(), forwardY, 80, 35}, 14, std::nullopt, "向后订阅：", page);
    // The forward buttons run left to right with gaps of 8, and the 100-chapter button is wider.
    // Example with cover.x 20: x starts at 105, giving 105, 153, 201, then 249 with width 50.
    double x = cover.x() + 80 + 5;
    struct Forward {
        int count;
        const char* title;
    };
    for (const Forward& f : {Forward{10, "10章"}, Forward{20, "20章"}, Forward{50, "50章"}, Forward{100, "100章"}}) {
        const int n = f.count;
        const double w = n == 100 ? 50 : 40;
        auto b = genButtonWithFrame({x, forwardY, w, 35}, kButtonImage, f.title, page);
        // The tag carries the count, so one handler serves all four buttons.
        b->setTag(n);
        b->addTarget(
            [weak](ui::Control& sender) {
                if (auto s = weak.lock())
                    s->btnAfterChapterClick(sender.tag());
            },
            ui::ControlEventTouchUpInside);
        (n == 10   ? m_btnTenChapter
         : n == 20 ? m_btnTwentyChapter
         : n == 50 ? m_btnFiftyChapter
                   : m_btnOneHundredChapter) = b;
        x += w + 8;
    }
}

void LocalBuyChapterController::buildPage1(ui::View& page) {
    std::weak_ptr<LocalBuyChapterController> weak = self();
    const gfx::Rect b = page.bounds();
    // The table fills the page above the bottom bar.
    m_vipTable = ui::TableView::create({0, 0, b.width(), b.height() - kBottomBar});
    m_vipTable->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_vipTable->setBackgroundColor(gfx::Color::clear());
    m_vipTable->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self()));
    m_vipTable->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self()));
    page.addSubview(m_vipTable);

    auto bar = ui::View::create<ui::ImageView>(ui::BundleImage::named("buy_chapter_bottom.png").stretchable(5, 0));
    bar->setFrame({0, b.height() - kBottomBar, b.width(), kBottomBar});
    bar->setUserInteractionEnabled(true);
    bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    page.addSubview(bar);
    // The pair is 130 + 20 + 130 = 280 wide and centred. Example: width 320 gives left 20 and the
    // second button at 170.
    const double left = (b.width() - 280) / 2;
    m_btnSelectedAll = genButtonWithFrame({left, 5, 130, 35}, kButtonImage, m_selectAllTitle, *bar);
    m_btnBuySelectd = genButtonWithFrame({left + 150, 5, 130, 35}, kButtonImage, "订阅", *bar);
    for (auto* btn : {m_btnSelectedAll.get(), m_btnBuySelectd.get()})
        btn->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    m_btnSelectedAll->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->btnSelectedAll();
        },
        ui::ControlEventTouchUpInside);
    m_btnBuySelectd->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->btnBuySelected();
        },
        ui::ControlEventTouchUpInside);

    m_scrollbar = ui::View::create<ui::ImageView>(ui::BundleImage::named("scrollbar.png"));
    // The quick-scroll bar is 50 by 100, 2 in from the right edge and centred vertically. It stays
    // dim at 0.3 until tapped.
    m_scrollbar->setFrame({b.width() - 52, (b.height() - 100) / 2, 50, 100});
    m_scrollbar->setAlpha(0.3);
    m_scrollbar->setUserInteractionEnabled(true);
    m_scrollbar->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    std::weak_ptr<ui::ImageView> barView = m_scrollbar;
    // The tap position is taken in the bar's own coordinates, as scrollbarTap expects.
    m_scrollbar->addGestureRecognizer(ui::TapGestureRecognizer::create([weak, barView](ui::GestureRecognizer& g) {
        auto s = weak.lock();
        auto v = barView.lock();
        if (s && v)
            s->scrollbarTap(g.locationInView(v.get()).y);
    }));
    page.addSubview(m_scrollbar);
}

void LocalBuyChapterController::refreshLabels() {
    // All five labels are made together in buildPage0, so checking one tells whether page 0 exists
    // yet.
    if (!m_lblBookName)
        return;
    m_lblBookName->setText(m_bookName);
    m_lblAuthor->setText(m_wordCount);
    m_lblChapterName->setText(m_chapterName);
    m_lblPrice->setText(m_price);
    m_lblOwn->setText(m_own);
}

void LocalBuyChapterController::layoutPages() {
    if (!m_bottomScroll)
        return;
    m_bottomScroll->reLayout();
    // After the pages took the pager's size: page 0 scrolls down to its last
    // button at any height.
    if (m_btnOneHundredChapter)
        m_leftScroll->setContentSize({m_leftScroll->bounds().width(), m_btnOneHundredChapter->frame().maxY() + 20});
    // On a phone "订阅全部" keeps to the page's right side at the page's
    // width of the moment: placed once, a screen opened sideways put it past
    // the right edge of the upright screen.
    if (m_btnAllChapter && m_leftScroll && !AccountControls::isPad()) {
        gfx::Rect all = m_btnAllChapter->frame();
        all.origin.x = m_leftScroll->bounds().width() - 150;
        m_btnAllChapter->setFrame(all);
    }
    // The bar's pair stays centred: margins that grow in proportion would
    // push it off the middle at any other width.
    if (auto* bar = m_btnSelectedAll ? m_btnSelectedAll->superview() : nullptr) {
        // Example: a bar 480 wide gives left 100.
        const double left = (bar->bounds().width() - 280) / 2;
        m_btnSelectedAll->setFrame({left, 5, 130, 35});
        m_btnBuySelectd->setFrame({left + 150, 5, 130, 35});
    }
    // After the resize, the current page and the strip's marker are restored without animation.
    m_bottomScroll->scrollToPage(m_currPage, false);
    if (m_sectionView)
        m_sectionView->setButtonImagePositionWithIndex(m_currPage);
}

void LocalBuyChapterController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
    layoutPages();
}

void LocalBuyChapterController::viewDidUnload() {
    m_finishing.cancel();
    cancelRequests();
}

bool LocalBuyChapterController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    // Rotation is allowed exactly when PagewellAppDelegate::allowsOrientation allows it.
    return PagewellAppDelegate::allowsOrientation(o);
}

void LocalBuyChapterController::didRotateFromInterfaceOrientation(device::Orientation) {
    layoutPages();
}

// A strip tap sets the page, scrolls to it with animation, and may fetch the list.
void LocalBuyChapterController::horizontalScrollButtonClick(ui::Button&, int index) {
    m_currPage = index;
    if (m_bottomScroll)
        m_bottomScroll->scrollToPage(index, true);
    requestBuyChapterList();
}

void LocalBuyChapterController::scrollViewDidScroll(ui::ScrollView& scroll) {
    if (scroll.tag() == 30 && m_sectionView)
        m_sectionView->setButtonImagePositionWithOriginX(scroll.contentOffset().x / 2);
}

// The page is taken as the nearest whole page. Example with w 320: x 100 gives floor(-60/320) + 1
// = 0, and x 200 gives floor(40/320) + 1 = 1. A zero width returns first, so nothing is divided by
// zero.
void LocalBuyChapterController::swipeStopped() {
    const double w = m_bottomScroll->bounds().width();
    if (w <= 0)
        return;
    m_currPage = static_cast<int>(std::floor((m_bottomScroll->contentOffset().x - w / 2) / w)) + 1;
    m_sectionView->setButtonImagePositionWithIndex(m_currPage);
    requestBuyChapterList();
}

void LocalBuyChapterController::scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) {
    // Runs only when no deceleration follows; otherwise scrollViewDidEndDecelerating settles the
    // page.
    if (scroll.tag() == 30 && !willDecelerate)
        swipeStopped();
}

void LocalBuyChapterController::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    if (scroll.tag() == 30)
        swipeStopped();
}

int64_t LocalBuyChapterController::numberOfRows(ui::TableView&, int64_t) {
    auto* list = m_arrVipChapters.asArray();
    // Gives zero rows while the value is not an array.
    return list ? static_cast<int64_t>(list->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> LocalBuyChapterController::cellForRow(ui::TableView& table,
                                                                         const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("vip");
    if (!cell)
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Subtitle, "vip");
    // The list is indexed directly; the row comes from the table, which was given the list's size
    // by numberOfRows.
    const auto& chapter = (*m_arrVipChapters.asArray())[static_cast<size_t>(ip.row)];
    cell->textLabel().setText(chapter["ChapterName"].asString().value_or(""));
    cell->textLabel().setFont(gfx::Font::systemFont(14));
    cell->detailTextLabel().setText(" " + ReplyValue::textOf(chapter["Price"]) + " 点");
    // The checkmark shows whether this chapter's id is in the ticked set.
    cell->accessoryType = m_arrVipChaptersSelected.count(wholeNumber(chapter["ChapterId"])) ? ui::TableViewCellAccessory::Checkmark
                                                                        : ui::TableViewCellAccessory::None;
    return cell;
}

void LocalBuyChapterController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto* list = m_arrVipChapters.asArray();
    // Rows outside the current list are ignored. The tick flips, and only that row is redrawn.
    if (!list || ip.row < 0 || static_cast<size_t>(ip.row) >= list->size())
        return;
    toggleChapter(wholeNumber((*list)[static_cast<size_t>(ip.row)]["ChapterId"]));
    table.reloadRows({ip});
    table.deselectRow(ip, true);
}

} // namespace pw
