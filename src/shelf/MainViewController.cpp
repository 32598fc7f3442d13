/*
 * Hosts the main shelf screen. loadView builds the top bar, the tab bar, the paging scroll view
 * and the page pill. viewDidLoad then wires the buttons, creates the site clients, registers
 * notification observers and the ShelfHost callbacks, and loads the shown shelf's categories and
 * books. bookcaseType picks the site shelf (1) or the local one, and its lists are handed as
 * shared pointers to whichever of the bookcase or booklist controllers is live. Only one of those
 * two exists at a time. Delayed work goes through after(), whose cancelables clean() stops, and
 * clean() releases everything viewDidLoad built, so the view can be loaded again from scratch.
 */
#include "shelf/MainViewController.h"

#include "shelf/MainHelpStoreCloudView.h"
#include "shelf/MainHelpStoreTipView.h"
#include "shelf/BookcaseController.h"
#include "shelf/BooklistController.h"
#include "shelf/MainBottomMenu.h"
#include "shelf/RZPageControl.h"

#include "account/AutoLogin.h"
#include "foundation/db/BookTB.h"
#include "foundation/db/CategoryTB.h"
#include "foundation/db/MainDB.h"
#include "foundation/db/SettingTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/frame/UIDeviceHardware.h"
#include "foundation/paths/AppPaths.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "site/BookContentDownloader.h"
#include "site/BookCoverDownloader.h"
#include "site/CheckLoginWithInfo.h"
#include "site/CheckRZBookUpdate.h"
#include "site/DownManager.h"
#include "site/IGetBookInfo.h"
#include "site/Ostra.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace pw {

namespace {

// The scroll view fills the height between these two bars.
constexpr double kTopBarHeight = 44;
constexpr double kTabBarHeight = 49;

gfx::Color topBarColour() {
    return gfx::Color::fromRGB255(120, 141, 169);
}

} // namespace

MainViewController::~MainViewController() {
    clean();
}

// Each folder is created under the home directory during viewDidLoad.
std::vector<std::filesystem::path> MainViewController::startupFolders() {
    return AppPaths::startupFolders();
}

void MainViewController::resetStartUpForTesting() {
    // Puts the shared shelf type back to the site shelf, the value that makes getAllCategories and
    // getAllBooks read the site's tables.
    bookcaseType = 1;
}

// Valid only once the controller is owned by a std::shared_ptr, because shared_from_this cannot
// form one before that.
std::weak_ptr<MainViewController> MainViewController::weakSelf() {
    return std::static_pointer_cast<MainViewController>(shared_from_this());
}

void MainViewController::after(double delay, std::function<void(MainViewController&)> fn) {
    std::weak_ptr<MainViewController> weak = weakSelf();
    // The weak capture means a pending call never keeps the controller alive, and one that fires
    // after it is gone does nothing. A delay of 0 still runs on a later run-loop turn, and clean()
    // cancels anything kept in m_pending.
    m_pending.push_back(core::RunLoop::current().postAfter(delay, [weak, fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn(*self);
    }));
    // Keep the list short: drop the calls that ran or were cancelled.
    std::erase_if(m_pending, [](const core::Cancelable& c) { return c.hasRun() || c.isCancelled(); });
}

void MainViewController::tip(const std::string& text, float hideAfter) {
    // These HUD helpers do nothing before viewDidLoad creates the HUD or after clean() releases
    // it.
    if (m_progressHUD)
        m_progressHUD->showTipsWithoutLoadingHideDelay(text, hideAfter);
}

void MainViewController::spinner(const std::string& text) {
    if (m_progressHUD)
        m_progressHUD->showTipsWithLoading(text);
}

void MainViewController::spinnerLettingTouchesThrough(const std::string& text) {
    if (m_progressHUD)
        m_progressHUD->showTipsWithLoadingLettingTouchesThrough(text);
}

void MainViewController::hideTip() {
    if (m_progressHUD)
        m_progressHUD->hide(true);
}

void MainViewController::wireButton(ui::Button& b, void (MainViewController::*action)()) {
    // Button targets hold the controller weakly, so a tap after the controller is gone does
    // nothing.
    std::weak_ptr<MainViewController> weak = weakSelf();
    b.addTarget(
        [weak, action](ui::Control&) {
            if (auto self = weak.lock())
                ((*self).*action)();
        },
        ui::ControlEventTouchUpInside);
}

DownManager* MainViewController::downManager() const {
    auto* app = PagewellAppDelegate::shared();
    // Null when there is no app delegate, in which case isDownloading reports false for every
    // book.
    return app ? app->downManager() : nullptr;
}

bool MainViewController::isDownloading(int64_t rzBookId) const {
    auto* dm = downManager();
    return dm && dm->isBookDownloadingNow(rzBookId);
}

void MainViewController::pushScreen(std::shared_ptr<ui::ViewController> vc) {
    // Without a navigation controller or a screen, nothing is pushed.
    if (auto* nav = navigationController(); nav && vc)
        nav->pushViewController(std::move(vc), true);
}

// --- the view --------------------------------------------------------------

void MainViewController::loadView() {
    auto v = ui::View::create(ui::Application::shared().applicationFrame());
    v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // A wooden ground: the guide texts of an empty shelf are white.
    v->setBackgroundColor(gfx::Color::fromRGB255(168, 124, 84));
    setView(v);
    buildTopBar();
    buildTabBar();
    const gfx::Rect b = v->bounds();
    // The height is the view height minus 44 and 49, so a 480-point view gets a 387-point pager
    // starting at y 44.
    m_scrollView = ui::View::create<ui::ScrollView>(
        gfx::Rect(0, kTopBarHeight, b.width(), b.height() - kTopBarHeight - kTabBarHeight));
    m_scrollView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Inserted at index 0, so the bars and the page pill added later lie above the pager.
    v->insertSubview(m_scrollView, 0);
    // The pill is 16 points high and sits directly on top of the tab bar.
    m_pageControl = RZPageControl::create(gfx::Rect(0, b.height() - kTabBarHeight - 16, b.width(), 16));
    // The grid sizes the pill to its pages (16 points each) and centres it
    // after every turn; a turn must not stretch it with the screen.
    m_pageControl->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin);
    v->addSubview(m_pageControl);
}

void MainViewController::buildTopBar() {
    // Reads the bounds of the view set in loadView, so it must run after setView.
    const double w = view()->bounds().width();
    m_topBar = ui::View::create(gfx::Rect(0, 0, w, kTopBarHeight));
    m_topBar->setAutoresizingMask(ui::FlexibleWidth);
    view()->addSubview(m_topBar);
    m_btnSwitchBooksLayout = ui::Button::create(ui::ButtonType::Custom);
    m_btnSwitchBooksLayout->setFrame(gfx::Rect(6, 7, 60, 30));
    m_btnSwitchBooksLayout->setTitleColor(gfx::Color::white());
    // Run only after the button exists, since it styles m_btnSwitchBooksLayout. viewDidLoad runs
    // it again once m_booksLayoutStyle is set.
    layoutButtonLook();
    m_topBar->addSubview(m_btnSwitchBooksLayout);
    m_btnTitle = ui::Button::create(ui::ButtonType::Custom);
    // 160 points on a phone; a wider bar gives a long category name the room
    // between the side buttons (up to twice that) rather than cutting it,
    // while a short name keeps the menu's arrow close beside it.
    const double titleWidth = std::clamp(w - 2 * 80, 160.0, 320.0);
    // The width is the bar width minus 160, clamped to 160 through 320. At w 320 the title is 160
    // wide at x 80. At w 768, 608 clamps to 320 and the title sits at x 224.
    m_btnTitle->setFrame(gfx::Rect(std::round(w / 2 - titleWidth / 2), 5, titleWidth, 34));
    m_btnTitle->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    m_btnTitle->setTitleColor(gfx::Color::white());
    m_btnTitle->titleLabel().setFont(gfx::Font::boldSystemFont(18));
    m_topBar->addSubview(m_btnTitle);
    m_btnEdit = ui::Button::create(ui::ButtonType::Custom);
    // Mirrors the layout button, 6 points in from the right edge, and keeps that margin on resize.
    m_btnEdit->setFrame(gfx::Rect(w - 66, 7, 60, 30));
    m_btnEdit->setAutoresizingMask(ui::FlexibleLeftMargin);
    m_btnEdit->layer()->setCornerRadius(5);
    m_topBar->addSubview(m_btnEdit);
}

void MainViewController::buildTabBar() {
    const gfx::Rect b = view()->bounds();
    m_tabBar = ui::View::create(gfx::Rect(0, b.height() - kTabBarHeight, b.width(), kTabBarHeight));
    m_tabBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    m_tabBar->setBackgroundColor(gfx::Color::fromRGB255(40, 40, 40));
    view()->addSubview(m_tabBar);
    // Tab tags run from kTabSiteShelf upward in this order, and tabBarDidSelectItem receives the
    // tapped tag.
    const char* titles[4] = {"网络书架", "本地书架", "书城", "更多"};
    // Each tab takes a quarter of the width, and the flexible width and margins keep the quarters
    // when the bar resizes.
    const double tw = b.width() / 4;
    for (int i = 0; i < 4; ++i) {
        auto t = ui::Button::create(ui::ButtonType::Custom);
        t->setFrame(gfx::Rect(i * tw, 0, tw, kTabBarHeight));
        t->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        t->setTag(kTabSiteShelf + i);
        t->setTitle(titles[i]);
        std::weak_ptr<MainViewController> weak = weakSelf();
        t->addTarget(
            [weak](ui::Control& c) {
                if (auto self = weak.lock())
                    self->tabBarDidSelectItem(c.tag());
            },
            ui::ControlEventTouchUpInside);
        m_tabBar->addSubview(t);
        m_tabButtons.push_back(t);
    }
    refreshTabBar();
}

void MainViewController::refreshTabBar() {
    // Lights only the tab whose tag equals m_selectedTab. If no tag matches, no tab is lit.
    for (auto& t : m_tabButtons) {
        const bool on = t->tag() == m_selectedTab;
        t->setTitleColor(on ? gfx::Color::white() : gfx::Color::gray());
        t->setBackgroundColor(on ? gfx::Color::fromRGB255(70, 70, 70) : gfx::Color::clear());
    }
}

ui::Button* MainViewController::tabButton(int tag) const {
    // Null for a tag that matches no tab.
    for (auto& t : m_tabButtons)
        if (t->tag() == tag)
            return t.get();
    return nullptr;
}

ui::AlertView* MainViewController::shownAlert() const {
    // Null when there is no alert or it is not on screen. The sheet below counts as shown only
    // while it has a superview.
    return m_alert && m_alert->isVisible() ? m_alert.get() : nullptr;
}

ui::ActionSheet* MainViewController::shownSheet() const {
    return m_sheet && m_sheet->superview() ? m_sheet.get() : nullptr;
}

// --- start-up ----------------------------------------------------------------

void MainViewController::viewDidLoad() {
    setTitle("本地书架");
    // The plain colour stays when the patterned bundle image is missing.
    m_topBar->setBackgroundColor(topBarColour());
    if (auto bg = ui::BundleImage::named("topbg.9.png"); !bg.isNull())
        m_topBar->setBackgroundColor(gfx::Color::patternImage(bg));
    auto shadow = ui::View::create<ui::ImageView>();
    // A 5-point shadow strip directly under the top bar.
    shadow->setFrame(gfx::Rect(0, m_topBar->frame().maxY(), m_topBar->bounds().width(), 5));
    shadow->setImage(ui::BundleImage::named("topbgShadow.png"));
    shadow->setAutoresizingMask(ui::FlexibleWidth);
    view()->addSubview(shadow);

    // Sits 2 points under the top bar, 20 points in from each side. Being below the bar in z
    // order, its slide from 100 points up comes out from behind the bar.
    m_notifyView = ui::View::create<MainTopNotifyView>(
        gfx::Rect(20, m_topBar->frame().maxY() + 2, view()->bounds().width() - 40, 32));
    m_notifyView->setAlpha(0.8);
    m_notifyView->setBackgroundColor(gfx::Color::black());
    m_notifyView->setAutoresizingMask(ui::FlexibleWidth);
    m_notifyView->setHidden(true);
    m_notifyView->setDelegate(this);
    view()->insertSubviewBelow(m_notifyView, m_topBar.get());

    ui::Application::shared().setStatusBarHidden(false);
    // Style 1 is the bookcase layout, as switchBooksLayoutStyle reads it.
    m_booksLayoutStyle = 1;
    layoutButtonLook();

    const auto home = core::Paths::home();
    for (const auto& f : startupFolders()) {
        // The error code is ignored, so a folder that cannot be created does not stop start-up.
        std::error_code ec;
        std::filesystem::create_directories(home / f, ec);
    }
    // Created before the database check, so tip can report a failed creation.
    m_progressHUD = ProgressHUD::initWithView(view().get());
    m_mainDBReady = MainDB::createMainDBIfNotExists();
    if (!m_mainDBReady)
        tip("严重错误，创建本地数据失败", 2);

    // The picture carries the menu's arrow at its right, which the title keeps
    // 13 points clear of: the title is centred in what is left of the button
    // (the platform's title insets would cut a title fitted to its text).
    if (auto img = ui::BundleImage::named("main_btn_title.png"); !img.isNull()) {
        // Stretched left of the arrow, so the arrow keeps its shape at the right.
        m_btnTitle->setBackgroundImage(img.stretchable(std::max(0.0, img.size().width - 20), 0));
        // The right inset keeps the title 13 points clear of the arrow drawn at the picture's
        // right.
        m_btnTitle->setContentEdgeInsets({0, 0, 0, 13});
    }
    // The title's width follows its text, with 160 and the current frame width as the bounds.
    m_btnTitle->setWidthFollowsTitle(160, m_btnTitle->frame().width());
    wireButton(*m_btnTitle, &MainViewController::showCategoryMenu);
    editButtonLook(false);
    wireButton(*m_btnEdit, &MainViewController::btnEditClick);
    wireButton(*m_btnSwitchBooksLayout, &MainViewController::btnSwitchBooksLayoutClick);
    view()->bringSubviewToFront(m_pageControl.get());

    m_scrollView->showsHorizontalScrollIndicator = false;
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->scrollsToTop = false;
    m_scrollView->bounces = false;
    m_scrollView->directionalLockEnabled = true;
    m_scrollView->setTag(-1);

    m_checkLogin = CheckLoginWithInfo::create();
    // The result delegate is cleared again in clean(), before the client is released.
    m_checkLogin->setResultDelegate(std::static_pointer_cast<MainViewController>(shared_from_this()));
    m_iGetBookInfo = IGetBookInfo::create();
    m_bookCoverDownloader = BookCoverDownloader::create();
    m_bookContentDownloader = BookContentDownloader::create();

    auto& nc = core::NotificationCenter::defaultCenter();
    std::weak_ptr<MainViewController> weak = weakSelf();
    // Book taps arrive as notifications whose payload describes the tapped book. Taps made while
    // editing toggle the selection instead of opening the book.
    m_observers.push_back(nc.addObserver("NSNotificationCenter_BookTap", [weak](const core::Notification& n) {
        if (auto self = weak.lock())
            self->handleBookTap(n.payload);
    }));
    m_observers.push_back(
        nc.addObserver("NSNotificationCenter_BookTapWhenEditing", [weak](const core::Notification& n) {
            if (auto self = weak.lock())
                self->handleBookTapWhenEditing(n.payload);
        }));
    addNotificationObservers();
    // What the shelf views ask of their host.
    auto& host = ShelfHost::shared();
    // These callbacks hold the controller weakly, so once it is gone they report false or do
    // nothing. clean() replaces the whole host with a default one.
    host.isBookDownloadingNow = [weak](int64_t rzid) {
        auto self = weak.lock();
        return self && self->isDownloading(rzid);
    };
    host.isBookChosen = [weak](int64_t bid) {
        auto self = weak.lock();
        return self && self->m_dictBookChoose.isSelected(bid);
    };
    host.importLocalBook = [weak] {
        if (auto self = weak.lock())
            self->importLocalBook();
    };
    // The menus are built before the lists are read and drawn.
    initialMainViewMenu();
    view()->addSubview(m_progressHUD);
    notifyReloadAllCategoriesAndBooks();

    // Runs reportR1 at every start until this setting reads 1. A missing setting counts as not 1.
    if (SettingTB::readSettingWithKey("r1").value_or("") != "1")
        reportR1();
    if (auto* app = PagewellAppDelegate::shared()) {
        // Rotation is enabled when the hardware supports an orientation lock, or when the setting
        // is anything but off, including missing.
        if (UIDeviceHardware::supportOrientationLock() ||
            SettingTB::readSettingWithKey("k_SupportRotate").value_or("") != "off")
            app->setSupportRotate(true);
    }
    // The user's session with the site is renewed silently at every start.
    m_autoLogin = AutoLogin::create();
    m_autoLogin->login();
    // When the setting reads 1, doPreWork runs now. Otherwise showXieYi waits for a later run-loop
    // turn through after(0), which clean() cancels if the screen goes first.
    if (SettingTB::readSettingWithKey("rzxy").value_or("") == "1") {
        doPreWork();
    } else {
        // Presented once the screen is in the window.
        after(0, [](MainViewController& self) { self.showXieYi(); });
    }
    Ostra::createOstraReferrer("MainViewController", "MainViewController", "MainViewController", "MainViewController",
                               "MainViewController", "MainViewController");
    m_checkRZBookUpdate = CheckRZBookUpdate::create();
    // The update check started here is stopped again in clean().
    m_checkRZBookUpdate->startToCheckRZBookUpdate();
}

void MainViewController::viewDidUnload() {
    // Everything goes with the view; loading it again runs the whole start-up anew.
    clean();
}

void MainViewController::showXieYi() {
    // Presented from the navigation controller when there is one, otherwise from this screen. The
    // screen becomes its delegate.
    auto x = XieYiViewController::create();
    x->isFirstLoad = true;
    x->delegate = std::static_pointer_cast<MainViewController>(shared_from_this());
    if (auto* nav = navigationController())
        nav->presentModalViewController(x, true);
    else
        presentModalViewController(x, true);
}

void MainViewController::clean() {
    // Observers go first and pending calls are cancelled next, so no notification or delayed call
    // reaches a half-cleaned screen.
    m_observers.clear();
    for (auto& c : m_pending)
        c.cancel();
    m_pending.clear();
    if (m_checkRZBookUpdate)
        m_checkRZBookUpdate->stopToCheckRZBookUpdate();
    // The shelf controllers clear their scroll content before they are released.
    if (m_bookcaseController)
        m_bookcaseController->clearScroll();
    if (m_booklistController)
        m_booklistController->clearScroll();
    m_bookcaseController.reset();
    m_booklistController.reset();
    auto& host = ShelfHost::shared();
    host = ShelfHost{};
    // The alert's delegate is cleared before the dismissal, so dismissing with index -1 and no
    // animation calls back into nothing.
    if (m_alert) {
        m_alert->setDelegate({});
        if (m_alert->isVisible())
            m_alert->dismissWithClickedButtonIndex(-1, false);
    }
    m_alert.reset();
    m_sheet.reset();
    if (m_checkLogin)
        m_checkLogin->setResultDelegate({});
    // Release what the screen owns: the views, the clients, the lists and the selection.
    m_btnSwitchBooksLayout.reset();
    m_btnEdit.reset();
    m_btnTitle.reset();
    m_pageControl.reset();
    m_scrollView.reset();
    m_topBar.reset();
    m_tabBar.reset();
    m_tabButtons.clear();
    m_checkLogin.reset();
    m_iGetBookInfo.reset();
    m_bookCoverDownloader.reset();
    m_bookContentDownloader.reset();
    m_getBookCaseBooks.reset();
    m_report.reset();
    m_checkVersion.reset();
    m_autoLogin.reset();
    m_bookFavorite.reset();
    m_checkRZBookUpdate.reset();
    // The lists are replaced with fresh empty ones rather than null, so getAllCategories can later
    // fill its list in place and readers never meet a null list.
    m_allCategories = std::make_shared<std::vector<CategoryRecord>>();
    m_allBooks = std::make_shared<std::vector<BookRecord>>();
    m_dictBookChoose.clear();
    m_userId.clear();
    m_progressHUD.reset();
    m_bottomMenu.reset();
    m_categoryMenu.reset();
    m_notifyView.reset();
    m_tipView.reset();
    m_cloudView.reset();
}

// --- shelf state -------------------------------------------------------------

void MainViewController::getAllCategories() {
    // Holding m_locker serializes list reloads.
    std::lock_guard lock(m_locker);
    auto rows = bookcaseType == 1 ? CategoryTB::getAllRZCategory() : CategoryTB::getAllLocalCategory();
    auto cats = std::make_shared<std::vector<CategoryRecord>>();
    if (rows)
        for (const auto& r : *rows)
            cats->push_back(CategoryRecord::fromValue(r));
    // A synthetic entry with id -1, stamped with the current time, goes first. Its name depends on
    // the shelf type, so row 0 of the category list is always this entry.
    cats->insert(cats->begin(), CategoryRecord{-1, bookcaseType == 1 ? "最近阅读" : "导入电子书", 0,
                                               static_cast<double>(std::time(nullptr))});
    // Filling the existing vector lets the controllers already holding this pointer see the new
    // categories without being handed it again.
    if (m_allCategories) {
        // One list object shared with the layout shown, filled anew.
        *m_allCategories = std::move(*cats);
    } else {
        m_allCategories = std::move(cats);
    }
}

void MainViewController::getAllBooks() {
    std::lock_guard lock(m_locker);
    auto rows = bookcaseType == 1 ? BookTB::getAllRZBooks() : BookTB::getAllLocalBooks();
    auto books = std::make_shared<std::vector<BookRecord>>();
    if (rows)
        for (const auto& r : *rows)
            books->push_back(BookRecord::fromValue(r));
    // Books, by contrast, get a new vector, so a controller keeps its old books until setAllBooks
    // gives it this one.
    m_allBooks = std::move(books);
}

void MainViewController::switchBooksLayoutStyle() {
    // In the bookcase style, editing shows the bottom menu and browsing closes it. The list style
    // always closes it.
    if (m_booksLayoutStyle == 1) {
        showBookcaseLayout();
        if (m_isEditing)
            showBottomMenu();
        else
            closeBottomMenu();
    } else {
        showBooklistLayout();
        closeBottomMenu();
    }
}

void MainViewController::showBookcaseLayout() {
    // Switching styles clears and releases the other controller, so only one of them draws into
    // the pager. An existing bookcase controller is reused, cleared and rewired to the current
    // lists.
    if (m_booklistController) {
        m_booklistController->clearScroll();
        m_booklistController.reset();
    }
    if (!m_bookcaseController)
        m_bookcaseController = BookcaseController::create();
    auto& c = *m_bookcaseController;
    c.clearScroll();
    c.setIsEditing(m_isEditing);
    c.setRzPageControl(m_pageControl);
    c.setScrollView(m_scrollView);
    c.setAllCategories(m_allCategories);
    c.setBtnTitle(m_btnTitle);
    c.setAllBooks(m_allBooks);
    c.loadBookcase();
}

void MainViewController::showBooklistLayout() {
    if (m_bookcaseController) {
        m_bookcaseController->clearScroll();
        m_bookcaseController.reset();
    }
    if (!m_booklistController)
        m_booklistController = BooklistController::create();
    auto& c = *m_booklistController;
    c.clearScroll();
    c.setRzPageControl(m_pageControl);
    c.setScrollView(m_scrollView);
    c.setAllCategories(m_allCategories);
    c.setBtnTitle(m_btnTitle);
    c.setAllBooks(m_allBooks);
    // The list layout takes the editing flag as an argument here, where the bookcase takes it
    // through setIsEditing before loading.
    c.loadBooklist(m_isEditing);
}

void MainViewController::handleBookTapWhenEditing(const core::Value& info) {
    // A tap on a chosen book unchooses it, and a tap on any other book chooses it.
    m_dictBookChoose.toggle(BookSelectionInfo::fromValue(info));
}

// --- appearance and rotation -------------------------------------------------

void MainViewController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
    // A turn made while another screen was shown is caught here by comparison with the orientation
    // saved in viewDidDisappear, and the layouts are redone.
    if (interfaceOrientation() != m_lastOrientation) {
        m_lastOrientation = interfaceOrientation();
        if (m_bookcaseController) {
            m_bookcaseController->setLayout();
            m_bookcaseController->setIsRotating(false);
        }
        if (m_booklistController)
            m_booklistController->setLayout();
        // Turned under another screen: the hint goes over the store tab as
        // after a turn on the shelf, and the arrow's bounce, which runs about
        // the place it had when it started, starts again where it stands.
        layoutStoreHelpMenu();
        if (m_tipView && !m_tipView->isHidden())
            m_tipView->didRotate();
    }
    // The pill is refitted to the current width on every appearance.
    if (m_pageControl)
        m_pageControl->resetFrameWithWidth(view()->bounds().width());
    // Back from reading: the books as the reader left them, so each shows
    // the percent it stored, not the one it had when the reader came up.
    if (std::exchange(m_readSinceShown, false))
        notifyReloadAllBooks();
    // bookcaseType 2 lights the local tab, and every other value lights the site tab.
    m_selectedTab = bookcaseType == 2 ? kTabLocalShelf : kTabSiteShelf;
    refreshTabBar();
}

void MainViewController::viewDidAppear(bool) {
    m_isInMainView = true;
    // The pager was laid out as the shelf came back, and the reader's
    // hidden status bar came back over it only after: its content, as tall
    // as it stood then, would stand taller than the pager now is.
    if (m_scrollView) {
        // Only the height changes, to the pager's own. A content height of 387 under 407-point
        // bounds becomes 407, and the width is kept.
        const gfx::Size content = m_scrollView->contentSize();
        const double height = m_scrollView->bounds().height();
        if (content.height != height)
            m_scrollView->setContentSize({content.width, height});
    }
}

void MainViewController::viewWillDisappear(bool) {
    m_isInMainView = false;
}

void MainViewController::viewDidDisappear(bool) {
    // A book still being opened is left with the shelf.
    cancelEpubOpening();
    // Hidden without animation, since the screen is already gone.
    if (m_progressHUD)
        m_progressHUD->hide(false);
    // Saved so that viewWillAppear can tell whether the device turned while this screen was away.
    m_lastOrientation = interfaceOrientation();
}

bool MainViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    // The app delegate alone decides which orientations the screen takes.
    return PagewellAppDelegate::allowsOrientation(o);
}

void MainViewController::willRotateToInterfaceOrientation(device::Orientation, double) {
    // The bookcase stays flagged as rotating until the animated relayout clears the flag. The hint
    // is hidden for the turn, and didRotate brings it back.
    if (m_bookcaseController)
        m_bookcaseController->setIsRotating(true);
    if (m_tipView)
        m_tipView->setHidden(true);
}

void MainViewController::willAnimateRotationToInterfaceOrientation(device::Orientation, double) {
    if (m_bookcaseController) {
        // Relayout runs inside the rotation animation, so the shelves, the pill and the store hint
        // move along with the turn.
        m_bookcaseController->setLayout();
        m_bookcaseController->setIsRotating(false);
    }
    if (m_booklistController)
        m_booklistController->setLayout();
    if (m_pageControl)
        m_pageControl->resetFrameWithWidth(view()->bounds().width());
    layoutStoreHelpMenu();
}

void MainViewController::didRotateFromInterfaceOrientation(device::Orientation) {
    // The rotating flag is cleared once more after the turn ends.
    if (m_bookcaseController)
        m_bookcaseController->setIsRotating(false);
    if (m_tipView)
        m_tipView->didRotate();
}

} // namespace pw
