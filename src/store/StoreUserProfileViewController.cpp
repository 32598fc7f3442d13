/*
 * Shows the store's profile tab: a panel with the head image, nickname and coin balance, charge
 * and sync buttons, a section bar, and a horizontal pager of shelf tables, each with a
 * pull-to-refresh header. The user information is asked for first. Its answer fills the panel, is
 * remembered in settings, and unlocks the shelves (m_canLoadCaseData), starting with the first
 * shelf. A request that gets no answer shows the remembered profile, marks the empty shelves as
 * unreachable and hands the page to waitForSite; loadAgainAfterFailure asks again later. The flags
 * m_userInfoLoading, m_userInfoFailed, m_shelfLoading and m_shelfUnanswered decide the text of
 * each empty shelf's single row.
 */
#include "store/StoreUserProfileViewController.h"

#include "account/LoginHelper.h"
#include "account/ReplyValue.h"
#include "foundation/config/DeviceKind.h"
#include "foundation/config/KeptPictures.h"
#include "foundation/db/SettingTB.h"
#include "foundation/hosts/SiteHosts.h"
#include "platform/core/NotificationCenter.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "site/Ostra.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"
#include "site/ZELLoginViewController.h"
#include "store/StoreBookDetailsController.h"
#include "store/StoreBookRow.h"
#include "store/StoreImageDownloader.h"

#include <cmath>

namespace pw {
namespace {

// The section bar's titles in shelf order: selectedAtIndex turns the tapped index i into the shelf
// tag kFirstShelfTag + i.
const char* const kShelfNames[] = {"VIP书架", "书架1", "书架2", "书架3"};

// Builds a 13-point black label with a light shadow and a clear background and adds it to the
// parent; its left edge stays put while its width follows the parent.
std::shared_ptr<ui::Label> panelLabel(ui::View& parent, const gfx::Rect& frame) {
    auto label = ui::View::create<ui::Label>(frame);
    label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleRightMargin);
    label->setFont(gfx::Font::systemFont(13));
    label->setTextColor(gfx::Color::black());
    label->setShadowColor(gfx::Color::fromWhite(0.8, 0.9));
    label->setShadowOffset({0, 1});
    label->setBackgroundColor(gfx::Color::clear());
    parent.addSubview(label);
    return label;
}

// A value of the site's answer as the panel shows it: text as it is, a
// number as written (a balance of 12.5 included).
const auto profileShown = ReplyValue::textOf;

// Used both for a fresh balance and, with kNotRefreshed appended, for a remembered one.
std::string balanceLine(const std::string& balance) {
    return "墨川币：" + balance;
}

// Where the known profile lives: settings, beside the login's own name and
// picture code.
const char* const kProfileLoginKey = "user_profileLogin";
const char* const kProfileNickKey = "user_profileNick";
const char* const kProfileBalanceKey = "user_profileBalance";
// Holds the file name of the last head image shown. It is cleared whenever the site's answer
// belongs to a different login name.
const char* const kProfileHeadFileKey = "user_profileHeadFile";

} // namespace

// Opened outside the app by rechargeAccount.
std::string StoreUserProfileViewController::chargeUrl() {
    return SiteAnswer::url(SiteHosts::Service::Mobile, "/Profile/Charge.aspx");
}

// A key that was never saved reads as an empty string, so on a first run every field is empty and
// showKnownProfile falls back to the login's own name.
StoreUserProfileViewController::KnownProfile StoreUserProfileViewController::knownProfile() {
    auto read = [](const char* key) { return SettingTB::readSettingWithKey(key).value_or(""); };
    return {read(kProfileLoginKey), read(kProfileNickKey), read(kProfileBalanceKey), read(kProfileHeadFileKey)};
}

// All four keys are written on every call, so callers read the current profile, change what they
// know, and pass the whole record back.
void StoreUserProfileViewController::rememberProfile(const KnownProfile& profile) {
    SettingTB::saveSettingWithKey(kProfileLoginKey, profile.login);
    SettingTB::saveSettingWithKey(kProfileNickKey, profile.nick);
    SettingTB::saveSettingWithKey(kProfileBalanceKey, profile.balance);
    SettingTB::saveSettingWithKey(kProfileHeadFileKey, profile.headFile);
}

// Deletes the four keys; knownProfile then returns empty fields.
void StoreUserProfileViewController::forgetKnownProfile() {
    for (const char* key : {kProfileLoginKey, kProfileNickKey, kProfileBalanceKey, kProfileHeadFileKey})
        SettingTB::deleteSettingWithKey(key);
}

// Fills the panel only while the nickname label exists, is still empty and a login exists. A site
// answer already on screen is therefore never replaced by the remembered one.
void StoreUserProfileViewController::showKnownProfile() {
    if (!m_lblNick || !m_lblNick->text().empty() || !LoginHelper::hasLogin())
        return;
    const std::string login = LoginHelper::getUserNickName();
    const KnownProfile k = knownProfile();
    std::string headFile;
    // The remembered record counts only for the same login name. After switching accounts, for
    // example, k.login differs, so the panel shows the new login's name and its own picture.
    if (k.login == login && !k.nick.empty()) {
        // What the site gave last, this run or an earlier one; the balance
        // may have changed since, and says so.
        m_lblNick->setText(k.nick);
        m_lblRZB->setText(balanceLine(k.balance) + kNotRefreshed);
        headFile = k.headFile;
    } else {
        // Nothing from the site yet for this login: its own name.
        m_lblNick->setText(login);
    }
    // With no remembered head file the login's picture is asked for at once; otherwise it is only
    // the fallback when the kept file cannot be shown.
    if (headFile.empty()) {
        showUserImage();
        return;
    }
    // The head image, loaded off the main thread; gone from the cache, the
    // login's own picture.
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    // The callback holds only a weak reference, so a screen closed before the load ends is left
    // alone. On success the shadow frame beneath the avatar appears.
    m_avatar->setOwnPicture(headFile, m_avatar->image(), [weak](bool shown) {
        auto self = std::static_pointer_cast<StoreUserProfileViewController>(weak.lock());
        if (!self)
            return;
        if (shown)
            self->m_imgCoverShadow->setHidden(false);
        else
            self->showUserImage();
    });
}

// Cancels any earlier pending load before starting this one, so only the latest answer reaches the
// avatar. A missing image, a gone controller or an unloaded avatar leaves the placeholder and the
// hidden shadow.
void StoreUserProfileViewController::showUserImage() {
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    m_userImageLoad.cancel();
    m_userImageLoad = LoginHelper::getUserImage([weak](std::optional<gfx::Image> head) {
        auto self = std::static_pointer_cast<StoreUserProfileViewController>(weak.lock());
        if (!self || !head || !self->m_avatar)
            return;
        self->m_avatar->setImage(*head);
        self->m_imgCoverShadow->setHidden(false);
    });
}

// Drops the shelf rows, tables and headers together with the controller.
StoreUserProfileViewController::~StoreUserProfileViewController() {
    clean();
}

// The top starts fully open, so m_topIsOpen is set to match before scrolling compares against it
// in scrollViewDidScroll.
void StoreUserProfileViewController::viewDidLoad() {
    m_topIsOpen = true;
    const gfx::Rect b = view()->bounds();
    const double w = b.size.width;
    auto me = std::static_pointer_cast<StoreUserProfileViewController>(shared_from_this());
    // The top is 141 high: the 110-high panel plus the 31-high section bar below it. The bottom
    // pager starts at y 141.
    m_topView = ui::View::create(gfx::Rect{0, 0, w, 141});
    m_topView->setAutoresizingMask(ui::FlexibleWidth);
    view()->addSubview(m_topView);
    m_profileView = ui::View::create(gfx::Rect{0, 0, w, 110});
    m_profileView->setAutoresizingMask(ui::FlexibleWidth);
    m_profileView->setBackgroundColor(gfx::Color::fromWhite(2.0 / 3));
    m_topView->addSubview(m_profileView);
    m_sectionView = ui::View::create<HorizontalFixButtonView>(gfx::Rect{0, 110, w, 31});
    m_sectionView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    m_sectionView->setBackgroundColor(gfx::Color::clear());
    m_sectionView->setDelegate(std::static_pointer_cast<HorizontalFixButtonDelegate>(me));
    m_sectionView->setButtonNames(std::vector<std::string>(std::begin(kShelfNames), std::end(kShelfNames)));
    m_topView->addSubview(m_sectionView);

    // The shadow is offset 2 right and 2 down from the avatar and has the same size. Added first,
    // it lies beneath the avatar, and it stays hidden until an image is actually shown.
    m_imgCoverShadow = ui::View::create<ui::ImageView>(ui::BundleImage::named("bookmask.9.png"));
    m_imgCoverShadow->setFrame({{22, 12}, kept_places::kStoreProfileHead});
    m_imgCoverShadow->setHidden(true);
    m_profileView->addSubview(m_imgCoverShadow);
    m_avatar = ui::View::create<ui::ImageView>(ui::BundleImage::named("placeholder_empty.png").stretchable(8, 10));
    m_avatar->setFrame({{20, 10}, kept_places::kStoreProfileHead});
    m_profileView->addSubview(m_avatar);
    const double p = m_profileView->bounds().size.width;
    const gfx::Rect av = m_avatar->frame();
    // Nickname and balance start 20 past the head image and end at the
    // panel's side; 15 narrower than the panel beside the image they would
    // run 5 past it and cut a long nickname's end.
    const double lx = av.maxX() + 20;
    m_lblNick = panelLabel(*m_profileView, {lx, 10, p - lx, 25});
    // The balance line sits 3 below the nickname and is 19 high.
    m_lblRZB = panelLabel(*m_profileView, {lx, m_lblNick->frame().maxY() + 3, p - lx, 19});
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    // Each button's action holds a weak self and a member pointer, so a tap after the controller
    // is gone does nothing.
    auto button = [&](const char* title, const gfx::Rect& r, unsigned mask,
                      void (StoreUserProfileViewController::*f)()) {
        auto btn = ui::Button::create();
        btn->setFrame(r);
        btn->setAutoresizingMask(mask);
        btn->setBackgroundImage(ui::BundleImage::named("buy_chapter_button.png").stretchable(8, 10));
        btn->titleLabel().setFont(gfx::Font::systemFont(12));
        btn->setTitleColor(gfx::Color::black());
        btn->setTitle(title);
        btn->addTarget(
            [weak, f](ui::Control&) {
                if (auto s = weak.lock())
                    (static_cast<StoreUserProfileViewController*>(s.get())->*f)();
            },
            ui::ControlEventTouchUpInside);
        m_profileView->addSubview(btn);
        return btn;
    };
    // Two equal buttons share the width minus 20 left, 10 between and 20 right. For p = 320, bw =
    // 135: charge spans 20 to 155 and sync spans 165 to 300.
    const double bw = (p - 50) / 2;
    const double by = m_lblRZB->frame().maxY() + 15;
    auto charge = button("充值", {20, by, bw, 30}, ui::FlexibleWidth | ui::FlexibleRightMargin,
                         &StoreUserProfileViewController::rechargeAccount);
    button("同步墨川书架", {charge->frame().maxX() + 10, by, bw, 30}, ui::FlexibleLeftMargin | ui::FlexibleWidth,
           &StoreUserProfileViewController::syncBookcase);

    // The observer token is kept in m_imageToken; the weak capture keeps the notification from
    // holding the controller alive. Head-image results arrive through storeImageDown.
    m_imageToken = core::NotificationCenter::defaultCenter().addObserver(
        StoreImageDownloader::kNotification, [weak](const core::Notification& n) {
            if (auto s = weak.lock())
                static_cast<StoreUserProfileViewController*>(s.get())->storeImageDown(n.payload);
        });
    m_bottomScroll = RZScrollView::initWithFrame({0, 141, w, b.size.height - 141});
    m_bottomScroll->setTag(10);
    m_bottomScroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // The cast goes through TableViewDelegate to name which ScrollViewDelegate base the controller
    // passes.
    m_bottomScroll->setDelegate(
        std::static_pointer_cast<ui::ScrollViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(me)));
    view()->addSubview(m_bottomScroll);
    // Tables get consecutive tags from kFirstShelfTag and are pushed in that order with their
    // headers. shelfIndex(tag) therefore indexes m_arrTables, m_arrRefresh and m_shelves alike.
    int tag = kFirstShelfTag;
    for (ui::TableView* t : m_bottomScroll->genHorizontalTableView(kShelves)) {
        auto table = std::static_pointer_cast<ui::TableView>(t->sharedFromThis());
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
        table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
        table->setBackgroundColor(tableBackground());
        table->rowHeight = 125;
        // The header lies 60 above the table's content, seen only when the table is pulled down,
        // and carries the same tag as its table.
        auto header = MyRefreshTableHeaderView::initWithFrame({0, -60, w, 60});
        header->setDelegate(std::static_pointer_cast<MyRefreshTableHeaderDelegate>(me));
        header->setTag(tag);
        table->addSubview(header);
        table->setTag(tag++);
        m_arrTables.push_back(table);
        m_arrRefresh.push_back(header);
    }
    // The base setup runs only after every view above exists.
    StoreBaseViewController::viewDidLoad();
    Ostra::createOstraReferrer(className(), title(), className(), className(), className(), className());
}

// After this m_arrTables is empty, which the answer handlers check before touching any shelf.
void StoreUserProfileViewController::viewDidUnload() {
    StoreBaseViewController::viewDidUnload();
    clean();
}

// Resets every shelf to no rows and clears both flag arrays. Emptying the tables and headers makes
// late answers and pulls fall through their empty checks.
void StoreUserProfileViewController::clean() {
    for (auto& s : m_shelves)
        s.reset();
    m_shelfUnanswered = {};
    m_shelfLoading = {};
    m_arrTables.clear();
    m_arrRefresh.clear();
}

// Sizes may have changed while hidden, so both bars are laid out again and the pager returns to
// the current shelf without animation.
void StoreUserProfileViewController::viewWillAppear(bool animated) {
    StoreBaseViewController::viewWillAppear(animated);
    if (m_sectionView)
        m_sectionView->reLayout();
    if (m_bottomScroll) {
        m_bottomScroll->reLayout();
        m_bottomScroll->scrollToPage(m_currPage, false);
    }
}

// Same relayout as on appearing, so the pager stays on the current shelf after rotation.
void StoreUserProfileViewController::willAnimateRotationToInterfaceOrientation(device::Orientation o, double d) {
    StoreBaseViewController::willAnimateRotationToInterfaceOrientation(o, d);
    if (m_sectionView)
        m_sectionView->reLayout();
    if (m_bottomScroll) {
        m_bottomScroll->reLayout();
        m_bottomScroll->scrollToPage(m_currPage, false);
    }
}

void StoreUserProfileViewController::requestForProfile() {
    // One ask at a time: choosing the tab again while it runs asks nothing more.
    if (!m_isLogin && !m_userInfoLoading)
        requestUserInfo(kUserInfoTag);
}

// Clears the failure marks first, then reloads the empty shelves so their rows read "正在加载..."
// while the ask runs. The ask gets a 30-second time-out.
void StoreUserProfileViewController::requestUserInfo(int tag) {
    startIndicator();
    m_userInfoLoading = true;
    m_userInfoFailed = false;
    for (auto& unanswered : m_shelfUnanswered)
        unanswered = false;
    reloadEmptyShelves();
    startStoreRequest(userInfoUrl(), tag, 30, false);
}

// Unreachable outranks loading, and loading outranks empty. For example, a shelf whose last ask
// failed reads the unreachable text until requestUserInfo or requestBookCase clears its mark.
std::string StoreUserProfileViewController::emptyShelfText(int index) const {
    const auto i = static_cast<size_t>(index);
    if (m_shelfUnanswered[i])
        return kSiteUnreachable;
    if (m_shelfLoading[i] || m_userInfoLoading)
        return "正在加载...";
    return "暂无书籍";
}

// The empty rows say what is under way: shown again after every change.
void StoreUserProfileViewController::reloadEmptyShelves() {
    // Only empty or never-asked shelves are reloaded; shelves with rows do not show these texts.
    for (size_t i = 0; i < m_arrTables.size() && i < m_shelves.size(); ++i)
        if (!m_shelves[i] || m_shelves[i]->empty())
            m_arrTables[i]->reloadData();
}

// Before login, the user information is asked again only if it failed, is not already running and
// the view is in a window. After login, only the shelf on screen is forced again, and only if it
// is marked unanswered and not loading.
void StoreUserProfileViewController::loadAgainAfterFailure() {
    if (!isViewLoaded() || m_arrTables.empty())
        return;
    if (!m_isLogin) {
        // Only where the user sees it: the answer may bring the login screen.
        if (m_userInfoFailed && !m_userInfoLoading && view()->window())
            requestUserInfo(kUserInfoTag);
        return;
    }
    const auto i = static_cast<size_t>(m_currPage);
    if (i < m_shelfUnanswered.size() && m_shelfUnanswered[i] && !m_shelfLoading[i])
        requestBookCase(kFirstShelfTag + m_currPage, true);
}

// Ends the header's loading state for that shelf so a pull does not stay spinning. Non-shelf tags
// and a cleaned view are ignored.
void StoreUserProfileViewController::finishPull(int tag) {
    if (!isShelfTag(tag) || m_arrRefresh.empty())
        return;
    m_arrRefresh[static_cast<size_t>(shelfIndex(tag))]->refreshScrollViewDataSourceDidFinishedLoading(
        *m_arrTables[static_cast<size_t>(shelfIndex(tag))]);
}

// Nothing is asked until user information has arrived (m_canLoadCaseData); a pull is simply ended.
// For a shelf tag, a filled shelf is skipped unless always is set, and an empty shelf is marked
// loading and reloaded to show so. A non-shelf tag leaves t at 0 for the URL.
void StoreUserProfileViewController::requestBookCase(int shelfTag, bool always) {
    if (!m_canLoadCaseData) {
        finishPull(shelfTag);
        return;
    }
    int t = 0;
    if (isShelfTag(shelfTag)) {
        // The shelves' lists go with the view; without them there is nowhere
        // to show an answer.
        if (m_arrRefresh.empty())
            return;
        auto& rows = m_shelves[static_cast<size_t>(shelfIndex(shelfTag))];
        // Returning to a shelf that already holds 8 rows asks nothing. A pull passes always = true
        // and asks again, while the 8 rows stay until the answer.
        if (rows && !rows->empty() && !always)
            return;
        if (!rows || rows->empty())
            rows = Rows{};
        t = shelfIndex(shelfTag);
        m_arrRefresh[static_cast<size_t>(t)]->enterLoadingState();
        m_shelfLoading[static_cast<size_t>(t)] = true;
        m_shelfUnanswered[static_cast<size_t>(t)] = false;
        if (rows->empty())
            m_arrTables[static_cast<size_t>(t)]->reloadData();
    }
    startIndicator();
    startStoreRequest(bookCaseUrl(t), shelfTag, 20);
}

// Uses the after-login tag, so a Result of -1 here shows a tip instead of pushing the login screen
// again.
void StoreUserProfileViewController::loginCallback() {
    requestUserInfo(kUserInfoAfterLoginTag);
}

// After the base handling, the first tab is selected 0.3 seconds later.
void StoreUserProfileViewController::backClick() {
    StoreBaseViewController::backClick();
    performAfter(0.3, [this] { selectFirstTab(); });
}

// Walks up the parents to the nearest tab controller and selects its first tab.
void StoreUserProfileViewController::selectFirstTab() {
    for (ui::ViewController* p = parentViewController(); p; p = p->parentViewController())
        if (auto* tabs = dynamic_cast<ui::TabBarController*>(p)) {
            tabs->setSelectedIndex(0);
            return;
        }
}

void StoreUserProfileViewController::rechargeAccount() {
    ui::Application::shared().openURL(chargeUrl());
}

void StoreUserProfileViewController::syncBookcase() {
    setDownType(StoreActionSyncBookcase);
    checkIsLoginWithInfo(std::nullopt);
}

// On tablets only the flag changes. On phones the top takes topFrame(open, w) and the pager fills
// the rest of the height; opening takes 0.2 seconds and closing 0.45.
void StoreUserProfileViewController::openTop(bool open) {
    m_topIsOpen = open;
    if (currentDeviceKind() == DeviceKind::Tablet)
        return;
    const double w = view()->bounds().size.width;
    const double h = view()->bounds().size.height;
    auto top = m_topView;
    auto bottom = m_bottomScroll;
    ui::BlockAnimationOptions options;
    options.duration = open ? 0.2 : 0.45;
    options.curve = ui::TimingFunction::EaseOut;
    ui::View::animate(options, [top, bottom, open, w, h] {
        top->setFrame(topFrame(open, w));
        const double y = top->frame().maxY();
        bottom->setFrame({0, y, w, h - y});
    });
    m_bottomScroll->reLayout();
}

// Loading flags are cleared before the answer is parsed, so even an unreadable answer leaves no
// "loading" text behind.
void StoreUserProfileViewController::requestFinished(RQHTTPRequest& request) {
    stopIndicator();
    const int tag = request.tag();
    if (tag == kUserInfoTag || tag == kUserInfoAfterLoginTag) {
        m_userInfoLoading = false;
        reloadEmptyShelves();
    } else if (isShelfTag(tag) && !m_arrTables.empty()) {
        m_shelfLoading[static_cast<size_t>(shelfIndex(tag))] = false;
        m_arrTables[static_cast<size_t>(shelfIndex(tag))]->reloadData();
    }
    auto answer = SiteAnswer::cleanedJSON(request);
    // An unreadable answer only ends the pull.
    if (!answer) {
        finishPull(tag);
        return;
    }
    // A Result of -1 means no valid login. On the first user-information ask this pushes the login
    // screen, whose callback asks again with the after-login tag.
    if ((*answer)["Result"].asInt() == -1) {
        if (tag == kUserInfoTag) {
            auto login = ZELLoginViewController::create();
            login->setHidesBottomBarWhenPushed(true);
            login->setCallbackTarget(shared_from_this());
            std::weak_ptr<StoreBaseViewController> weak = weakSelf();
            login->setCallbackSelector([weak](const std::any&) {
                if (auto s = weak.lock())
                    static_cast<StoreUserProfileViewController*>(s.get())->loginCallback();
            });
            login->navigationItem().leftBarButtonItem = ui::BarButtonItem::withTitle("返回书库", [weak] {
                if (auto s = weak.lock())
                    s->backClick();
            });
            if (auto* nav = navigationController())
                nav->pushViewController(login, true);
        } else {
            // Any other tag with -1 only reports the failure.
            tip("未能登录成功");
            finishPull(tag); // the pull must not stay loading
        }
        return;
    }
    // The panel shows the site's values, and the remembered record takes the new login, nickname
    // and balance.
    if (tag == kUserInfoTag || tag == kUserInfoAfterLoginTag) {
        const core::Value& data = (*answer)["Data"];
        m_lblNick->setText(profileShown(data["NickName"]));
        m_lblRZB->setText(balanceLine(profileShown(data["Balance"])));
        KnownProfile k = knownProfile();
        const std::string login = LoginHelper::getUserNickName();
        // A head file remembered for another login must not be shown for this one.
        if (k.login != login)
            k.headFile.clear();
        k.login = login;
        k.nick = m_lblNick->text();
        k.balance = profileShown(data["Balance"]);
        rememberProfile(k);
        // The download's end comes back through storeImageDown with kHeadImageTag; an empty name
        // starts nothing.
        if (auto head = data["HeadImage"].asString(); head && !head->empty())
            StoreImageDownloader::beginDownloading(*head, kHeadImageTag, -1);
        // Unlocks the shelves and marks the login. The first shelf is asked for even when another
        // page is selected.
        m_sectionView->setButtonSelectedAtIndexAnimate(m_currPage);
        m_canLoadCaseData = true;
        m_isLogin = true;
        requestBookCase(kFirstShelfTag);
        return;
    }
    if (!isShelfTag(tag) || m_arrTables.empty())
        return;
    const size_t i = static_cast<size_t>(shelfIndex(tag));
    // A shelf answered after being marked unanswered is reloaded, so its row drops the unreachable
    // text.
    if (m_shelfUnanswered[i]) {
        m_shelfUnanswered[i] = false;
        m_arrTables[i]->reloadData();
    }
    const core::Value* data = answer->get("Data");
    // Only a non-empty Data array replaces the rows. An empty one keeps earlier rows, or shows
    // "暂无书籍" on an empty shelf.
    if (data && data->asArray() && !data->asArray()->empty()) {
        Rows rows;
        for (const auto& row : *data->asArray())
            rows.push_back(StoreBookRow(row).cellBookInfo(format(), {.readImageStatus = false}));
        m_shelves[i] = std::move(rows);
        // A line image is set under the rows as the footer; requestFailed removes it.
        auto line = ui::View::create<ui::ImageView>(ui::BundleImage::named("v2_icon_main_psl.png"));
        line->setAutoresizingMask(ui::FlexibleWidth);
        m_arrTables[i]->setTableFooterView(line);
        m_arrTables[i]->reloadData();
    }
    finishPull(tag);
}

// With no answer at all, the page waits for the site before anything is marked.
void StoreUserProfileViewController::requestFailed(RQHTTPRequest& request) {
    const int tag = request.tag();
    // No answer at all: asked again once the site answers.
    waitForSite();
    if (tag == kUserInfoTag || tag == kUserInfoAfterLoginTag) {
        m_userInfoLoading = false;
        m_userInfoFailed = true;
        // The remembered profile fills the panel if nothing from the site is shown yet.
        showKnownProfile();
    }
    if (isShelfTag(tag) && !m_arrTables.empty()) {
        m_shelfLoading[static_cast<size_t>(shelfIndex(tag))] = false;
        m_shelfUnanswered[static_cast<size_t>(shelfIndex(tag))] = true;
        auto& table = *m_arrTables[static_cast<size_t>(shelfIndex(tag))];
        table.setTableFooterView(nullptr);
        table.reloadData();
        // A failed shelf loses its footer, shows the unreachable text in its empty row, and its
        // pull ends.
        finishPull(tag);
    } else if (!isShelfTag(tag)) {
        // No user information, so no shelf was asked for: none is empty.
        for (size_t i = 0; i < m_arrTables.size() && i < m_shelfUnanswered.size(); ++i)
            if (!m_shelves[i] || m_shelves[i]->empty()) {
                m_shelfUnanswered[i] = true;
                m_arrTables[i]->reloadData();
            }
    }
    stopIndicator();
}

// Only successful downloads with the head tag count.
void StoreUserProfileViewController::storeImageDown(const core::Value& note) {
    if (!note["success"].asBool().value_or(false) || note["tag"].asInt() != kHeadImageTag)
        return;
    const std::string file = note["cover"].asString().value_or("");
    // The site's head image, loaded off the main thread, goes before the
    // login's own picture; what is shown stays until it is there.
    m_userImageLoad.cancel();
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    m_avatar->setOwnPicture(file, m_avatar->image(), [weak, file](bool shown) {
        auto self = std::static_pointer_cast<StoreUserProfileViewController>(weak.lock());
        if (!self || !shown)
            return;
        self->m_imgCoverShadow->setHidden(false);
        // The file is remembered only once shown, and only if the record still belongs to the
        // current login.
        KnownProfile k = knownProfile();
        if (k.login == LoginHelper::getUserNickName()) {
            k.headFile = file;
            rememberProfile(k);
        }
    });
}

// An empty or never-asked shelf reports one row, which carries the status text.
int64_t StoreUserProfileViewController::numberOfRows(ui::TableView& table, int64_t) {
    if (!isShelfTag(table.tag()))
        return 0;
    const auto& rows = m_shelves[static_cast<size_t>(shelfIndex(table.tag()))];
    return rows && !rows->empty() ? static_cast<int64_t>(rows->size()) : 1;
}

// A non-shelf table falls back to index 0. Rows past the list's end also get the status cell.
std::shared_ptr<ui::TableViewCell> StoreUserProfileViewController::cellForRow(ui::TableView& table,
                                                                              const ui::IndexPath& ip) {
    const int index = isShelfTag(table.tag()) ? shelfIndex(table.tag()) : 0;
    const auto& rows = m_shelves[static_cast<size_t>(index)];
    if (!rows || rows->empty() || ip.row >= static_cast<int64_t>(rows->size())) {
        auto cell = table.dequeueReusableCell("IdtEmpty");
        if (!cell) {
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "IdtEmpty");
            cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
            cell->textLabel().setTextAlignment(gfx::TextAlignment::Center);
            cell->textLabel().setFont(gfx::Font::systemFont(12));
            cell->textLabel().setTextColor(gfx::Color::fromWhite(0.2, 1));
        }
        cell->textLabel().setText(emptyShelfText(index));
        return cell;
    }
    // Each shelf reuses its own cells.
    const std::string identifier = "Idt" + std::to_string(index);
    auto cell = std::dynamic_pointer_cast<BookInfoTableCell>(table.dequeueReusableCell(identifier));
    if (!cell) {
        cell = BookInfoTableCell::create(identifier);
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Blue;
        cell->accessoryType = ui::TableViewCellAccessory::DisclosureIndicator;
    }
    const RZCellBookInfo& record = *(*rows)[static_cast<size_t>(ip.row)];
    cell->setBgColor(rowBackground(ip.row));
    cell->setIsNoImgMode(m_isNoImageMode);
    cell->setTbTag(table.tag());
    cell->rzBookId = record.bookId;
    cell->imageStatus = record.imageStatus;
    cell->lblBookName().setText(record.bookName);
    cell->lblAuthor().setText(record.authorName);
    cell->lblChapterName().setText(record.chapterName);
    cell->lblLstUpdateTime().setText(record.chapterUpdateTime);
    cell->reloadImage();
    // While the table drags or decelerates no cover is asked for; coverPass asks for the visible
    // rows once it stops.
    if (!table.isDragging() && !table.isDecelerating())
        askCover(table, *cell, record, ip);
    return cell;
}

// The key uses section -1 and the book id as its row, so a book on two shelves is asked for once.
// In no-image mode no mark is set, so the cover is asked for again after switching back.
void StoreUserProfileViewController::askCover(ui::TableView& table, BookInfoTableCell& cell,
                                              const RZCellBookInfo& record, const ui::IndexPath& ip) {
    // Keyed by the book: a book on two shelves is asked for once.
    const ui::IndexPath key{-1, record.bookId};
    auto& marks = dictDownMark();
    if (marks[key])
        return;
    if (!m_isNoImageMode)
        marks[key] = true;
    cell.downImageWithRZBookId(record.bookId, record.imageStatus, m_isNoImageMode, ip, table.tag());
}

// Asks covers for the visible rows that fall within the shelf's list, after scrolling stops.
void StoreUserProfileViewController::coverPass(ui::TableView& table) {
    if (!isShelfTag(table.tag()))
        return;
    const auto& rows = m_shelves[static_cast<size_t>(shelfIndex(table.tag()))];
    if (!rows || rows->empty())
        return;
    for (const auto& ip : table.indexPathsForVisibleRows())
        if (ip.row < static_cast<int64_t>(rows->size()))
            if (auto* cell = dynamic_cast<BookInfoTableCell*>(table.cellForRow(ip)))
                askCover(table, *cell, *(*rows)[static_cast<size_t>(ip.row)], ip);
}

// Row indexes outside the list, such as the status row, open nothing.
void StoreUserProfileViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    if (!isShelfTag(table.tag()))
        return;
    const auto& rows = m_shelves[static_cast<size_t>(shelfIndex(table.tag()))];
    if (!rows || ip.row < 0 || ip.row >= static_cast<int64_t>(rows->size()))
        return;
    auto details = StoreBookDetailsController::create();
    details->rzBookId = (*rows)[static_cast<size_t>(ip.row)]->bookId;
    if (auto* nav = navigationController())
        nav->pushViewController(details, true);
}

// Only shelf tables drive their header and the top panel. The top closes past an offset of 1 and
// reopens below -30; the gap keeps it from toggling near 0.
void StoreUserProfileViewController::scrollViewDidScroll(ui::ScrollView& scroll) {
    if (!isShelfTag(scroll.tag()) || m_arrRefresh.empty())
        return;
    m_arrRefresh[static_cast<size_t>(shelfIndex(scroll.tag()))]->refreshScrollViewDidScroll(scroll);
    const double y = scroll.contentOffset().y;
    if (y > 1 && m_topIsOpen)
        openTop(false);
    else if (y < -30 && !m_topIsOpen)
        openTop(true);
}

// Without deceleration the scroll has stopped already, so the stop handling runs here.
void StoreUserProfileViewController::scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) {
    if (!willDecelerate)
        whenScrollStop(scroll);
    if (isShelfTag(scroll.tag()) && !m_arrRefresh.empty())
        m_arrRefresh[static_cast<size_t>(shelfIndex(scroll.tag()))]->refreshScrollViewDidEndDragging(scroll);
}

void StoreUserProfileViewController::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    whenScrollStop(scroll);
}

// For the pager, floor((x - w/2) / w) + 1 rounds to the nearest page. With w = 320, x = 470 gives
// 0.97, so page 1; x = 500 gives 1.06, so page 2. The result is clamped to the shelves, then
// selected, asked for and given covers.
void StoreUserProfileViewController::whenScrollStop(ui::ScrollView& scroll) {
    if (&scroll == m_bottomScroll.get()) {
        const double width = scroll.frame().size.width;
        m_currPage = width > 0 ? static_cast<int>(std::floor((scroll.contentOffset().x - width / 2) / width)) + 1 : 0;
        m_currPage = std::clamp(m_currPage, 0, kShelves - 1);
        m_sectionView->setButtonSelectedAtIndexAnimate(m_currPage);
        requestBookCase(kFirstShelfTag + m_currPage);
        coverPass(*m_arrTables[static_cast<size_t>(m_currPage)]);
        return;
    }
    if (isShelfTag(scroll.tag()))
        coverPass(static_cast<ui::TableView&>(scroll));
}

// Called from the section bar: scrolls with animation and asks for the shelf when the index is in
// range.
void StoreUserProfileViewController::selectedAtIndex(int index) {
    m_currPage = index;
    m_bottomScroll->scrollToPage(index, true);
    if (index >= 0 && index < kShelves)
        requestBookCase(kFirstShelfTag + index);
}

// A pull asks for the current shelf with always set. Without user information that ask only ends
// the pull, unless a new user-information ask is started first.
void StoreUserProfileViewController::refreshTableHeaderDidTriggerRefresh(MyRefreshTableHeaderView&) {
    // Shelves wait for the user: when the site gave no answer for the user,
    // a pull asks for the user again (and the shelf follows).
    if (!m_canLoadCaseData && m_userInfoFailed && !m_userInfoLoading)
        requestUserInfo(kUserInfoTag);
    requestBookCase(kFirstShelfTag + m_currPage, true);
}

// Reloads every shelf so the cells take the current image mode.
void StoreUserProfileViewController::switchImageMode() {
    for (auto& t : m_arrTables)
        t->reloadData();
}

// Asks for user information only when the panel shows no nickname yet.
void StoreUserProfileViewController::checkLoginCallback(bool isLogin, const std::string&, const std::any&) {
    if (isLogin && m_lblNick && m_lblNick->text().empty())
        requestUserInfo(kUserInfoAfterLoginTag);
}

// Reloads the image of just the cell at ip, if that shelf's table shows it.
void StoreUserProfileViewController::storeBookCoverDown(bool, int tag, int, int64_t,
                                                        const std::optional<ui::IndexPath>& ip, const std::string&) {
    if (!isShelfTag(tag) || !ip || m_arrTables.empty())
        return;
    if (auto* cell =
            dynamic_cast<BookInfoTableCell*>(m_arrTables[static_cast<size_t>(shelfIndex(tag))]->cellForRow(*ip)))
        cell->reloadImage();
}

} // namespace pw
