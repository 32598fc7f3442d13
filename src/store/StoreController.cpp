/*
 * Builds the store's five tabs, each a store navigation stack around its root screen, and links
 * them to a shared progress overlay and to the way back to the bookcase. genTab needs the
 * controller to be owned by a shared pointer already, because it takes shared_from_this for the
 * delegates and for the weak captures. The back button, the kBackToBookcase notification and
 * showing the close screen all end in backToBookcase. viewDidLoad and willShowViewController hand
 * the overlay to store screens, and choosing a tab retries a failed page and, on the profile tab,
 * asks for the profile.
 */
#include "store/StoreController.h"

#include "foundation/frame/StoreNavigationController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/BundleImage.h"
#include "store/StoreCategoryViewController.h"
#include "store/StoreCloseViewController.h"
#include "store/StoreEnvironment.h"
#include "store/StoreHomeViewController.h"
#include "store/StoreSearchViewController.h"
#include "store/StoreUserProfileViewController.h"

namespace pw {

StoreController::~StoreController() {
    // The observer's callback holds only a weak pointer; clearing the token here ends the
    // observation itself.
    m_backToken = {};
}

void StoreController::genTab() {
    // Weak captures keep the back button and the observer from holding the controller alive.
    std::weak_ptr<StoreController> weak = std::static_pointer_cast<StoreController>(shared_from_this());
    auto back = ui::BarButtonItem::withTitle(
        "返回书架",
        [weak] {
            if (auto s = weak.lock())
                s->backToBookcase();
        },
        ui::BarButtonItemStyle::Plain);
    struct Tab {
        std::shared_ptr<ui::ViewController> root;
        const char* title;
        const char* image;
        int tag;
    };
    auto home = StoreHomeViewController::create();
    auto category = StoreCategoryViewController::create();
    auto profile = StoreUserProfileViewController::create();
    auto search = StoreSearchViewController::create();
    auto close = StoreCloseViewController::create();
    // Raw pointers to the roots are kept so viewDidLoad can hand them the overlay and
    // backToBookcase can reach the home carousel.
    m_home = home.get();
    m_category = category.get();
    m_profile = profile.get();
    m_search = search.get();
    m_close = close.get();
    const std::vector<Tab> tabs = {
        {home, "强力推荐", "icon_bookstore_home.png", 200},
        {category, "分类/排行", "icon_bookstore_top.png", 201},
        {profile, "个人中心", "icon_bookstore_bookcase.png", 202},
        {search, "搜索", "icon_bookstore_search.png", 203},
        {close, "关闭书库", "icon_bookstore_close.png", 205},
    };
    std::vector<std::shared_ptr<ui::ViewController>> navs;
    std::vector<ui::TabBarItem> items;
    for (const auto& tab : tabs) {
        // Tag 205 is the close tab, which gets no back button, since showing its screen already
        // leads back to the bookcase.
        if (tab.tag != 205)
            tab.root->navigationItem().leftBarButtonItem = back;
        auto nav = StoreNavigationController::create(tab.root);
        // This controller is the delegate of every stack, so willShow and didShow see each screen
        // pushed in any tab.
        nav->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(
            std::static_pointer_cast<StoreController>(shared_from_this())));
        nav->tag = tab.tag;
        navs.push_back(nav);
        items.push_back({tab.title, ui::BundleImage::named(tab.image), {}});
    }
    setViewControllers(navs);
    setTabBarItems(items);
    setDelegate(std::static_pointer_cast<ui::TabBarControllerDelegate>(
        std::static_pointer_cast<StoreController>(shared_from_this())));
    m_backToken =
        core::NotificationCenter::defaultCenter().addObserver(kBackToBookcase, [weak](const core::Notification&) {
            if (auto s = weak.lock())
                s->backToBookcase();
        });
}

void StoreController::backToBookcase() {
    if (m_home)
        m_home->stopTopAutoScroll();
    if (auto* nav = StoreEnvironment::mainNavigation())
        nav->popToRootViewControllerAnimated(true);
}

void StoreController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    // The overlay exists only from here on, so roots built in genTab before this point get it in
    // the loop below.
    m_pProgressHUD = ProgressHUD::initWithView(view().get());
    view()->addSubview(m_pProgressHUD);
    // Roots shown before the overlay existed get it now.
    for (StoreBaseViewController* root :
         std::initializer_list<StoreBaseViewController*>{m_home, m_category, m_profile, m_search, m_close})
        if (root)
            root->setProgressHUD(m_pProgressHUD);
}

void StoreController::willShowViewController(ui::NavigationController&, ui::ViewController& vc, bool) {
    // Screens pushed later inside a tab get the overlay as they show, but only once it has been
    // made.
    if (auto* store = dynamic_cast<StoreBaseViewController*>(&vc); store && m_pProgressHUD)
        store->setProgressHUD(m_pProgressHUD);
}

void StoreController::didShowViewController(ui::NavigationController&, ui::ViewController& vc, bool) {
    // Reaching the close screen leaves the store at once.
    if (dynamic_cast<StoreCloseViewController*>(&vc))
        backToBookcase();
}

void StoreController::didSelectViewController(ui::TabBarController&, ui::ViewController& vc) {
    auto* nav = dynamic_cast<ui::NavigationController*>(&vc);
    ui::ViewController* shown = nav ? nav->visibleViewController() : nullptr;
    // A tab chosen (again) is asked for: a page of it whose load got no
    // answer loads again.
    if (auto* page = dynamic_cast<StoreBaseViewController*>(shown))
        page->loadAgainAfterFailure();
    // Index 2 is the third tab, "个人中心"; the profile is asked for on each selection of it, and only
    // when the shown screen is the profile screen.
    if (selectedIndex() != 2)
        return;
    if (auto* profile = dynamic_cast<StoreUserProfileViewController*>(shown))
        profile->requestForProfile();
}

} // namespace pw
