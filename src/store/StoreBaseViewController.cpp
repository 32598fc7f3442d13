/*
 * Base screen for the store's pages. viewDidLoad wires the picture-mode button, the login checker,
 * the fetchers and two notification observers: cover downloads and mode switches. Mode switches go
 * out as a notification, so every screen that registered picks up the same mode and stores it. A
 * login check leads, by m_downType, to a chapter list, a background download or a bookcase sync.
 * From the chapter list, a chosen chapter is opened from disk, bought on its own screen, or
 * downloaded first and then opened in the reader. Requests started here are tracked weakly so that
 * they can be counted and cancelled.
 */
#include "store/StoreBaseViewController.h"

#include "account/LocalBuyChapterController.h"
#include "foundation/db/BookDB.h"
#include "foundation/db/BookTB.h"
#include "foundation/db/SettingTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/hosts/SiteHosts.h"
#include "foundation/util/FileHelper.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "site/AnswerBounds.h"
#include "site/BookContentDownloader.h"
#include "site/CheckLoginWithInfo.h"
#include "site/DownManager.h"
#include "site/GetBookCaseBooks.h"
#include "site/IGetBookInfo.h"
#include "site/Ostra.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"
#include "store/StoreBookCoverDownloader.h"
#include "store/StoreEnvironment.h"
#include "store/StoreSiteWatch.h"

#include <charconv>

namespace pw {
namespace {

// The whole text must be an integer: "12a" and "" give nullopt, and "-5" parses as -5.
std::optional<int64_t> parseId(std::string_view s) {
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return n;
}

// Empty pieces are kept: "a,,b" gives three parts, and an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

bool StoreBaseViewController::readNoImageMode() {
    auto stored = SettingTB::readSettingWithKey("showPic");
    // A missing setting means pictures are shown. The stored value is "1" in no-picture mode and
    // "0" otherwise.
    return stored && *stored != "0";
}

StoreBaseViewController::~StoreBaseViewController() {
    cancelAll();
}

void StoreBaseViewController::cancelAll() {
    // Observers are dropped first, so no notification reaches the screen while its requests are
    // being cancelled.
    m_tokens.clear();
    for (auto& weak : m_requests)
        if (auto r = weak.lock())
            r->clearDelegatesAndCancel();
    m_requests.clear();
    // m_request is held strongly and is cancelled even after the weak list has been cleared.
    if (m_request)
        m_request->clearDelegatesAndCancel();
}

void StoreBaseViewController::viewDidLoad() {
    view()->setBackgroundColor(tableBackground());
    m_isNoImageMode = readNoImageMode();
    // Every callback captures only a weak reference, so the bar button and the observers do not
    // keep the screen alive.
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    navigationItem().rightBarButtonItem = ui::BarButtonItem::withTitle(
        modeButtonTitle(m_isNoImageMode),
        [weak] {
            if (auto s = weak.lock())
                s->innerSwitchImageMode();
        },
        ui::BarButtonItemStyle::Plain);
    // The indicator is made only once, even if viewDidLoad runs again after an unload.
    if (!m_myIndicator) {
        m_myIndicator = MyActivityIndicatorView::init();
        view()->addSubview(m_myIndicator);
    }
    m_appDelegate = PagewellAppDelegate::shared();
    m_checkLogin = CheckLoginWithInfo::create();
    // The checker reports back to this screen through the CheckLoginWithInfoDelegate overrides
    // further below.
    m_checkLogin->setResultDelegate(std::static_pointer_cast<CheckLoginWithInfoDelegate>(self()));
    m_iGetBookInfo = IGetBookInfo::create();
    m_bookContentDownloader = BookContentDownloader::create();
    m_getBookCaseBooks = std::make_shared<GetBookCaseBooks>();
    auto& center = core::NotificationCenter::defaultCenter();
    m_tokens.push_back(center.addObserver(StoreBookCoverDownloader::kNotification, [weak](const core::Notification& n) {
        if (auto s = weak.lock())
            s->storeBookCoverDown(n.payload);
    }));
    m_tokens.push_back(center.addObserver(kSwitchImageMode, [weak](const core::Notification& n) {
        if (auto s = weak.lock())
            s->notifySwitchImageMode(n.payload);
    }));
    m_dictDownMark.clear();
}

void StoreBaseViewController::viewDidUnload() {
    m_tokens.clear();
}

void StoreBaseViewController::viewWillAppear(bool) {
    if (m_myIndicator)
        m_myIndicator->setCenter(view()->bounds().center());
}

void StoreBaseViewController::viewDidDisappear(bool) {
    if (m_myIndicator)
        m_myIndicator->stopAnimating();
    if (m_pProgressHUD)
        m_pProgressHUD->hide(false);
}

bool StoreBaseViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    // The tab bar asks every tab before it turns, also tabs never shown and
    // so never loaded: the answer comes from the running application itself,
    // not from what this screen's own set-up kept.
    return PagewellAppDelegate::allowsOrientation(o);
}

// ---- helpers

std::string StoreBaseViewController::storeUrl(const std::string& pathAndQuery) {
    return SiteAnswer::url(SiteHosts::Service::Store, pathAndQuery);
}

size_t StoreBaseViewController::requestsInFlight() const {
    // Only requests that are still alive and not finished are counted.
    size_t n = 0;
    for (const auto& weak : m_requests)
        if (auto r = weak.lock(); r && !r->isFinished())
            ++n;
    return n;
}

std::shared_ptr<RZHTTPRequest> StoreBaseViewController::startStoreRequest(const std::string& url, int tag,
                                                                          double timeOut, bool pageView) {
    // A page view records a referrer entry before the request starts, using this screen's class
    // name and title.
    if (pageView)
        Ostra::createOstraReferrer(className(), title(), className(), url, className(), className());
    auto request = RZHTTPRequest::requestWithURL(url);
    request->setShouldContinueWhenAppEntersBackground(true);
    request->setShowAccurateProgress(false);
    request->setTimeOutSeconds(timeOut);
    request->setMaxResponseBytes(AnswerBounds::kPage);
    request->setTag(tag);
    request->setDelegate(std::static_pointer_cast<RQHTTPRequestDelegate>(self()));
    // Expired and finished requests are pruned on each start, so the list holds only requests that
    // may still be running.
    std::erase_if(m_requests, [](const std::weak_ptr<RZHTTPRequest>& w) {
        auto r = w.lock();
        return !r || r->isFinished();
    });
    m_requests.push_back(request);
    m_request = request;
    // Any answer at all says the site is there for the pages waiting on it.
    request->setCompletionBlock([] { StoreSiteWatch::shared().siteAnswered(); });
    request->startAsynchronous();
    return request;
}

void StoreBaseViewController::waitForSite() {
    StoreSiteWatch::shared().waitForSite(self());
}

namespace {
// The label a table shows behind its rows when its list could not be loaded.
class LoadFailedLabel : public ui::Label {
public:
    explicit LoadFailedLabel(const gfx::Rect& frame) : ui::Label(frame) {}
};
} // namespace

void StoreBaseViewController::showLoadFailed(ui::TableView& table, bool failed) {
    // Only the failure label is removed; a background view of any other kind is left in place.
    if (!failed) {
        if (showsLoadFailed(table))
            table.setBackgroundView(nullptr);
        return;
    }
    // The label is not added a second time when it is already showing.
    if (showsLoadFailed(table))
        return;
    auto label = ui::View::create<LoadFailedLabel>(table.bounds());
    label->setText(kSiteUnreachable);
    label->setFont(gfx::Font::systemFont(14));
    label->setTextColor(gfx::Color::fromWhite(0.2, 1));
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setBackgroundColor(gfx::Color::clear());
    label->setUserInteractionEnabled(false); // pulls and taps stay the table's
    table.setBackgroundView(label);
}

bool StoreBaseViewController::showsLoadFailed(const ui::TableView& table) {
    // The dynamic_cast tells this screen's own failure label apart from any other background view.
    return dynamic_cast<LoadFailedLabel*>(table.backgroundView().get()) != nullptr;
}

void StoreBaseViewController::performAfter(double delay, std::function<void()> fn) {
    // The step holds the screen until it has run: it runs even when the
    // screen was covered or taken off its stack meanwhile (a step that pushes
    // on the screen's own stack then finds none and shows nothing).
    core::RunLoop::current().postAfter(delay, [keep = self(), fn = std::move(fn)] { fn(); });
}

void StoreBaseViewController::tip(const std::string& text) {
    // Without a progress HUD, tips and spinners are silently skipped.
    if (m_pProgressHUD)
        m_pProgressHUD->showTipsWithLoadingHideDelay(text, static_cast<float>(kTipDelay));
}

void StoreBaseViewController::spinner(const std::string& text) {
    if (m_pProgressHUD)
        m_pProgressHUD->showTipsWithLoading(text);
}

void StoreBaseViewController::startIndicator() {
    if (m_myIndicator)
        m_myIndicator->startAnimating();
}

void StoreBaseViewController::stopIndicator() {
    if (m_myIndicator)
        m_myIndicator->stopAnimating();
}

// ---- picture mode and covers

void StoreBaseViewController::innerSwitchImageMode() {
    // The mode is not changed here; the posted notification reaches this screen too through
    // notifySwitchImageMode, which stores the mode.
    core::Value::Map payload;
    payload.append("mode", !m_isNoImageMode);
    core::NotificationCenter::defaultCenter().post(kSwitchImageMode, core::Value(std::move(payload)));
}

void StoreBaseViewController::applyModeButton() {
    if (auto& item = navigationItem().rightBarButtonItem)
        item->title = modeButtonTitle(m_isNoImageMode);
    // The bar made its button from the item when the screen came up: it is made
    // again, so the screen on top shows its new title at once.
    if (auto* nav = navigationController())
        nav->navigationBar().refresh();
}

void StoreBaseViewController::notifySwitchImageMode(const core::Value& payload) {
    const core::Value* mode = payload.get("mode");
    if (!mode)
        return;
    // The mode may arrive as a bool or as an int; any non-zero int counts as no-picture mode. A
    // payload without "mode" is ignored above.
    m_isNoImageMode = mode->asBool().value_or(mode->asInt().value_or(0) != 0);
    SettingTB::saveSettingWithKey("showPic", m_isNoImageMode ? "1" : "0");
    applyModeButton();
    switchImageMode();
}

void StoreBaseViewController::storeBookCoverDown(const core::Value& note) {
    std::optional<ui::IndexPath> indexPath;
    if (const core::Value* ip = note.get("idxPath"))
        indexPath = ui::IndexPath{(*ip)["section"].asInt().value_or(0), (*ip)["row"].asInt().value_or(0)};
    storeBookCoverDown(note["success"].asBool().value_or(false), static_cast<int>(note["tag"].asInt().value_or(0)),
                       static_cast<int>(note["tag2"].asInt().value_or(0)), note["rzbid"].asInt().value_or(0), indexPath,
                       note["cover"].asString().value_or(""));
}

// ---- the login check

void StoreBaseViewController::checkIsLoginWithInfo(std::optional<int64_t> rzBookId) {
    spinner("");
    LoginCheckPack pack;
    // Without a book id the pack stays empty, so the later int64_t lookup fails and the chapter
    // and download branches return early.
    if (rzBookId)
        pack = *rzBookId;
    m_checkLogin->checkIsLoginWithTarget(shared_from_this(), pack);
}

void StoreBaseViewController::backClick() {
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
}

void StoreBaseViewController::checkLoginWithInfoManualClose() {
    backClick();
}

void StoreBaseViewController::checkLoginWithInfoSiteUnreachable(const LoginCheckPack&) {
    if (m_pProgressHUD)
        m_pProgressHUD->hide(true);
}

void StoreBaseViewController::checkLoginWithInfoResult(bool isLogin, const std::string& userId,
                                                       const LoginCheckPack& userPack) {
    // The spinner is refreshed and the subclass hook runs before the result is checked, so the
    // hook sees failures as well.
    spinner("");
    checkLoginCallback(isLogin, userId, userPack);
    if (!isLogin) {
        tip("获取登录信息失败");
        return;
    }
    m_userId = userId;
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    if (m_downType == StoreActionChapterList || m_downType == StoreActionDownloadBook) {
        const int64_t* id = std::any_cast<int64_t>(&userPack);
        if (!id)
            return;
        // An existence value of 1 means the book is stored locally, 0 means it is not, and any
        // other value is a read error.
        const int exists = BookTB::isBookExistsByRZBookId(*id);
        if (exists == 1) {
            const int belongs = BookTB::isBookBelongWithRZBookId(*id, core::Value(m_userId));
            // A local copy made for a different user blocks the action; a belonging value of 1
            // lets it go on, and any other value is a read error.
            if (belongs == 0) {
                if (m_pProgressHUD)
                    m_pProgressHUD->showTipsWithLoadingDetailsHideDelay(
                        "", "书籍下载用户与当前登录用户不一致，请删除后重新下载", static_cast<float>(kTipDelay));
                return;
            }
            if (belongs != 1) {
                tip("读取本地信息失败");
                return;
            }
        } else if (exists != 0) {
            tip("读取本地信息失败");
            return;
        }
        if (m_downType == StoreActionChapterList) {
            m_iGetBookInfo->getBookInfoByRZBookId(
                *id, weak,
                [weak](const BookInfoResult& answer) {
                    if (auto s = weak.lock())
                        s->getBookInfoCallback(answer);
                },
                m_pProgressHUD, m_userId, false);
        } else if (auto* manager = StoreEnvironment::downManager()) {
            manager->beginToDownloadWithRZBookId(*id, m_userId);
            tip("已开始后台下载");
        }
    } else if (m_downType == StoreActionSyncBookcase) {
        m_getBookCaseBooks->getBookCaseBookWithTarget(
            weak,
            [weak](const core::Value& bookcase) {
                if (auto s = weak.lock())
                    s->getBookCaseBooksCallback(bookcase);
            },
            m_pProgressHUD);
    }
}

// ---- chapter list, purchase, download and reading

void StoreBaseViewController::getBookInfoCallback(const BookInfoResult& answer) {
    spinner("");
    const auto* list = answer.asArray();
    // The answer must hold at least three entries and start with the Saved code: index 1 is the
    // book id and index 2 is the text given to the chapter list.
    if (list && list->size() >= 3 && (*list)[0].asInt() == IGetBookInfo::Saved) {
        // The lambda captures this; performAfter keeps the screen alive until it has run.
        performAfter(0.6, [this, answer] { showChapterList(answer); });
        return;
    }
    tip("未能获取本书目录");
}

void StoreBaseViewController::showChapterList(const BookInfoResult& answer) {
    const int64_t rzBookId = answer[1].asInt().value_or(0);
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    auto list = StoreEnvironment::makeChapterList(rzBookId, answer[2].asString().value_or(""),
                                                  [weak](const core::Value& chapter, int64_t bookId) {
                                                      if (auto s = weak.lock())
                                                          s->rzChapterDidSelected(chapter, bookId);
                                                  });
    list->setHidesBottomBarWhenPushed(true);
    list->navigationItem().leftBarButtonItem = ui::BarButtonItem::withTitle("关闭", [weak] {
        if (auto s = weak.lock())
            s->backClick();
    });
    if (auto* nav = navigationController())
        nav->pushViewController(list, true);
}

void StoreBaseViewController::rzChapterDidSelected(const core::Value& chapter, int64_t rzBookId) {
    if (!chapter.asMap()) {
        tip("下载章节失败");
        return;
    }
    spinner("正在下载章节，请稍候...");
    const int64_t down = chapter["down"].asInt().value_or(0);
    const int64_t vip = chapter["vip"].asInt().value_or(0);
    const int64_t cid = chapter["cid"].asInt().value_or(0);
    // A chapter already on disk opens directly. A VIP chapter that is not on disk goes to the
    // purchase screen after a second, and any other chapter is downloaded first.
    if (down == 1) {
        openChapterWithRZBookId(rzBookId, cid, vip == 1);
    } else if (vip == 1) {
        performAfter(1.0, [this, rzBookId, cid] { showBuyChapterController(rzBookId, cid); });
    } else {
        std::weak_ptr<StoreBaseViewController> weak = weakSelf();
        m_bookContentDownloader->downloadBookContentByRZBookId(rzBookId, cid, weak, [weak](const core::Value& r) {
            if (auto s = weak.lock())
                s->downChapterCallback(r);
        });
    }
}

void StoreBaseViewController::showBuyChapterController(int64_t rzBookId, int64_t chapterId) {
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    auto screen = LocalBuyChapterController::create();
    screen->rzBookId = rzBookId;
    screen->chapterId = chapterId;
    screen->navigationItem().leftBarButtonItem = ui::BarButtonItem::withTitle("关闭", [weak] {
        if (auto s = weak.lock())
            s->backClick();
    });
    screen->setCallbackTarget(weak);
    screen->setCallbackSelector([weak](const std::string& result) {
        if (auto s = weak.lock())
            s->buyVipChapterCallback(result);
    });
    screen->setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}

void StoreBaseViewController::buyVipChapterCallback(const std::string& purchaseResult) {
    if (purchaseResult.empty())
        return;
    // "123" means the whole book was bought, so the purchase screen is closed and a background
    // download starts. "123,45" means one VIP chapter was bought, so it is downloaded. Any other
    // shape, or a part that is not a number, is ignored.
    const auto parts = split(purchaseResult, ',');
    if (parts.size() == 1) {
        const auto bookId = parseId(parts[0]);
        if (!bookId)
            return;
        if (auto* nav = navigationController())
            nav->popViewControllerAnimated(true);
        tip("已开始后台下载");
        if (auto* manager = StoreEnvironment::downManager())
            manager->beginToDownloadWithRZBookId(*bookId, m_userId);
    } else if (parts.size() == 2) {
        const auto bookId = parseId(parts[0]);
        const auto chapterId = parseId(parts[1]);
        if (!bookId || !chapterId)
            return;
        spinner("下载中...");
        std::weak_ptr<StoreBaseViewController> weak = weakSelf();
        m_bookContentDownloader->downloadBookVipContentByRZBookId(*bookId, *chapterId, weak,
                                                                  [weak](const core::Value& r) {
                                                                      if (auto s = weak.lock())
                                                                          s->downChapterCallback(r);
                                                                  });
    }
}

void StoreBaseViewController::downChapterCallback(const ChapterDownloadResult& answer) {
    spinner("");
    if (!answer.asMap()) {
        tip("章节下载失败");
        return;
    }
    const int64_t bid = answer["bid"].asInt().value_or(0);
    const int64_t cid = answer["cid"].asInt().value_or(0);
    const core::Value* vipValue = answer.get("vip");
    // vip, like the mode flag, may be a bool or an int.
    const bool vip = vipValue && vipValue->asBool().value_or(vipValue->asInt().value_or(0) != 0);
    // The chapter is opened only once it has been stored under the current user.
    const bool saved = BookContentDownloader::storeChapter(answer, core::Value(m_userId));
    if (!saved) {
        tip("保存章节失败");
        return;
    }
    openChapterWithRZBookId(bid, cid, vip);
}

void StoreBaseViewController::openChapterWithRZBookId(int64_t rzBookId, int64_t chapterId, bool isVip) {
    spinner("正在读取章节");
    std::string title, text;
    const int loaded = FileHelper::loadRZBookTitleAndChapterContent(
        rzBookId, chapterId, isVip, m_userId.empty() ? core::Value() : core::Value(m_userId), title, text);
    if (loaded != ChapterLoadResultLoaded) {
        tip("读取章节失败");
        return;
    }
    performAfter(
        1.0, [this, rzBookId, title, text, chapterId] { showPageViewController(rzBookId, title, text, chapterId); });
}

void StoreBaseViewController::showPageViewController(int64_t rzBookId, const std::string& title,
                                                     const std::string& text, int64_t chapterId) {
    StoreChapterOpening opening;
    opening.bookId = BookTB::getBookIdByRZBookId(rzBookId);
    opening.rzBookId = rzBookId;
    opening.contentTitle = title;
    // The reader gets the title, a blank line, and then the chapter text.
    opening.content = title + "\n\n" + text;
    opening.bookFormat = 1;
    opening.chapterId = chapterId;
    auto reader = StoreEnvironment::makeReader(opening);
    // The app's main navigation is preferred, and this screen's own stack is used only when that
    // is missing.
    ui::NavigationController* nav = StoreEnvironment::mainNavigation();
    if (!nav)
        nav = navigationController();
    if (nav)
        nav->pushViewController(reader, true);
}

void StoreBaseViewController::getBookCaseBooksCallback(const core::Value& bookcase) {
    // The reload notification goes out only when saving succeeds, but the completion tip is shown
    // either way.
    if (m_getBookCaseBooks->saveBookcaseWithUserId(m_userId, bookcase, m_pProgressHUD))
        core::NotificationCenter::defaultCenter().post("NSNotificationCenter_CategoryAndBookReload");
    if (m_pProgressHUD)
        m_pProgressHUD->showTipsWithoutHideFirstHideDelay("保存书架信息完成", static_cast<float>(kTipDelay));
}

} // namespace pw
