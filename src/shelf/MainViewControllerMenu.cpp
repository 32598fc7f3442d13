// The main screen's tabs, alerts, edit mode and menus, and the actions on the
// books selected in edit mode.
#include "shelf/MainViewController.h"

#include "shelf/MainHelpStoreCloudView.h"
#include "shelf/MainHelpStoreTipView.h"
#include "shelf/RZPageControl.h"
#include "shelf/ShelfDeleteLists.h"
#include "shelf/BookcaseController.h"
#include "shelf/BooklistController.h"
#include "shelf/MainBottomMenu.h"

#include "foundation/db/BookDB.h"
#include "site/WholeBookShortfall.h"
#include "foundation/db/BookTB.h"
#include "foundation/util/FileHelper.h"
#include "foundation/util/Utils.h"
#include "foundation/widgets/ProgressHUD.h"
#include "foundation/widgets/RZActionSheet.h"
#include "foundation/widgets/RZAlertView.h"
#include "platform/device/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "site/BookContentDownloader.h"
#include "site/BookFavorite.h"
#include "site/CheckVersion.h"
#include "site/DownManager.h"
#include "site/ProcessLocalRZBook.h"

namespace pw {

// --- alerts --------------------------------------------------------------------

void MainViewController::showAlert(int tag, const std::string& title, const std::string& message,
                                   const std::string& cancel, std::vector<std::string> others, core::Value userInfo,
                                   int64_t rzBookId) {
    // The alert is created with this controller as its delegate. It is kept in m_alert while it is
    // shown. Its tag, userInfo and rzBookId are what clickedButtonAtIndex reads back to choose and
    // carry out the action.
    auto alert = RZAlertView::create(title, message, std::static_pointer_cast<MainViewController>(shared_from_this()),
                                     cancel, std::move(others));
    alert->setTag(tag);
    alert->userInfo = std::move(userInfo);
    alert->rzBookId = rzBookId;
    m_alert = alert;
    alert->show();
}

// Button index 0 does nothing under every tag. Index 1 is the first of the `others` titles and
// index 2 the second. Each tag handles its own indexes, and unknown tags are ignored.
void MainViewController::clickedButtonAtIndex(ui::AlertView& alertView, int64_t index) {
    auto* alert = dynamic_cast<RZAlertView*>(&alertView);
    if (!alert)
        return;
    // The payload is copied out of the alert first, so the cases below work from their own values.
    const core::Value info = alert->userInfo;
    const int64_t rzBookId = alert->rzBookId;
    switch (alert->tag()) {
    case kAlertNewVersion:
        if (index == 1)
            ui::Application::shared().openURL(info.asString().value_or(""));
        break;
    case kAlertFirstChapter:
        if (index == 1) {
            // The action is set in m_downType before the login check is asked, and the book's id
            // goes with the check.
            m_downType = MainActionFirstChapter;
            checkIsLoginWithInfo(rzBookId);
        }
        break;
    case kAlertDeleteSelected:
        // Index 1 deletes the selected books on the device only. Index 2 marks the edit action as
        // awaiting login, as checkUpdateSelectedBooks does, and asks the login check with no book
        // id.
        if (index == 1) {
            delSelectedBooks();
        } else if (index == 2) {
            m_editAction = EditAction::AwaitingLogin;
            m_downType = MainActionDeleteSelectedEverywhere;
            checkIsLoginWithInfo({});
        }
        break;
    case kAlertDeleteOne:
        if (index == 1) {
            doDeleteBook(info);
        } else if (index == 2) {
            // The book is removed from the device before the login check. The site deletion then
            // uses the row's "rzid", which becomes 0 when that field is missing.
            doDeleteBook(info);
            m_downType = MainActionDeleteOnSite;
            checkIsLoginWithInfo(info["rzid"].asInt().value_or(0));
        }
        break;
    case kAlertDownloadManager:
        if (index == 1 || index == 2) {
            // With no download manager, neither call is made. A cancel still reloads the shelf,
            // and the edit toggle below still runs.
            if (auto* dm = downManager()) {
                if (index == 1)
                    dm->cancelAllDownload();
                else
                    dm->continueUnFinishedDownload();
            }
            if (index == 1)
                notifyReloadAllBooks();
            // This alert is raised from the edit bar's fourth button, so the toggle turns edit
            // mode off while the bar is open.
            m_isEditing = !m_isEditing;
            switchEditEnable(m_isEditing);
        }
        break;
    default:
        break;
    }
}

// Index 0 asks for the whole book and index 1 for the chapter list. Any other index returns
// without asking the login check.
void MainViewController::didDismissWithButtonIndex(ui::ActionSheet& sheetView, int64_t index) {
    auto* sheet = dynamic_cast<RZActionSheet*>(&sheetView);
    if (!sheet)
        return;
    if (index == 0)
        m_downType = MainActionDownloadBook;
    else if (index == 1)
        m_downType = MainActionChapterList;
    else
        return;
    checkIsLoginWithInfo(static_cast<int64_t>(sheet->rzBookId));
}

// --- tabs ------------------------------------------------------------------------

void MainViewController::tabBarDidSelectItem(int tag) {
    // Another shelf (or screen) asked for: the book being opened is let go.
    if (tag != m_selectedTab)
        cancelEpubOpening();
    // Tag kTabSiteShelf sets bookcaseType 1 and tag kTabLocalShelf sets 2, and only these two
    // change m_selectedTab. The store and more tabs push a screen and leave the selected shelf as
    // it was.
    switch (tag) {
    case kTabSiteShelf:
        bookcaseType = 1;
        m_selectedTab = tag;
        notifyReloadAllCategoriesAndBooks();
        break;
    case kTabLocalShelf:
        bookcaseType = 2;
        m_selectedTab = tag;
        // Only the local shelf closes the notify view.
        if (m_notifyView)
            m_notifyView->close();
        notifyReloadAllCategoriesAndBooks();
        break;
    case kTabStore:
        closeStoreHelpMenu();
        // When no store screen maker is set, a bare screen titled "书城" is pushed instead.
        pushScreen(ShelfScreens::store() ? ShelfScreens::store()() : ShelfScreens::bareScreen("书城"));
        break;
    case kTabMore:
        pushScreen(ShelfScreens::settings() ? ShelfScreens::settings()() : ShelfScreens::moreScreen());
        break;
    // An unknown tag returns before the common reset below, so edit mode and the menus are left
    // untouched.
    default:
        return;
    }
    // Each handled tab leaves edit mode with an empty selection and a closed edit bar.
    refreshTabBar();
    m_isEditing = false;
    m_dictBookChoose.clear();
    switchEditEnable(false);
    closeBottomMenu();
}

// The chapter map's "down" and "vip" fields pick the route: a downloaded chapter opens, an
// undownloaded VIP chapter goes to purchase, and any other chapter is fetched. Missing fields
// count as 0. For example, {cid: 12} alone is fetched as a free chapter.
void MainViewController::rzChapterDidSelected(const core::Value& chapter, int64_t rzBookId) {
    if (!chapter.isMap()) {
        tip("下载章节失败", 2);
        return;
    }
    spinner("正在下载章节，请稍候...");
    const int64_t cid = chapter["cid"].asInt().value_or(0);
    const bool vip = chapter["vip"].asInt().value_or(0) == 1;
    if (chapter["down"].asInt().value_or(0) == 1) {
        openRZBookWithRZBookId(rzBookId, cid, vip);
    } else if (vip) {
        showBuyChapterControllerWithRZBookId(rzBookId, cid);
    } else {
        // The download callback holds only a weak reference, so it does nothing once the
        // controller is gone.
        std::weak_ptr<MainViewController> weak = weakSelf();
        m_bookContentDownloader->downloadBookContentByRZBookId(rzBookId, cid, weak, [weak](const core::Value& v) {
            if (auto self = weak.lock())
                self->downChapterCallback(v);
        });
    }
}

void MainViewController::agreed() {
    showStoreHelpMenu();
    doPreWork();
    // The agreement slides away over this screen; the compositor leaves a
    // trail of it where nothing here redraws, so the screen is drawn whole
    // once the slide has ended.
    after(ui::ViewController::kModalDuration + 0.1, [](MainViewController& self) {
        if (self.isViewLoaded())
            self.view()->setNeedsDisplay();
    });
}

void MainViewController::doPreWork() {
    ProcessLocalRZBook::process();
    // The checker is kept in m_checkVersion, so it outlives this call while its check runs.
    m_checkVersion = CheckVersion::create();
    // Only a newer version is told at start; nobody waits for the check.
    m_checkVersion->setShowsNetworkActivity(false);
    m_checkVersion->checkVersion();
}

void MainViewController::importLocalBook() {
    // Without an import screen maker, the tap does nothing.
    if (ShelfScreens::importBooks())
        pushScreen(ShelfScreens::importBooks()());
}

void MainViewController::openWifiTransfer() {
    // The navigation bar is shown before the push. Nothing happens unless both a navigation
    // controller and a Wi-Fi screen maker exist.
    if (auto* nav = navigationController(); nav && ShelfScreens::wifi()) {
        nav->setNavigationBarHidden(false, false);
        nav->pushViewController(ShelfScreens::wifi()(), true);
    }
}

void MainViewController::didShowViewController(ui::NavigationController&, ui::ViewController& vc, bool) {
    // Any reader counts, the one the store pushed on this stack too.
    const auto& isReader = ShelfScreens::isReader();
    // The shelf reloads whenever a reader comes on screen. m_readSinceShown is set here and never
    // cleared here.
    if (isReader && isReader(vc)) {
        notifyReloadAllBooks();
        m_isReadingBook = true;
        m_readSinceShown = true;
    } else {
        m_isReadingBook = false;
    }
}

void MainViewController::notifyViewMessageClickWithRZBookId(int64_t rzBookId, int type) {
    // Only message type 1 opens a book. Other types, and ids with no shelf row, return without
    // doing anything.
    if (type != 1)
        return;
    auto rows = BookTB::getRZBooksInfoByRZBookId(rzBookId);
    if (!rows || rows->empty())
        return;
    const core::Value& first = rows->front();
    const std::string file = first["file"].asString().value_or("");
    // The extension is taken without its dot, so "x/a.umd" gives "umd". When no path is found for
    // that type, the stored file string is used as it is.
    std::string ext = std::filesystem::path(file).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    openBookWithStatus(static_cast<BookStatus>(first["status"].asInt().value_or(BookStatusChapterListStored)),
                       first["bid"].asInt().value_or(0), rzBookId, getFilePathByType(file, ext).value_or(file), ext);
}

void MainViewController::notifyViewMessageClickWithNotifyId(int64_t, int) {
    // The id and type are ignored; every such tap opens the messages screen, or a bare screen
    // titled "消息".
    pushScreen(ShelfScreens::messages() ? ShelfScreens::messages()() : ShelfScreens::bareScreen("消息"));
}

// --- edit mode and layout ------------------------------------------------------

void MainViewController::btnEditClick() {
    // The keyboard is asked to hide before edit mode toggles.
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_HideKeyboard");
    m_isEditing = !m_isEditing;
    switchEditEnable(m_isEditing);
}

// With the bundled picture missing, the button falls back to a flat blue when on and a light grey
// when off.
void MainViewController::editButtonLook(bool on) {
    if (!m_btnEdit)
        return;
    m_btnEdit->setTitle(on ? "完成" : "编辑");
    m_btnEdit->setTitleColor(on ? gfx::Color::white() : gfx::Color::darkGray());
    auto img = ui::BundleImage::named(on ? "btnbk2_blue.png" : "btnbk2.png");
    if (!img.isNull())
        m_btnEdit->setBackgroundImage(img);
    else
        m_btnEdit->setBackgroundColor(on ? gfx::Color::fromRGB255(40, 110, 220)
                                         : gfx::Color::fromRGB255(235, 235, 235));
}

void MainViewController::switchEditEnable(bool on) {
    // Every switch clears the selection, entering edit mode as well as leaving it.
    m_dictBookChoose.clear();
    editButtonLook(on);
    // showBottomMenu returns in list layout, so the edit bar only appears over the bookcase
    // layout.
    if (on)
        showBottomMenu();
    else
        closeBottomMenu();
    // The editing state goes only to the controller of the current layout: style 1 is the bookcase
    // and style 2 is the list.
    if (m_booksLayoutStyle == 1 && m_bookcaseController)
        m_bookcaseController->enterEditingState(on);
    else if (m_booksLayoutStyle == 2 && m_booklistController)
        m_booklistController->enterEditingState(on);
}

void MainViewController::btnSwitchBooksLayoutClick() {
    // Styles alternate between 1 and 2, and any other value becomes 1. Edit mode is left as it is,
    // but the selection is dropped.
    m_booksLayoutStyle = m_booksLayoutStyle == 1 ? 2 : 1;
    layoutButtonLook();
    m_dictBookChoose.clear();
    switchBooksLayoutStyle();
}

void MainViewController::layoutButtonLook() {
    if (!m_btnSwitchBooksLayout)
        return;
    const bool list = m_booksLayoutStyle == 2;
    // The picture tells the layout; without it, the title names the other one.
    if (auto img = ui::BundleImage::named(list ? "btntoplist.png" : "btntopcase.png"); !img.isNull()) {
        m_btnSwitchBooksLayout->setBackgroundImage(img);
        m_btnSwitchBooksLayout->setTitle("");
    } else {
        m_btnSwitchBooksLayout->setTitle(list ? "书架" : "列表");
    }
}

void MainViewController::initialMainViewMenu() {
    const gfx::Rect b = view()->bounds();
    // The edit bar is 49 points tall along the view's bottom edge. For example, bounds of 320×568
    // put it at y 519. Both menus start hidden. The show methods below do nothing until this has
    // created them.
    m_bottomMenu = MainBottomMenu::create(gfx::Rect(0, b.height() - 49, b.width(), 49));
    m_bottomMenu->setHidden(true);
    view()->addSubview(m_bottomMenu);
    m_categoryMenu = MainCategoryMenu::create(b);
    m_categoryMenu->setHidden(true);
    m_categoryMenu->setDelegate(this);
    view()->addSubview(m_categoryMenu);
}

void MainViewController::showBottomMenu() {
    if (m_booksLayoutStyle != 1 || !m_bottomMenu)
        return;
    // The "select all" state is reset by each show, as selectAllBooks relies on.
    m_bottomMenu->genMenuAndShow();
    // Over the shelf, its hint and its page dots, but under the screen's
    // panel: a tip or "正在删除" holds the bar's taps as it holds the rest.
    if (m_progressHUD && m_progressHUD->superview() == view().get())
        view()->insertSubviewBelow(m_bottomMenu, m_progressHUD.get());
    else
        view()->bringSubviewToFront(m_bottomMenu.get());
    // The button targets are attached on the first show only. The flag lives on the menu, so later
    // shows add no second handler.
    if (!m_bottomMenu->hasAddHandler()) {
        m_bottomMenu->setHasAddHandler(true);
        wireButton(*m_bottomMenu->btnFirst(), &MainViewController::selectAllBooks);
        wireButton(*m_bottomMenu->btnSecond(), &MainViewController::checkUpdateSelectedBooks);
        wireButton(*m_bottomMenu->btnThird(), &MainViewController::confirmDelSelectedBooks);
        wireButton(*m_bottomMenu->btnFourth(), &MainViewController::bottomMenuFourthClick);
    }
    // The fourth button opens download management on the site shelf and moves books on the local
    // shelf. The update button is enabled only on the site shelf.
    auto* fourth = m_bottomMenu->btnFourth();
    const bool site = bookcaseType == 1;
    if (auto img =
            ui::BundleImage::named(site ? "v2_main_menu_bottom_btn_downqueue.png" : "v2_main_menu_bottom_btn_move.png");
        !img.isNull())
        fourth->setBackgroundImage(img);
    fourth->setTitle(site ? "下载管理" : "移动");
    m_bottomMenu->btnSecond()->setEnabled(site);
}

void MainViewController::closeBottomMenu() {
    if (m_bottomMenu)
        m_bottomMenu->close();
}

void MainViewController::showCategoryMenu() {
    // The plain category menu is editable only on the local shelf, and it is never in move mode.
    showCategoryMenuForMove(false, bookcaseType == 2);
}

void MainViewController::showCategoryMenuForMove(bool moveMode, bool enableEdit) {
    if (!m_categoryMenu)
        return;
    view()->bringSubviewToFront(m_categoryMenu.get());
    // moveMode makes a pick move the selection, through categoryChooseWithId. enableEdit is passed
    // to the menu as given.
    m_categoryMenu->genMenuAndShow(moveMode, enableEdit);
    if (!m_categoryMenu->hasAddHandler()) {
        m_categoryMenu->setHasAddHandler(true);
        // The close handler is wired once, guarded the same way as the edit bar's buttons.
        wireButton(*m_categoryMenu->btnClose(), &MainViewController::closeCategoryMenu);
    }
}

void MainViewController::closeCategoryMenu() {
    if (m_categoryMenu)
        m_categoryMenu->close();
}

void MainViewController::scrollToCategory(int64_t categoryId, int row) {
    // The scroll goes to the controller of the current layout. With a style other than 1 or 2, or
    // no such controller, nothing scrolls.
    if (m_booksLayoutStyle == 1 && m_bookcaseController)
        m_bookcaseController->scrollToCategory(categoryId, row);
    else if (m_booksLayoutStyle == 2 && m_booklistController)
        m_booklistController->scrollToCategory(categoryId, row);
}

void MainViewController::showStoreHelpMenu() {
    if (!m_tabBar)
        return;
    const unsigned margins = ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin;
    // Both hint views are created lazily, on the first show since the last close. The hasGen
    // checks stop a second show from generating their contents again.
    if (!m_tipView) {
        m_tipView = ui::View::create<MainHelpStoreTipView>(gfx::Rect(0, 0, 30, 30));
        m_tipView->setAutoresizingMask(margins);
        view()->addSubview(m_tipView);
    }
    if (!m_cloudView) {
        m_cloudView = ui::View::create<MainHelpStoreCloudView>(gfx::Rect(0, 0, 120, 80));
        m_cloudView->setAutoresizingMask(margins);
        view()->addSubview(m_cloudView);
    }
    layoutStoreHelpMenu();
    if (!m_tipView->hasGen())
        m_tipView->genMenuAndShow();
    if (!m_cloudView->hasGen())
        m_cloudView->genMenuAndShow();
    // The arrow bounces down over the page dots' row: the dots stay in front
    // of it, so the shelf's last pages are not hidden while the hint shows.
    if (m_pageControl)
        view()->bringSubviewToFront(m_pageControl.get());
}

void MainViewController::layoutStoreHelpMenu() {
    if (!m_tabBar)
        return;
    // Placed from the store tab as it stands now: the margins alone share a
    // turn's change of width among the hint's sides, which took the arrow and
    // the bubble 14 to 40 points away from the tab after a turn.
    const gfx::Rect tab = m_tabBar->frame();
    // For a tab bar at y 519 with midX 160 on a phone, the arrow is placed at (185, 484) and the
    // bubble at (150, 421). A tablet moves the arrow 15 points further right.
    const bool tablet = device::Device::current().idiom() == device::Idiom::Pad;
    if (m_tipView)
        m_tipView->setFrame(gfx::Rect(tab.midX() + (tablet ? 40 : 25), tab.y() - 35, 30, 30));
    if (m_cloudView)
        m_cloudView->setFrame(gfx::Rect(tab.midX() - 10, tab.y() - 98, 120, 80));
}

void MainViewController::closeStoreHelpMenu() {
    // The hint views are removed and released, so the next showStoreHelpMenu builds new ones.
    if (m_tipView) {
        m_tipView->close();
        m_tipView->removeFromSuperview();
        m_tipView.reset();
    }
    if (m_cloudView) {
        m_cloudView->close();
        m_cloudView->removeFromSuperview();
        m_cloudView.reset();
    }
}

// --- edit-mode actions ---------------------------------------------------------

namespace {

// Each SQL text from ShelfDeleteLists becomes one statement with no bound values, and all of them
// run in one transaction.
std::vector<BookTB::Statement> deleteTransaction(const std::vector<int64_t>& ids) {
    std::vector<BookTB::Statement> out;
    for (auto& sql : ShelfDeleteLists::deleteStatements(ids))
        out.push_back({sql, {}});
    return out;
}

} // namespace

void MainViewController::selectAllBooks() {
    // Nothing happens outside edit mode, before the bar exists, or while an edit action is
    // awaiting login or running.
    if (!m_isEditing || !m_bottomMenu || editActionRunning())
        return;
    // The button's own state decides, as its title shows it; every show of the bar resets it.
    const bool all = !m_bottomMenu->hasSelectedAll();
    m_bottomMenu->setHasSelectedAll(all);
    if (all)
        m_dictBookChoose.selectAllBooks(*m_allBooks);
    else
        m_dictBookChoose.clear();
    core::NotificationCenter::defaultCenter().post(all ? "NSNotificationCenter_SelectAllBooksWhenEditing"
                                                       : "NSNotificationCenter_cancelSelectAllBooksWhenEditing");
}

void MainViewController::checkUpdateSelectedBooks() {
    if (!m_isEditing || editActionRunning())
        return;
    // An empty selection only shows a tip, and no login check is asked.
    if (m_dictBookChoose.empty()) {
        tip("请选择书籍", 1);
        return;
    }
    m_editAction = EditAction::AwaitingLogin;
    m_downType = MainActionUpdateSelected;
    checkIsLoginWithInfo({});
}

MainViewController::SelectedBooks MainViewController::takeSelectedBooks() {
    // Whether each is downloading is asked again when the action runs.
    return m_dictBookChoose.take([](int64_t) { return false; });
}

void MainViewController::markDownloading(SelectedBooks& selection) {
    for (auto& s : selection)
        s.downloading = isDownloading(s.rzid);
}

void MainViewController::endEditMode() {
    m_editAction = EditAction::None;
    m_isEditing = false;
    switchEditEnable(false);
}

void MainViewController::updateSelectedBooks() {
    // The selection is taken now, so taps during the two-second wait do not change what is
    // updated. The edit-bar handlers check editActionRunning before acting.
    m_editAction = EditAction::Running;
    tip("已开始后台下载", 2);
    after(2.0, [selection = takeSelectedBooks()](MainViewController& self) { self.doUpdateSelectedBooks(selection); });
}

// Books already downloading are skipped. For example, three selected with one downloading hand two
// ids to the download manager.
void MainViewController::doUpdateSelectedBooks(SelectedBooks selection) {
    markDownloading(selection);
    std::vector<int64_t> ids;
    for (const auto& s : selection)
        if (!s.downloading)
            ids.push_back(s.rzid);
    if (auto* dm = downManager())
        dm->beginToDownloadMultiRZBookIds(ids, m_userId);
    // Edit mode ends even when the download manager is missing.
    endEditMode();
}

void MainViewController::confirmDelSelectedBooks() {
    if (!m_isEditing || editActionRunning())
        return;
    if (m_dictBookChoose.empty()) {
        tip("请选择书籍", 1);
        return;
    }
    // The prompt's button 1 leads to delSelectedBooks and button 2 to the login check for deleting
    // everywhere, as handled in clickedButtonAtIndex.
    showDeletePrompt(kAlertDeleteSelected, "确认删除所选书籍？", {});
}

void MainViewController::delSelectedBooks() {
    m_editAction = EditAction::Running;
    spinner("正在删除");
    // The selection is taken before the one-second wait that lets the "正在删除" spinner show.
    after(1.0, [selection = takeSelectedBooks()](MainViewController& self) { self.doDelSelectedBooks(selection); });
}

void MainViewController::doDelSelectedBooks(SelectedBooks selection) {
    markDownloading(selection);
    // The callback deletes the cover and clears the shortfall only after the book's database file
    // has been deleted. It returns false when that deletion fails.
    const auto ids = ShelfDeleteLists::rowsToDelete(selection, [](const ShelfDeleteLists::Selected& s) {
        if (!BookDB::deleteBookDBFileByRZBookId(s.rzid))
            return false;
        FileHelper::deleteBookCoverFileByRZBookId(s.rzid);
        WholeBookShortfall::clear(s.rzid);
        return true;
    });
    // A local book keeps its file in Documents; only its shelf row goes, with
    // its side files (the TXT index, the UMD or EPUB cover).
    for (const auto& s : selection) {
        if (s.downloading)
            continue;
        if (const int format = ShelfDeleteLists::localBookFormat(s.file))
            FileHelper::deleteLocalBookByFilePath(getFilePathByBookFormat(s.file, format).value_or(s.file), format);
    }
    // The shelf rows are deleted in one transaction, and only when there are ids to delete.
    if (!ids.empty())
        BookTB::deleteBookWithTransaction(true, deleteTransaction(ids));
    // The shelf reloads, the spinner goes and edit mode ends, whatever was deleted.
    notifyReloadAllBooks();
    hideTip();
    endEditMode();
}

void MainViewController::delSelectedRZBooksOnLocalAndServer() {
    m_editAction = EditAction::Running;
    spinner("正在删除");
    after(1.0, [selection = takeSelectedBooks()](MainViewController& self) {
        self.doDelSelectedRZBooksOnLocalAndServer(selection);
    });
}

void MainViewController::doDelSelectedRZBooksOnLocalAndServer(SelectedBooks selection) {
    markDownloading(selection);
    std::vector<int64_t> rowIds, siteIds;
    for (const auto& s : selection) {
        // Books still downloading, and books whose database file could not be deleted, are left
        // out of both lists. rowIds holds shelf ids (bid) and siteIds holds site ids (rzid), in
        // the same order.
        if (s.downloading || !BookDB::deleteBookDBFileByRZBookId(s.rzid))
            continue;
        FileHelper::deleteBookCoverFileByRZBookId(s.rzid);
        WholeBookShortfall::clear(s.rzid);
        rowIds.push_back(s.bid);
        siteIds.push_back(s.rzid);
    }
    if (!rowIds.empty()) {
        BookTB::deleteBookWithTransaction(true, deleteTransaction(rowIds));
        if (m_progressHUD)
            m_progressHUD->showTipsWithoutHideFirst("正在删除网站书架书籍");
        if (!m_bookFavorite)
            m_bookFavorite = std::make_shared<BookFavorite>();
        std::weak_ptr<MainViewController> weak = weakSelf();
        // The reply callback holds only a weak reference, so it does nothing once the controller
        // is gone.
        m_bookFavorite->deleteSiteBookFavoriteWithTarget(
            weak,
            [weak](const core::Value& reply) {
                if (auto self = weak.lock())
                    self->deleteSiteBooksFavoriteCallback(reply);
            },
            ShelfDeleteLists::idList(siteIds));
    } else {
        // Nothing was removed, so no site answer will come to end the spinner.
        hideTip();
    }
    // The shelf reloads and edit mode ends at once, before the site answers.
    notifyReloadAllBooks();
    endEditMode();
}

void MainViewController::deleteSiteBooksFavoriteCallback(const core::Value& reply) {
    // This forwards to the single-book callback, which handles the reply for the batch.
    deleteSiteBookFavoriteCallback(reply);
}

void MainViewController::bottomMenuFourthClick() {
    if (editActionRunning())
        return;
    // On the site shelf, the button opens download management. Its indexes 1 and 2 are handled
    // under kAlertDownloadManager.
    if (bookcaseType == 1) {
        showAlert(kAlertDownloadManager, "下载管理", "", "什么都不做", {"取消所有后台下载", "继续未完的下载"});
        return;
    }
    if (m_dictBookChoose.empty()) {
        tip("请选择书籍", 1);
        return;
    }
    // The category menu opens in move mode with editing allowed. A pick then comes back through
    // categoryChooseWithId.
    showCategoryMenuForMove(true, true);
}

void MainViewController::categoryChooseWithId(int64_t categoryId) {
    // The move runs first. The toggle then leaves edit mode, which clears whatever selection is
    // left.
    moveSelectedBooksToCategory(categoryId);
    m_isEditing = !m_isEditing;
    switchEditEnable(m_isEditing);
}

void MainViewController::moveSelectedBooksToCategory(int64_t categoryId) {
    // Unlike the other edit actions, moving runs at once, without editActionRunning or a delay.
    if (!m_isEditing)
        return;
    if (m_dictBookChoose.empty()) {
        tip("请选择书籍", 1);
        return;
    }
    spinner("正在移动");
    // The selection is taken, which empties it. The site shelf's selection goes through
    // movableBookIds, and moveTarget gives the values written for the chosen category.
    const auto selection = m_dictBookChoose.take([](int64_t) { return false; });
    BookTB::updateBooks(ShelfDeleteLists::movableBookIds(selection), ShelfDeleteLists::moveTarget(categoryId));
    notifyReloadAllBooks();
    hideTip();
}

} // namespace pw
