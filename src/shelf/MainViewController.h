#pragma once
// The first screen and the root of the main navigation controller: it does the
// application's start-up, holds the shelf state (which shelf, which layout,
// the categories and books, the edit-mode selection), opens books, and runs
// the site actions behind a login check.
#include "shelf/BookSelection.h"
#include "shelf/MainTopNotifyView.h"
#include "shelf/MainCategoryMenu.h"
#include "shelf/ShelfHost.h"
#include "shelf/ShelfRecords.h"
#include "shelf/ShelfScreens.h"
#include "shelf/XieYiViewController.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "site/CheckLoginWithInfoDelegate.h"

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pw {

namespace core {
class Operation;
}

class AutoLogin;
class BookContentDownloader;
class BookCoverDownloader;
class BookFavorite;
class CheckLoginWithInfo;
class CheckRZBookUpdate;
class CheckVersion;
class DownManager;
class GetBookCaseBooks;
class IGetBookInfo;
class MainHelpStoreCloudView;
class MainHelpStoreTipView;
class ProgressHUD;
class Report;
class BookcaseController;
class BooklistController;
class MainBottomMenu;
class RZPageControl;
namespace ui {
class Button;
class ScrollView;
} // namespace ui

// MainActionCode: the site action waiting for the login check's answer.
enum MainActionCode : int {
    MainActionChapterList = 1,
    MainActionSyncBookcase = 2,
    MainActionDownloadBook = 3,
    MainActionUpdateSelected = 4,
    MainActionFirstChapter = 5,
    MainActionDeleteOnSite = 9,
    MainActionDeleteSelectedEverywhere = 10,
};

namespace mainview {
// What the main screen answers for the screens and views around it: the
// navigation controller, its alerts and action sheet, the notice bar and the
// agreement screen (the tab bar and the chapter list it pushes answer through
// callbacks). The answers sit with the tabs, alerts and edit mode below.
class Delegates : public ui::NavigationControllerDelegate,
                  public ui::AlertViewDelegate,
                  public ui::ActionSheetDelegate,
                  public MainTopNotifyViewDelegate,
                  public XieYiDelegate {};
} // namespace mainview

class MainViewController : public ui::ViewController,
                           public CheckLoginWithInfoDelegate,
                           public MainCategoryMenuDelegate,
                           public mainview::Delegates {
public:
    static std::shared_ptr<MainViewController> create() { return ViewController::create<MainViewController>(); }
    ~MainViewController() override;

    // Alert tags.
    enum AlertTag : int {
        kAlertNewVersion = 1001,
        kAlertFirstChapter = 1003,
        kAlertDeleteSelected = 1004,
        kAlertDeleteOne = 1005,
        kAlertDownloadManager = 1006
    };
    // Tab tags.
    enum TabTag : int { kTabSiteShelf = 100, kTabLocalShelf = 101, kTabStore = 102, kTabMore = 103 };

    // The folders made at start-up, relative to the home.
    static std::vector<std::filesystem::path> startupFolders();
    // The process-wide start-up runs once; tests that launch again ask for it anew.
    static void resetStartUpForTesting();

    // --- start-up and shelf state ---
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(device::Orientation o) const override;
    void willRotateToInterfaceOrientation(device::Orientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(device::Orientation o, double duration) override;
    void didRotateFromInterfaceOrientation(device::Orientation from) override;

    void getAllCategories();
    void getAllBooks();
    void switchBooksLayoutStyle();
    void showBookcaseLayout();
    void showBooklistLayout();
    void showXieYi();
    void handleBookTap(const core::Value& info);
    void handleBookTapWhenEditing(const core::Value& info);
    void clean();

    // --- deferred site actions ---
    void checkIsLoginWithInfo(LoginCheckPack pack);
    void checkLoginWithInfoResult(bool isLogin, const std::string& userId, const LoginCheckPack& userPack) override;
    // The check's alert says it all: the spinner goes and the action is dropped.
    void checkLoginWithInfoSiteUnreachable(const LoginCheckPack& userPack) override;
    void getBookInfoCallback(const BookInfoResult& result);
    void showChapterList(const BookInfoResult& result);
    void getBookCaseBooksCallback(const core::Value& data);
    void deleteSiteBookFavoriteCallback(const core::Value& reply);

    // --- shelf-wide notifications ---
    void addNotificationObservers();
    void notifyReloadAllCategories();
    void notifyReloadAllBooks();
    void notifyReloadAllCategoriesAndBooks();
    void notifyDeleteBook(const core::Value& info);
    void doDeleteBook(const core::Value& info);
    void notifyMoveBook(const core::Value& info);
    void notifyDownloadWholeBook(const core::Value& note);
    void notifyDownloadWholeBookSilent(const core::Value& note);
    void notifyNewVersionAvailable(const VersionNote& note);
    void reportR1();
    void notifySyncBookcase();
    // A background message: the text under "msg", with the check mark for
    // 3 s, or, when "failed" is set (a download that ended short), with the
    // cross for kBarFailureSeconds. In the reader only the text goes to its
    // status line.
    void postMessageToBar(const core::Value& note);
    static constexpr double kBarMessageSeconds = 3.0;
    // Long enough to read a book's name and the chapters it lacks twice over.
    static constexpr double kBarFailureSeconds = 8.0;
    void notifyUpdateRZBooks(const core::Value& record);
    void notifyNewMessage(const NewMessageNofity& record);
    void notifyUpdateRZBooksImage(const core::Value& badges);
    // Worker side of the badge update: for every key of the badge record, the
    // first book of the list with that site id, as (row id, newest chapter id).
    static std::vector<std::pair<int64_t, int64_t>> updateNewImage(const std::vector<BookRecord>& books,
                                                                   const core::Value& badges);

    // --- tabs, alerts and edit mode ---
    void tabBarDidSelectItem(int tag);
    void clickedButtonAtIndex(ui::AlertView& alert, int64_t index) override;
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int64_t index) override;
    void rzChapterDidSelected(const core::Value& chapter, int64_t rzBookId);
    void agreed() override;
    void doPreWork();
    void importLocalBook();
    void openWifiTransfer();
    void didShowViewController(ui::NavigationController& nav, ui::ViewController& vc, bool animated) override;
    void notifyViewMessageClickWithRZBookId(int64_t rzBookId, int type) override;
    void notifyViewMessageClickWithNotifyId(int64_t notifyId, int type) override;
    void btnEditClick();
    void switchEditEnable(bool on);
    void btnSwitchBooksLayoutClick();
    void initialMainViewMenu();
    void showBottomMenu();
    void closeBottomMenu();
    void showCategoryMenu();
    void closeCategoryMenu();
    void scrollToCategory(int64_t categoryId, int row) override;
    void showStoreHelpMenu();
    // The hint's arrow and bubble placed over the store tab where the tab
    // bar stands now: when it is shown and after every turn.
    void layoutStoreHelpMenu();
    void closeStoreHelpMenu();

    // --- opening a shelf book ---
    void openBookWithStatus(BookStatus status, int64_t bookId, int64_t rzBookId, const std::string& filePath,
                            const std::string& type);
    void openRZBookWithRZBookId(int64_t rzBookId, int64_t chapterId, bool isVip);
    void openLocalBookWithPath(const std::string& path, int64_t bookId, int format);
    void showPageViewController(int64_t rzBookId, const std::string& title, const std::string& text, int64_t chapterId);
    void showUmdBookPageViewController(const std::string& path, int64_t bookId);
    void showTxtBookPageViewController(const std::string& path, int64_t bookId);
    // An EPUB book at its stored chapter and page; a new one (or one whose
    // stored chapter is gone) at the first page that shows something. A book
    // that cannot be opened gives the reading library's word and no reader.
    // The book is opened and its chapter read off the main thread, under a
    // spinner that lets every touch through to the shelf; the reader comes
    // when the read ends, unless the user tapped another book, changed the
    // tab or left the shelf meanwhile, which cancel the read.
    void showEpubBookPageViewController(const std::string& path, int64_t bookId);
    // An EPUB book is being opened.
    bool isOpeningEpub() const { return m_epubOpening != nullptr; }
    // Where the shelf's reads of a book run: the process's queue of reads,
    // unless a test holds them.
    using ReadLauncher = std::function<void(std::shared_ptr<core::Operation>)>;
    void setReadLauncher(ReadLauncher launcher) { m_readLauncher = std::move(launcher); }
    void showBuyChapterControllerWithRZBookId(int64_t rzBookId, int64_t chapterId);
    void showBuyChapterController(int64_t rzBookId, int64_t chapterId);
    void downChapterCallback(const ChapterDownloadResult& result);
    void buyVipChapterCallback(const std::string& result);

    // --- edit-mode actions ---
    // The update and both deletes take the selection when they start (the
    // tip or the spinner comes up) and work on that copy when their delay is
    // over, then end edit mode: a tap meanwhile (完成, a book) changes
    // neither what they do nor leaves edit mode to come back, and the edit
    // bar takes none from the confirmation to the end.
    using SelectedBooks = std::vector<ShelfDeleteLists::Selected>;
    void selectAllBooks();
    void checkUpdateSelectedBooks();
    void updateSelectedBooks();
    void doUpdateSelectedBooks(SelectedBooks selection);
    void confirmDelSelectedBooks();
    void delSelectedBooks();
    void doDelSelectedBooks(SelectedBooks selection);
    void delSelectedRZBooksOnLocalAndServer();
    void doDelSelectedRZBooksOnLocalAndServer(SelectedBooks selection);
    void deleteSiteBooksFavoriteCallback(const core::Value& reply);
    void bottomMenuFourthClick();
    void categoryChooseWithId(int64_t categoryId) override;
    void moveSelectedBooksToCategory(int64_t categoryId);

    // --- state ---
    int downType() const { return m_downType; }
    int booksLayoutStyle() const { return m_booksLayoutStyle; }
    bool isEditing() const { return m_isEditing; }
    bool editActionRunning() const { return m_editAction != EditAction::None; }
    bool isReadingBook() const { return m_isReadingBook; }
    bool isInMainView() const { return m_isInMainView; }
    const std::string& userId() const { return m_userId; }
    const std::vector<CategoryRecord>& allCategories() const { return *m_allCategories; }
    const std::vector<BookRecord>& allBooks() const { return *m_allBooks; }
    const BookSelection& dictBookChoose() const { return m_dictBookChoose; }
    ProgressHUD* progressHUD() const { return m_progressHUD.get(); }
    bool mainDBReady() const { return m_mainDBReady; }
    BookcaseController* bookcaseController() const { return m_bookcaseController.get(); }
    BooklistController* booklistController() const { return m_booklistController.get(); }
    MainBottomMenu* mainBottomMenu() const { return m_bottomMenu.get(); }
    MainCategoryMenu* mainCategoryMenu() const { return m_categoryMenu.get(); }
    MainTopNotifyView* mainTopNotifyView() const { return m_notifyView.get(); }
    MainHelpStoreTipView* mainHelpStoreTipView() const { return m_tipView.get(); }
    MainHelpStoreCloudView* mainHelpStoreCloudView() const { return m_cloudView.get(); }
    RZPageControl* rzPageControl() const { return m_pageControl.get(); }
    ui::Button* btnEdit() const { return m_btnEdit.get(); }
    ui::Button* btnSwitchBooksLayout() const { return m_btnSwitchBooksLayout.get(); }
    ui::Button* btnTitle() const { return m_btnTitle.get(); }
    ui::Button* tabButton(int tag) const;
    int selectedTab() const { return m_selectedTab; }
    // The alert or sheet raised last, while it is shown.
    ui::AlertView* shownAlert() const;
    ui::ActionSheet* shownSheet() const;
    CheckLoginWithInfo* checkLogin() const { return m_checkLogin.get(); }
    CheckRZBookUpdate* checkRZBookUpdate() const { return m_checkRZBookUpdate.get(); }

protected:
    MainViewController() = default;
    friend class ui::ViewController;

private:
    std::weak_ptr<MainViewController> weakSelf();
    // Runs fn on the main loop after delay, unless this screen has gone.
    void after(double delay, std::function<void(MainViewController&)> fn);
    void tip(const std::string& text, float hideAfter);
    void spinner(const std::string& text = {});
    // A spinner that lets every touch through to the shelf under it: its
    // tabs and books answer while a book is read off the main thread.
    void spinnerLettingTouchesThrough(const std::string& text);
    void hideTip();
    // The selection, emptied; markDownloading asks the download manager about
    // each book when the action runs.
    SelectedBooks takeSelectedBooks();
    void markDownloading(SelectedBooks& selection);
    // Edit mode over, however it stands now (the user may have left it).
    void endEditMode();
    // The EPUB book being opened is let go: its read stops and hands nothing back.
    void cancelEpubOpening();
    void wireButton(ui::Button& b, void (MainViewController::*action)());
    void showAlert(int tag, const std::string& title, const std::string& message, const std::string& cancel,
                   std::vector<std::string> others, core::Value userInfo = {}, int64_t rzBookId = 0);
    void showDeletePrompt(int tag, const std::string& message, core::Value userInfo);
    void pushScreen(std::shared_ptr<ui::ViewController> vc);
    void pushReader(const ReaderOpening& opening);
    void buildTopBar();
    void buildTabBar();
    void refreshTabBar();
    void editButtonLook(bool on);
    void layoutButtonLook();
    DownManager* downManager() const;
    bool isDownloading(int64_t rzBookId) const;
    // The category menu: jump (false) or move the selected books (true).
    void showCategoryMenuForMove(bool moveMode, bool enableEdit);
    // Main-thread side of the badge update: the worker's matches written into the shown records.
    void applyNewChapterIds(const std::vector<std::pair<int64_t, int64_t>>& found);

    std::shared_ptr<CheckLoginWithInfo> m_checkLogin{};
    std::shared_ptr<IGetBookInfo> m_iGetBookInfo{};
    std::shared_ptr<BookCoverDownloader> m_bookCoverDownloader{};
    std::shared_ptr<BookContentDownloader> m_bookContentDownloader{};
    std::shared_ptr<GetBookCaseBooks> m_getBookCaseBooks{};
    std::shared_ptr<Report> m_report{};
    std::shared_ptr<CheckVersion> m_checkVersion{};
    std::shared_ptr<AutoLogin> m_autoLogin{};
    std::shared_ptr<BookFavorite> m_bookFavorite{};
    std::shared_ptr<BookcaseController> m_bookcaseController{};
    std::shared_ptr<BooklistController> m_booklistController{};
    int m_downType{0};
    int m_booksLayoutStyle{1};
    bool m_isEditing{false};
    // An edit-bar action on the chosen books (an update, a deletion) runs:
    // from its confirmation, through its login check and its delay, to its
    // end. The bar takes no tap meanwhile: its 全选 would tick the books
    // being deleted, and its 删除 would ask again for a deletion that finds
    // nothing chosen when it runs.
    enum class EditAction { None, AwaitingLogin, Running };
    EditAction m_editAction{EditAction::None};
    std::mutex m_locker{};
    device::Orientation m_lastOrientation{device::Orientation::Portrait};
    std::shared_ptr<ui::Button> m_btnSwitchBooksLayout{}, m_btnEdit{}, m_btnTitle{};
    std::shared_ptr<RZPageControl> m_pageControl{};
    std::shared_ptr<ui::ScrollView> m_scrollView{};
    std::shared_ptr<ui::View> m_topBar{}, m_tabBar{};
    std::vector<std::shared_ptr<ui::Button>> m_tabButtons{};
    int m_selectedTab{kTabSiteShelf};
    std::string m_userId{};
    std::shared_ptr<std::vector<CategoryRecord>> m_allCategories = std::make_shared<std::vector<CategoryRecord>>();
    std::shared_ptr<std::vector<BookRecord>> m_allBooks = std::make_shared<std::vector<BookRecord>>();
    BookSelection m_dictBookChoose{};
    std::shared_ptr<ProgressHUD> m_progressHUD{};
    std::shared_ptr<MainBottomMenu> m_bottomMenu{};
    std::shared_ptr<MainCategoryMenu> m_categoryMenu{};
    std::shared_ptr<MainTopNotifyView> m_notifyView{};
    std::shared_ptr<MainHelpStoreTipView> m_tipView{};
    std::shared_ptr<MainHelpStoreCloudView> m_cloudView{};
    std::shared_ptr<CheckRZBookUpdate> m_checkRZBookUpdate{};
    std::shared_ptr<ui::AlertView> m_alert{};
    std::shared_ptr<ui::ActionSheet> m_sheet{};
    bool m_isReadingBook{false};
    // A reader came up since the shelf was last shown: what it saved while
    // read (the place, its percent, the time) is not in the books reloaded
    // when it came up.
    bool m_readSinceShown{false};
    bool m_isInMainView{false};
    bool m_mainDBReady{false};
    // The EPUB book being opened, and the number its answer must bear.
    std::shared_ptr<core::Operation> m_epubOpening{};
    uint64_t m_epubOpenings{0};
    ReadLauncher m_readLauncher{};
    std::vector<core::ObserverToken> m_observers{};
    std::vector<core::Cancelable> m_pending{};
};

} // namespace pw
