// The main screen's site actions behind the login check, and its listening to
// the shelf-wide notifications.
#include "shelf/MainViewController.h"

#include "shelf/BookcaseController.h"
#include "shelf/BooklistController.h"
#include "shelf/ShelfDeleteLists.h"

#include "foundation/db/BookDB.h"
#include "foundation/db/BookTB.h"
#include "foundation/db/SettingTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/util/FileHelper.h"
#include "foundation/util/Utils.h"
#include "foundation/widgets/ProgressHUD.h"
#include "foundation/widgets/RZAlertView.h"
#include "foundation/widgets/StatusBarOverlay.h"
#include "platform/core/Thread.h"
#include "site/BookContentDownloader.h"
#include "site/BookFavorite.h"
#include "site/CheckLoginWithInfo.h"
#include "site/DownManager.h"
#include "site/GetBookCaseBooks.h"
#include "site/IGetBookInfo.h"
#include "site/Report.h"
#include "site/WholeBookShortfall.h"

#include <cctype>

namespace pw {

namespace {

// Returns the extension without its leading dot, lowered byte by byte, so "Book.RZ" gives "rz" and
// a name with no extension gives "". Each byte goes through unsigned char before std::tolower,
// because a negative char value would be undefined behaviour there.
std::string lowerExtension(const std::string& file) {
    std::string ext = std::filesystem::path(file).extension().string();
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    for (auto& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A pack counts as carrying a book id only when it was built from an int64_t. Any other content
// gives 0, including the empty pack that notifySyncBookcase sends.
int64_t packBookId(const LoginCheckPack& pack) {
    if (const auto* id = std::any_cast<int64_t>(&pack))
        return *id;
    return 0;
}

} // namespace

// --- deferred site actions ---------------------------------------------------

void MainViewController::checkIsLoginWithInfo(LoginCheckPack pack) {
    // Callers set m_downType before calling this, and the login answer is dispatched on it. If
    // there is no m_checkLogin, nothing is asked and no action runs.
    spinner();
    if (m_checkLogin)
        m_checkLogin->checkIsLoginWithTarget(shared_from_this(), std::move(pack));
}

// Runs the action that m_downType names, but only after three checks pass. The login must have
// succeeded. The local shelf must be readable. A book already on the shelf must belong to the user
// who is logged in now. Each failure shows a tip and stops the action.
void MainViewController::checkLoginWithInfoResult(bool isLogin, const std::string& userId,
                                                  const LoginCheckPack& userPack) {
    // The edit bar's action waited for this answer: it runs now (and holds
    // the bar again) or not at all.
    if (m_editAction == EditAction::AwaitingLogin)
        m_editAction = EditAction::None;
    // The edit bar has already been released above, so a failed login leaves it free for the next
    // action.
    if (!isLogin) {
        tip("获取登录信息失败", 2);
        return;
    }
    spinner();
    const int64_t bookId = packBookId(userPack);
    m_userId = userId;
    // Asked for every code: a shelf that cannot be read stops the actions
    // without a book too.
    const int exists = BookTB::isBookExistsByRZBookId(bookId);
    // -2 means the shelf could not be read. 1 means the book is on the shelf. Any other value
    // skips the ownership check and goes straight to the action.
    if (exists == -2) {
        tip("读取本地信息失败", 2);
        return;
    }
    // For a book on the shelf, belongs == 0 means another user downloaded it and -2 means a read
    // failure. Any other value lets the action go ahead.
    if (exists == 1) {
        const int belongs = BookTB::isBookBelongWithRZBookId(bookId, core::Value(userId));
        if (belongs == 0) {
            if (m_progressHUD) {
                m_progressHUD->showTipsWithLoadingDetailsHideDelay(
                    "", "书籍下载用户与当前登录用户不一致，请删除后重新下载", 2);
            }
            return;
        }
        if (belongs == -2) {
            tip("读取本地信息失败", 2);
            return;
        }
    }
    // Each site request gets only a weak pointer, so a request still pending does not keep the
    // controller alive. callback() wraps a member function so that a reply arriving after the
    // controller is gone is dropped.
    std::weak_ptr<MainViewController> weak = weakSelf();
    auto callback = [weak](void (MainViewController::*fn)(const core::Value&)) {
        return [weak, fn](const core::Value& v) {
            if (auto self = weak.lock())
                ((*self).*fn)(v);
        };
    };
    // The cases that use bookId rely on the pack having carried it; with an empty pack they work
    // with book id 0.
    switch (m_downType) {
    case MainActionChapterList:
        m_iGetBookInfo->getBookInfoByRZBookId(bookId, weak, callback(&MainViewController::getBookInfoCallback),
                                              m_progressHUD, m_userId, false);
        break;
    case MainActionSyncBookcase:
        // The helper is made once, on the first sync, and kept in the member for later syncs;
        // MainActionDeleteOnSite treats m_bookFavorite the same way.
        if (!m_getBookCaseBooks)
            m_getBookCaseBooks = std::make_shared<GetBookCaseBooks>();
        m_getBookCaseBooks->getBookCaseBookWithTarget(weak, callback(&MainViewController::getBookCaseBooksCallback),
                                                      m_progressHUD);
        break;
    case MainActionDownloadBook:
        tip("已开始后台下载", 2);
        if (auto* dm = downManager())
            dm->beginToDownloadWithRZBookId(bookId, m_userId);
        break;
    case MainActionUpdateSelected:
        updateSelectedBooks();
        break;
    case MainActionFirstChapter: {
        spinner("正在下载章节，请稍候...");
        auto first = BookDB::getFirstChapterInfoByRZBookId(bookId);
        // A book database without chapters has nothing to fetch.
        if (!first || first->size() < 4) {
            tip("打开书籍失败(2)", 2);
            break;
        }
        // Of the first chapter's fields, field 0 is the chapter id. A 1 in field 3 sends the user
        // to the buy screen for that chapter instead of downloading it.
        const int64_t chapterId = (*first)[0].asInt().value_or(0);
        if ((*first)[3].asInt().value_or(0) == 1)
            showBuyChapterControllerWithRZBookId(bookId, chapterId);
        else
            m_bookContentDownloader->downloadBookContentByRZBookId(bookId, chapterId, weak,
                                                                   callback(&MainViewController::downChapterCallback));
        break;
    }
    case MainActionDeleteOnSite:
        if (!m_bookFavorite)
            m_bookFavorite = std::make_shared<BookFavorite>();
        m_bookFavorite->deleteSiteBookFavoriteWithTarget(
            weak, callback(&MainViewController::deleteSiteBookFavoriteCallback), std::to_string(bookId));
        break;
    case MainActionDeleteSelectedEverywhere:
        // The favourite helper is made here so that it exists before the combined local and site
        // delete runs.
        if (!m_bookFavorite)
            m_bookFavorite = std::make_shared<BookFavorite>();
        delSelectedRZBooksOnLocalAndServer();
        break;
    default:
        break;
    }
}

// When the site cannot be reached, the edit bar is freed just as in the result path, and the tip
// is hidden without running any action.
void MainViewController::checkLoginWithInfoSiteUnreachable(const LoginCheckPack&) {
    if (m_editAction == EditAction::AwaitingLogin)
        m_editAction = EditAction::None;
    hideTip();
}

void MainViewController::getBookInfoCallback(const BookInfoResult& result) {
    spinner();
    // In the result array, field 0 is a status code. Only IGetBookInfo::Saved leads on to the
    // chapter list, which is pushed 0.6 s later. The result is captured by value for that later
    // call.
    if (result.isArray() && result[0].asInt().value_or(0) == IGetBookInfo::Saved) {
        after(0.6, [result](MainViewController& self) { self.showChapterList(result); });
        return;
    }
    tip("未能获取本书目录", 2);
}

void MainViewController::showChapterList(const BookInfoResult& result) {
    hideTip();
    // An empty maker means no chapter screen can be built. The tip is already hidden by then, so
    // nothing further shows.
    auto& maker = ShelfScreens::chapterList();
    if (!maker)
        return;
    std::weak_ptr<MainViewController> weak = weakSelf();
    pushScreen(maker(result[1].asInt().value_or(0), result[2].asString().value_or(""),
                     [weak](const core::Value& chapter, int64_t rzBookId) {
                         if (auto self = weak.lock())
                             self->rzChapterDidSelected(chapter, rzBookId);
                     }));
}

void MainViewController::getBookCaseBooksCallback(const core::Value& data) {
    // Categories and books are reloaded only when saving the bookcase reports success. The
    // completion tip is shown in either case.
    if (m_getBookCaseBooks && m_getBookCaseBooks->saveBookcaseWithUserId(m_userId, data, m_progressHUD))
        notifyReloadAllCategoriesAndBooks();
    if (m_progressHUD)
        m_progressHUD->showTipsWithoutHideFirstHideDelay("保存书架信息完成", 2);
    // Style 1 is the grid layout. There the shelf scrolls to the first category that holds books.
    if (m_booksLayoutStyle == 1 && m_bookcaseController)
        m_bookcaseController->scrollToFirstCategoryHasBooks();
}

void MainViewController::deleteSiteBookFavoriteCallback(const core::Value& reply) {
    // A null reply means the request failed and a fixed failure text is shown. Otherwise the
    // server's "Message" field is shown, or "" when that field is missing.
    const std::string text = reply.isNull() ? "网站书架书籍删除失败" : reply["Message"].asString().value_or("");
    if (m_progressHUD)
        m_progressHUD->showTipsWithoutHideFirstHideDelay(text, 2);
}

// --- notifications -------------------------------------------------------------

void MainViewController::addNotificationObservers() {
    // Each registration is kept in m_observers. Every handler holds only a weak pointer, so a
    // notification that arrives after the controller is gone does nothing. on() passes the
    // notification's payload to the handler, while onPlain() drops it. The [&] captures are used
    // only while this method runs.
    auto& nc = core::NotificationCenter::defaultCenter();
    std::weak_ptr<MainViewController> weak = weakSelf();
    auto on = [&](const char* name, void (MainViewController::*fn)(const core::Value&)) {
        m_observers.push_back(nc.addObserver(name, [weak, fn](const core::Notification& n) {
            if (auto self = weak.lock())
                ((*self).*fn)(n.payload);
        }));
    };
    auto onPlain = [&](const char* name, void (MainViewController::*fn)()) {
        m_observers.push_back(nc.addObserver(name, [weak, fn](const core::Notification&) {
            if (auto self = weak.lock())
                ((*self).*fn)();
        }));
    };
    on("NSNotificationCenter_BooklistDeleteBook", &MainViewController::notifyDeleteBook);
    on("NSNotificationCenter_BooklistMoveBook", &MainViewController::notifyMoveBook);
    onPlain("NSNotificationCenter_CategoryUpdate", &MainViewController::notifyReloadAllCategories);
    onPlain("NSNotificationCenter_BookReload", &MainViewController::notifyReloadAllBooks);
    onPlain("NSNotificationCenter_CategoryAndBookReload", &MainViewController::notifyReloadAllCategoriesAndBooks);
    on("NSNotificationCenter_DownAllBook", &MainViewController::notifyDownloadWholeBook);
    on("NSNotificationCenter_DownAllBook_Silent", &MainViewController::notifyDownloadWholeBookSilent);
    on("NSNotificationCenter_NewVersionAvailable", &MainViewController::notifyNewVersionAvailable);
    onPlain("NSNotificationCenter_Report_R1", &MainViewController::reportR1);
    onPlain("NSNotificationCenter_SyncBookcase", &MainViewController::notifySyncBookcase);
    on("NSNotificationCenter_BarMessage", &MainViewController::postMessageToBar);
    on("NSNotificationCenter_UpdateBooks", &MainViewController::notifyUpdateRZBooks);
    on("NSNotificationCenter_UpdateBooksNewImage", &MainViewController::notifyUpdateRZBooksImage);
    on("NSNotificationCenter_NewMessageNofity", &MainViewController::notifyNewMessage);
}

void MainViewController::notifyReloadAllCategories() {
    // The categories are read again before switchBooksLayoutStyle rebuilds the shown layout from
    // them.
    getAllCategories();
    switchBooksLayoutStyle();
}

void MainViewController::notifyReloadAllBooks() {
    getAllBooks();
    // Style 1 feeds the grid and style 2 feeds the list. With any other style, only m_allBooks is
    // refreshed.
    if (m_booksLayoutStyle == 1 && m_bookcaseController) {
        m_bookcaseController->setAllBooks(m_allBooks);
        m_bookcaseController->archiveCategoryBooksAndRefreshTable();
    } else if (m_booksLayoutStyle == 2 && m_booklistController) {
        m_booklistController->setAllBooks(m_allBooks);
        m_booklistController->archiveCategoryBooksAndRefreshTable();
    }
}

void MainViewController::notifyReloadAllCategoriesAndBooks() {
    // The books are read before the categories, and only then is the layout rebuilt.
    getAllBooks();
    getAllCategories();
    switchBooksLayoutStyle();
}

void MainViewController::notifyDeleteBook(const core::Value& info) {
    const std::string file = info["file"].asString().value_or("");
    // Only .rz site books are checked against running downloads; every other file goes straight to
    // the prompt. For example, "x.RZ" whose rzid is downloading gets the tip and no prompt.
    if (lowerExtension(file) == "rz" && isDownloading(info["rzid"].asInt().value_or(0))) {
        tip("书籍正在下载中，请稍后再试", 2);
        return;
    }
    showDeletePrompt(kAlertDeleteOne, "确认删除本书？", info);
}

void MainViewController::showDeletePrompt(int tag, const std::string& message, core::Value userInfo) {
    // Shelf type 1 offers two ways to delete: local only, or also from the site shelf. Every other
    // type offers a single confirm button.
    if (bookcaseType == 1)
        showAlert(tag, "提示", message, "取消", {"只在本地书架中删除", "同时从网站书架删除"}, std::move(userInfo));
    else
        showAlert(tag, "提示", message, "取消", {"确认"}, std::move(userInfo));
}

void MainViewController::doDeleteBook(const core::Value& info) {
    const int64_t bid = info["bid"].asInt().value_or(0);
    const int64_t rzid = info["rzid"].asInt().value_or(0);
    const std::string file = info["file"].asString().value_or("");
    // A nonzero format from localBookFormat marks the user's own book: its record is removed, then
    // its file, with the stored path as a fallback. An .rz book is removed only if its database
    // file deletes. Only then are its record, cover and shortfall data cleared as well. Any other
    // file deletes nothing, but the shelf is still read again below.
    if (const int format = ShelfDeleteLists::localBookFormat(file)) {
        BookTB::deleteBookWithBookId(bid);
        FileHelper::deleteLocalBookByFilePath(getFilePathByBookFormat(file, format).value_or(file), format);
    } else if (lowerExtension(file) == "rz") {
        if (BookDB::deleteBookDBFileByRZBookId(rzid)) {
            BookTB::deleteBookWithBookId(bid);
            FileHelper::deleteBookCoverFileByRZBookId(rzid);
            WholeBookShortfall::clear(rzid);
        }
    }
    getAllBooks();
    // The list layout removes a single row. Every other case refreshes the whole grid.
    if (m_booksLayoutStyle == 2 && m_booklistController) {
        m_booklistController->setAllBooks(m_allBooks);
        m_booklistController->deleteOneBook();
    } else if (m_bookcaseController) {
        // The grid shows the shelf without the deleted book at once too.
        m_bookcaseController->setAllBooks(m_allBooks);
        m_bookcaseController->archiveCategoryBooksAndRefreshTable();
    }
}

void MainViewController::notifyMoveBook(const core::Value& info) {
    // Books are moved only on shelf type 2; this notification is ignored on any other type.
    if (bookcaseType != 2)
        return;
    // The row's tap just before may have toggled the book out of a selection
    // that held it; the move is of exactly this book.
    m_dictBookChoose.selectOnly(BookSelectionInfo::fromValue(info));
    showCategoryMenuForMove(true, true);
}

void MainViewController::notifyDownloadWholeBook(const core::Value& note) {
    // This path reports a download already running to the user and then goes through the login
    // check. The silent variant below skips both.
    const int64_t rzbid = note["rzbid"].asInt().value_or(0);
    if (isDownloading(rzbid)) {
        tip("书籍正在下载中，请稍后再试", 2);
        return;
    }
    m_downType = MainActionDownloadBook;
    checkIsLoginWithInfo(rzbid);
}

void MainViewController::notifyDownloadWholeBookSilent(const core::Value& note) {
    // Here nothing is told to the user. The download starts with the m_userId kept from the last
    // successful login check.
    const int64_t rzbid = note["rzbid"].asInt().value_or(0);
    if (isDownloading(rzbid))
        return;
    if (auto* dm = downManager())
        dm->beginToDownloadWithRZBookId(rzbid, m_userId);
}

void MainViewController::notifyNewVersionAvailable(const VersionNote& note) {
    // The note's "url" value is passed as the alert's user info.
    showAlert(kAlertNewVersion, "发现新版本 " + note["versionName"].asString().value_or(""),
              note["description"].asString().value_or(""), "再说吧", {"去看看"}, note["url"]);
}

void MainViewController::reportR1() {
    // The reporter is made on the first report and reused afterwards.
    if (!m_report)
        m_report = Report::create();
    m_report->reportR1();
}

void MainViewController::notifySyncBookcase() {
    m_downType = MainActionSyncBookcase;
    // The empty pack resolves to book id 0. The shelf read for id 0 still runs, and a -2 there
    // stops the sync.
    checkIsLoginWithInfo({});
}

void MainViewController::postMessageToBar(const core::Value& note) {
    const std::string text = note["msg"].asString().value_or("");
    // While a book is open, only the text goes on to the reading page, as a map with the single
    // key "msg".
    if (m_isReadingBook) {
        // The status line shows every value it is given: only the text goes.
        core::Value message = core::Value::map();
        message.set("msg", text);
        core::NotificationCenter::defaultCenter().post("NSNotificationCenter_ReadPageStatusMessage",
                                                       std::move(message));
        return;
    }
    // A failure is not dressed as a success: it comes up with the cross, and
    // stays long enough to be read.
    if (note["failed"].asBool().value_or(false))
        StatusBarOverlay::sharedInstance().postErrorMessage(text, kBarFailureSeconds, true);
    else
        StatusBarOverlay::sharedInstance().postFinishMessage(text, kBarMessageSeconds, true);
}

void MainViewController::notifyUpdateRZBooks(const core::Value& record) {
    // The record maps an rzid, written as text, to a message. Each entry is posted to the reading
    // page's status line or to the overlay for 3 s.
    const auto* entries = record.asMap();
    if (entries && !entries->empty()) {
        if (m_isReadingBook) {
            core::NotificationCenter::defaultCenter().post("NSNotificationCenter_ReadPageStatusMessage", record);
        } else {
            for (const auto& [key, text] : *entries)
                StatusBarOverlay::sharedInstance().postFinishMessage(text.asString().value_or(""), 3.0, true);
        }
    }
    // The notify view is fed only when all of these hold: the main view is showing, the shelf type
    // is not 2, the setting is "on" (an unset setting counts as "on") and the view exists. Keys
    // are parsed with atoll, so a key that is not numeric gives id 0.
    const std::string setting = SettingTB::readSettingWithKey("k_MainViewNotifyView").value_or("on");
    if (!m_isInMainView || bookcaseType == 2 || setting != "on" || !m_notifyView)
        return;
    if (entries)
        for (const auto& [key, text] : *entries)
            m_notifyView->addBookUpdateMessageWithRZBookId(std::atoll(key.c_str()), text.asString().value_or(""));
    m_notifyView->genMenuAndShow();
    m_notifyView->showMessage();
}

void MainViewController::notifyNewMessage(const NewMessageNofity& record) {
    const auto* entries = record.asMap();
    // Unlike book updates, these messages skip the main-view, shelf-type and setting checks.
    if (!entries || !m_notifyView)
        return;
    for (const auto& [key, text] : *entries)
        m_notifyView->addMessageWithNotifyId(std::atoll(key.c_str()), text.asString().value_or(""));
    m_notifyView->genMenuAndShow();
    m_notifyView->showMessage();
}

void MainViewController::notifyUpdateRZBooksImage(const core::Value& badges) {
    if (!badges.asMap())
        return;
    // The worker matches on copies; what it finds is written into the shown
    // records here, on the main thread, so no worker writes records that the
    // shelf views are reading or that a reload is replacing.
    std::vector<BookRecord> books;
    {
        // The books are copied under m_locker. The worker then matches against that copy, and only
        // applyNewChapterIds writes to the shown records.
        std::lock_guard lock(m_locker);
        books = *m_allBooks;
    }
    std::weak_ptr<MainViewController> weak = weakSelf();
    core::Thread::detach(
        [weak, books = std::move(books), badges] {
            auto found = updateNewImage(books, badges);
            core::RunLoop::runOnMain(
                [weak, found = std::move(found)] {
                    if (auto self = weak.lock())
                        self->applyNewChapterIds(found);
                },
                false);
        },
        "new-chapters");
}

// Each badge key is an rzid. It is matched to the first book with that rzId, and the pair (bid,
// chapter id) is kept. For example, {"1203": 88} with book bid 5 and rzId 1203 gives (5, 88). A
// value that is not an integer, or an rzid with no matching book, adds nothing.
std::vector<std::pair<int64_t, int64_t>> MainViewController::updateNewImage(const std::vector<BookRecord>& books,
                                                                            const core::Value& badges) {
    std::vector<std::pair<int64_t, int64_t>> found;
    const auto* entries = badges.asMap();
    if (!entries)
        return found;
    for (const auto& [key, value] : *entries) {
        const int64_t rzid = std::atoll(key.c_str());
        for (const auto& b : books) {
            if (b.rzId == rzid) {
                if (auto id = value.asInt())
                    found.emplace_back(b.bid, *id);
                break;
            }
        }
    }
    return found;
}

void MainViewController::applyNewChapterIds(const std::vector<std::pair<int64_t, int64_t>>& found) {
    // The write happens under m_locker. A bid that a reload has removed in the meantime finds no
    // record and is skipped.
    std::lock_guard lock(m_locker);
    for (const auto& [bid, chapterId] : found) {
        for (auto& b : *m_allBooks) {
            if (b.bid == bid) {
                b.lstChapterId = chapterId;
                break;
            }
        }
    }
}

} // namespace pw
