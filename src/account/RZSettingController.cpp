/*
 * Builds the settings screen as a grouped table of four sections whose row titles sit in
 * m_dictMenu, keyed by the section titles in m_arrMenuTitle. The row positions fixed in
 * viewDidLoad are the indexes that cellForRow, isValueRow and didSelectRow switch on. Each cell
 * gets a tagged container, rebuilt on every fill, holding a label and, depending on the row, a
 * switch, a slider or the current value read from the shared RZConfig. Switch and slider changes
 * come back through handleSwitchChoose and handlSliderMenuSliderChooseEnd, which write the config
 * or the setting table, while value rows open a choice list through openChoiceList. viewWillAppear
 * refreshes the login row and starts a retrying avatar request, cancelled on disappearing and in
 * the destructor.
 */
#include "account/RZSettingController.h"

#include "account/AboutPagewellViewController.h"
#include "account/FeedbackViewController.h"
#include "account/LoginHelper.h"
#include "account/RZBookNotifyViewController.h"
#include "account/RZMessageViewController.h"
#include "account/RZSettingTableController.h"
#include "account/ZELLoginViewController.h"
#include "foundation/config/KeptPictures.h"
#include "foundation/config/RZConfig.h"
#include "foundation/db/SettingTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/frame/UIDeviceHardware.h"
#include "foundation/paths/AppPaths.h"
#include "foundation/util/Utils.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "site/CheckVersion.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace pw {

namespace {

constexpr const char* kNotLoggedIn = "尚未登录，点击登录";
// Keys in the setting table for the notice bar choice and the rotation choice.
constexpr const char* kSettingNoticeBar = "k_MainViewNotifyView";
constexpr const char* kSettingRotate = "k_SupportRotate";
// Marks the container view each cell gets once, so cellForRow can find it again in a reused cell.
constexpr int kContainerTag = 1001;
// askForAvatar starts at kAvatarTries, and each empty answer waits kAvatarInterval before asking
// again with one try fewer, so 10 gives at most 11 requests spread over about 10 seconds.
constexpr int kAvatarTries = 10;
constexpr double kAvatarInterval = 1.0;

// Section order matters: section indexes 0 to 3 in every table callback refer to these titles in
// this order.
const std::vector<std::string> kSections = {"用户信息", "阅读设置", "一般设置", "墨川读书"};

// Formats one double with a printf pattern; text longer than 63 bytes is cut off by the 64-byte
// buffer. A pattern of %.1f with 1.8 gives 1.8.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

// Cancels both avatar tasks, drops the version observers so no result notification reaches this
// object, and clears the delegate of the current alert.
RZSettingController::~RZSettingController() {
    m_avatarCheck.cancel();
    m_avatarLoad.cancel();
    m_versionObservers.clear();
    if (m_alert)
        m_alert->setDelegate({});
}

// titles and values are parallel lists: index i of one belongs with index i of the other, and
// markedRow returns such an index. An unknown type gives two empty lists.
RZSettingController::ChoiceList RZSettingController::choiceList(int listType) {
    ChoiceList list;
    switch (listType) {
    case kListFontSize:
        // There are 31 sizes, from 12 to 42, so a size's row is its value minus 12.
        for (int size = 12; size <= 42; ++size) {
            list.titles.push_back(std::to_string(size) + " 号");
            list.values.push_back(size);
        }
        break;
    case kListPageTurn:
        list.titles = {"无翻页效果", "仿真翻页", "左右拖动", "左右滑动", "上下拖动", "上下滑动"};
        list.values = {0, 1, 2, 3, 4, 5};
        break;
    case kListScrollSpeed:
        list.titles = {"快速", "中速", "慢速"};
        list.values = {0, 1, 2};
        break;
    case kListTheme:
        list.titles = {"羊皮卷", "羽毛", "黑色水滴", "纸质", "木纹", "西方花纹"};
        // Theme values are the background tags from kReadingBackgroundFirstTag to
        // kReadingBackgroundLastTag, paired in order with the titles above.
        for (int tag = kReadingBackgroundFirstTag; tag <= kReadingBackgroundLastTag; ++tag)
            list.values.push_back(tag);
        break;
    case kListLineSpace:
        list.titles = {"1.5 倍行距", "1.8 倍行距", "2 倍行距", "2.5 倍行距"};
        list.values = {1.5, 1.8, 2.0, 2.5};
        break;
    default:
        break;
    }
    return list;
}

// Maps the current config value to the row to check in a choice list, or to nothing.
std::optional<int64_t> RZSettingController::markedRow(int listType, const RZConfig& config) {
    int64_t row = -1;
    switch (listType) {
    case kListFontSize:
        // The font size is rounded first, so 17.6 becomes 18, which is row 6.
        row = static_cast<int64_t>(std::lround(config.fontSize())) - 12;
        break;
    case kListPageTurn:
        row = config.pageTurningType();
        break;
    case kListScrollSpeed:
        row = config.autoScrollSpeed();
        break;
    case kListTheme:
        // Without a background image, no theme row is marked.
        if (!config.useBackgroundImage())
            return std::nullopt;
        row = config.backgroundImageTag() - kReadingBackgroundFirstTag;
        break;
    case kListLineSpace: {
        const double space = config.lineSpace();
        // Line spacing is matched by fixed thresholds: 1.7 gives row 1 (1.8) and 2.3 gives row 3
        // (2.5).
        row = space < 1.6 ? 0 : space < 1.9 ? 1 : space < 2.1 ? 2 : 3;
        break;
    }
    default:
        return std::nullopt;
    }
    // A value outside the list (a hand-edited archive, a size the list does
    // not offer) marks nothing rather than a row that is not there.
    if (row < 0 || row >= static_cast<int64_t>(choiceList(listType).values.size()))
        return std::nullopt;
    return row;
}

std::string RZSettingController::themeTitle(int tag) {
    // Returns the title paired with tag, or the fallback title for a tag that is not in the list.
    const ChoiceList themes = choiceList(kListTheme);
    for (size_t i = 0; i < themes.values.size(); ++i)
        if (static_cast<int>(themes.values[i]) == tag)
            return themes.titles[i];
    return "未指定";
}

std::map<int, std::string> RZSettingController::styleByTag() {
    // Key 0 holds the fallback title, which valueText shows when no background image is used.
    std::map<int, std::string> style{{0, "未指定"}};
    const ChoiceList themes = choiceList(kListTheme);
    for (size_t i = 0; i < themes.values.size(); ++i)
        style[static_cast<int>(themes.values[i])] = themes.titles[i];
    return style;
}

void RZSettingController::viewDidLoad() {
    // A config handed in before the view loads is kept; otherwise one is fetched for the current
    // orientation.
    if (!m_rzConfig)
        m_rzConfig = RZConfig::getRZConfig(static_cast<int>(interfaceOrientation()));
    auto v = view();
    v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_table = ui::TableView::create(v->bounds(), ui::TableViewStyle::Grouped);
    m_table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_table->separatorStyle = ui::TableViewSeparatorStyle::SingleLine;
    auto self = std::static_pointer_cast<RZSettingController>(shared_from_this());
    m_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    if (device::Device::current().idiom() == device::Idiom::Pad)
        setPadUIViewTableBackgroundImage(*m_table);
    v->addSubview(m_table);

    m_arrMenuTitle = kSections;
    m_dictMenu[kSections[0]] = {""};
    // These row positions are the ones matched elsewhere: rows 0 to 4 are switches, row 9 is the
    // brightness slider, rows 5 to 8 and 10 are value rows, and row 11 is the reset.
    m_dictMenu[kSections[1]] = {"阅读时禁止屏幕关闭", "简体转繁体", "全屏幕阅读", "旋转锁定",
                                "夜间模式（关灯）",   "字体大小",   "翻页效果",   "滚屏速度",
                                "主题样式",           "阅读亮度",   "行间距",     "重置阅读设置"};
    m_dictMenu[kSections[2]] = {"书籍更新提醒", "消息中心", "清除书库缓存", "关闭主界面提醒栏"};
    // The fifth general row exists only when the hardware has no orientation lock, and cellForRow
    // gives row 4 of section 2 the rotation switch.
    if (!UIDeviceHardware::supportOrientationLock())
        m_dictMenu[kSections[2]].push_back("禁止屏幕自动翻转");
    m_dictMenu[kSections[3]] = {"关于", "意见反馈", "检查是否有新版本"};
    m_userInfo = {kNotLoggedIn};

    const auto notice = SettingTB::readSettingWithKey(kSettingNoticeBar);
    // A missing setting counts as on, and any stored value other than on counts as off.
    m_mainViewNofityOn = !notice || *notice == "on";
}

void RZSettingController::viewWillAppear(bool) {
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, !m_useCustomNavAnimate);
    m_hasLogin = LoginHelper::hasLogin();
    // The avatar shown before stays while it is read again, off the main
    // thread; logged out, there is none.
    if (!m_hasLogin)
        m_userImage.reset();
    // The login row is rebuilt from the current login state each time the screen appears.
    m_userInfo = {m_hasLogin ? LoginHelper::getUserNickName() : std::string(kNotLoggedIn)};
    if (m_table)
        m_table->reloadData();
    // Any avatar task chain from an earlier appearance is cancelled first, so only one chain runs
    // at a time.
    m_avatarCheck.cancel();
    m_avatarLoad.cancel();
    if (m_hasLogin)
        askForAvatar(kAvatarTries);
}

void RZSettingController::viewWillDisappear(bool) {
    m_avatarCheck.cancel();
    m_avatarLoad.cancel();
}

void RZSettingController::askForAvatar(int triesLeft) {
    std::weak_ptr<RZSettingController> weak = std::static_pointer_cast<RZSettingController>(shared_from_this());
    m_avatarLoad = LoginHelper::getUserImage([weak, triesLeft](std::optional<gfx::Image> image) {
        auto self = weak.lock();
        // An answer that arrives after logout, or after the controller is gone, is dropped.
        if (!self || !LoginHelper::hasLogin())
            return;
        // The row reloads only when the answer differs: a new image with another surface, or an
        // image replaced by none. The same surface again leaves the row alone.
        const bool changed = image ? !self->m_userImage || self->m_userImage->surface() != image->surface()
                                   : self->m_userImage.has_value();
        self->m_userImage = std::move(image);
        if (changed && self->m_table)
            self->m_table->reloadRows({ui::IndexPath{0, 0}});
        if (!self->m_userImage)
            self->waitForAvatar(triesLeft);
    });
}

void RZSettingController::waitForAvatar(int triesLeft) {
    // At zero tries the chain stops. Each step posts askForAvatar with one try fewer, so a count
    // of 3 asks three more times after the first request.
    if (triesLeft <= 0)
        return;
    std::weak_ptr<RZSettingController> weak = std::static_pointer_cast<RZSettingController>(shared_from_this());
    m_avatarCheck = core::RunLoop::current().postAfter(kAvatarInterval, [weak, triesLeft] {
        if (auto self = weak.lock(); self && LoginHelper::hasLogin())
            self->askForAvatar(triesLeft - 1);
    });
}

bool RZSettingController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

const std::vector<std::string>& RZSettingController::rowsOfSection(int64_t section) const {
    // Out-of-range sections, and titles missing from m_dictMenu, give a static empty list, so the
    // returned reference is always valid.
    static const std::vector<std::string> none;
    if (section < 0 || section >= static_cast<int64_t>(m_arrMenuTitle.size()))
        return none;
    auto it = m_dictMenu.find(m_arrMenuTitle[static_cast<size_t>(section)]);
    return it == m_dictMenu.end() ? none : it->second;
}

int64_t RZSettingController::numberOfRows(ui::TableView&, int64_t section) {
    return static_cast<int64_t>(rowsOfSection(section).size());
}

std::string RZSettingController::titleForHeader(ui::TableView&, int64_t section) {
    if (section < 0 || section >= static_cast<int64_t>(m_arrMenuTitle.size()))
        return {};
    return m_arrMenuTitle[static_cast<size_t>(section)];
}

double RZSettingController::heightForRow(ui::TableView&, const ui::IndexPath& ip) {
    // The user row is 60 tall when logged in, matching the second label that ends at 60; every
    // other row is 42.
    return ip.section == 0 && ip.row == 0 && m_hasLogin ? 60 : 42;
}

bool RZSettingController::isValueRow(const ui::IndexPath& ip) const {
    // Section 1 rows 5, 6, 7, 8 and 10 show a current value and open a choice list.
    return ip.section == 1 && (ip.row == 5 || ip.row == 6 || ip.row == 7 || ip.row == 8 || ip.row == 10);
}

std::string RZSettingController::valueText(const ui::IndexPath& ip) const {
    // Returns the text for a value row from the config; any other row, or no config, gives empty
    // text.
    if (!m_rzConfig || !isValueRow(ip))
        return {};
    const RZConfig& c = *m_rzConfig;
    // An index outside a title list gives empty text instead of reading past the list.
    auto titleAt = [](const std::vector<std::string>& titles, int64_t index) {
        return index >= 0 && index < static_cast<int64_t>(titles.size()) ? titles[static_cast<size_t>(index)]
                                                                        : std::string();
    };
    switch (ip.row) {
    case 5:
        return format("%.0f 号", c.fontSize());
    case 6:
        return titleAt(m_pageCurlTitles, c.pageTurningType());
    case 7:
        return titleAt(m_autoScrollSpeedTitles, c.autoScrollSpeed());
    case 8:
    {
        // A theme tag not in m_style falls back to the entry under 0, which must exist, since at
        // throws otherwise.
        const auto it = m_style.find(c.useBackgroundImage() ? c.backgroundImageTag() : 0);
        return it != m_style.end() ? it->second : m_style.at(0);
    }
    case 10:
        return format("%.1f 倍", c.lineSpace());
    default:
        return {};
    }
}

std::shared_ptr<ui::Label> RZSettingController::genLabelWithFrame(const gfx::Rect& frame, double fontSize,
                                                                  const std::string& text, ui::View& container) {
    // Same as the other overload, with black text.
    return genLabelWithFrame(frame, fontSize, gfx::Color::black(), text, container);
}

std::shared_ptr<ui::Label> RZSettingController::genLabelWithFrame(const gfx::Rect& frame, double fontSize,
                                                                  const gfx::Color& colour, const std::string& text,
                                                                  ui::View& container) {
    auto label = ui::View::create<ui::Label>(frame);
    label->setFont(gfx::Font::boldSystemFont(fontSize));
    label->setTextColor(colour);
    label->setBackgroundColor(gfx::Color::clear());
    label->setText(text);
    container.addSubview(label);
    return label;
}

std::shared_ptr<ui::Switch> RZSettingController::genSwitchWithContainer(ui::View& container, int tag) {
    auto sw = ui::View::create<ui::Switch>();
    const gfx::Size size = sw->sizeThatFits({});
    const gfx::Rect b = container.bounds();
    // The switch sits 5 points in from the right and is centred vertically: a 320 by 42 container
    // and a 79 by 27 switch give x 236 and y 7.5.
    sw->setFrame(gfx::Rect(b.width() - size.width - 5, b.height() / 2 - size.height / 2, size.width, size.height));
    std::weak_ptr<RZSettingController> weak = std::static_pointer_cast<RZSettingController>(shared_from_this());
    sw->addTarget(
        [weak](ui::Control& c) {
            if (auto self = weak.lock())
                self->handleSwitchChoose(c.tag(), static_cast<ui::Switch&>(c).isOn());
        },
        ui::ControlEventValueChanged);
    sw->setOn(true);
    sw->setTag(tag);
    container.addSubview(sw);
    return sw;
}

std::shared_ptr<ui::Slider> RZSettingController::genSliderWithContainer(ui::View& container, int tag, float maxValue,
                                                                        float minValue, float defaultValue) {
    // The slider is 160 wide and starts 165 in from the right, leaving a 5 point margin. Minimum
    // and maximum are set before the value.
    auto slider = ui::View::create<ui::Slider>(gfx::Rect(container.bounds().width() - 165, 8, 160, 23));
    slider->setTag(tag);
    slider->minimumValue = minValue;
    slider->maximumValue = maxValue;
    slider->setValue(defaultValue);
    std::weak_ptr<RZSettingController> weak = std::static_pointer_cast<RZSettingController>(shared_from_this());
    slider->addTarget(
        [weak](ui::Control& c) {
            if (auto self = weak.lock())
                self->handlSliderMenuSliderChooseEnd(c.tag(), static_cast<ui::Slider&>(c).value());
        },
        // Let go past the track's end, the value already shown is stored too.
        ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside);
    container.addSubview(slider);
    return slider;
}

std::shared_ptr<ui::TableViewCell> RZSettingController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    // All rows share one reuse identifier. Each fill clears and rebuilds the container, so a
    // reused cell keeps nothing of its previous row.
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell) {
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "Cell");
        auto container = ui::View::create(cell->contentView().bounds());
        container->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        container->setTag(kContainerTag);
        cell->contentView().addSubview(container);
    }
    // Laid out at the row's size first, so the controls find the right edge.
    cell->setFrame(gfx::Rect(0, 0, table.bounds().width(), heightForRow(table, ip)));
    cell->layoutSubviews();
    ui::View* container = nullptr;
    for (const auto& v : cell->contentView().subviews())
        if (v->tag() == kContainerTag)
            container = v.get();
    // Without the container or a config, the cell is returned bare.
    if (!container || !m_rzConfig)
        return cell;
    container->setFrame(cell->contentView().bounds());
    while (!container->subviews().empty())
        container->subviews().back()->removeFromSuperview();

    // These are the defaults for a row with a disclosure arrow; switch rows, the slider row and
    // some plain rows override them below.
    cell->accessoryType = ui::TableViewCellAccessory::DisclosureIndicator;
    cell->selectionStyle = ui::TableViewCellSelectionStyle::Blue;
    const auto& rows = rowsOfSection(ip.section);
    // The user row takes its text from m_userInfo, and the others take theirs from the section's
    // titles.
    const std::string text = ip.section == 0 ? (m_userInfo.empty() ? std::string() : m_userInfo.front())
                             : ip.row < static_cast<int64_t>(rows.size()) ? rows[static_cast<size_t>(ip.row)]
                                                                          : std::string();
    genLabelWithFrame(gfx::Rect(10, 5, 160, 32), 14, text, *container);
    const double right = container->bounds().width();
    const RZConfig& c = *m_rzConfig;

    // Each switch row drops the arrow and selection, so a tap on the row itself does nothing and
    // only the switch acts.
    auto addSwitch = [&](int tag, bool on) {
        auto sw = genSwitchWithContainer(*container, tag);
        sw->setAutoresizingMask(ui::FlexibleLeftMargin);
        sw->setOn(on);
        cell->accessoryType = ui::TableViewCellAccessory::None;
        cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    };

    if (ip.section == 0) {
        cell->accessoryType = ui::TableViewCellAccessory::None;
        if (m_hasLogin) {
            genLabelWithFrame(gfx::Rect(15, 40, 160, 20), 11, gfx::Color::gray(), "切换登录用户", *container);
            // The avatar stands 60 in from the right at the size kept_places::kSettingsHead. It
            // stays empty until askForAvatar delivers an image and reloads this row.
            auto avatar = ui::View::create<ui::ImageView>(gfx::Rect({right - 60, 5}, kept_places::kSettingsHead));
            avatar->setAutoresizingMask(ui::FlexibleLeftMargin);
            if (m_userImage)
                avatar->setImage(*m_userImage);
            container->addSubview(avatar);
        }
    } else if (ip.section == 1) {
        switch (ip.row) {
        case 0:
            addSwitch(kTagKeepAwake, c.idleTimerDisabled());
            break;
        case 1:
            addSwitch(kTagBig5, c.convertToBig5());
            break;
        case 2:
            addSwitch(kTagFullScreen, c.fullScreenRead());
            break;
        case 3:
            addSwitch(kTagRotateLock, c.rotateLock());
            break;
        case 4:
            // The night switch shows the inverse of lightOn, and handleSwitchChoose writes it back
            // inverted.
            addSwitch(kTagNight, !c.lightOn());
            break;
        case 9: {
            auto slider =
                genSliderWithContainer(*container, kTagBrightness, 100, 0, static_cast<float>(c.screenBrightness()));
            slider->setAutoresizingMask(ui::FlexibleLeftMargin);
            cell->accessoryType = ui::TableViewCellAccessory::None;
            cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
            break;
        }
        // The reset row has no arrow but stays selectable, since didSelectRow performs the reset.
        case 11:
            cell->accessoryType = ui::TableViewCellAccessory::None;
            break;
        default:
            if (isValueRow(ip)) {
                auto value = ui::View::create<ui::Label>(gfx::Rect(right - 80, 7, 70, 26));
                value->setFont(gfx::Font::systemFont(14));
                value->setTextColor(m_txtColor);
                value->setBackgroundColor(gfx::Color::clear());
                value->setTextAlignment(gfx::TextAlignment::Right);
                value->setAutoresizingMask(ui::FlexibleLeftMargin);
                value->setText(valueText(ip));
                container->addSubview(value);
            }
            break;
        }
    } else if (ip.section == 2) {
        // Row 2 clears the cache when tapped and has no arrow. Row 3's switch is on when the
        // notice bar is closed.
        if (ip.row == 2)
            cell->accessoryType = ui::TableViewCellAccessory::None;
        else if (ip.row == 3)
            addSwitch(kTagCloseNoticeBar, !m_mainViewNofityOn);
        else if (ip.row == 4) {
            auto* app = PagewellAppDelegate::shared();
            // On means rotation is off; without an app delegate, the switch shows on.
            addSwitch(kTagNoRotation, !(app && app->supportRotate()));
        }
    } else if (ip.section == 3 && ip.row == 2) {
        cell->accessoryType = ui::TableViewCellAccessory::None;
    }
    return cell;
}

void RZSettingController::openChoiceList(const ui::IndexPath& ip) {
    // Any row other than 5 to 8 maps to line spacing. didSelectRow only calls this for value rows,
    // so that row is 10.
    int type = kListFontSize;
    switch (ip.row) {
    case 5:
        type = kListFontSize;
        break;
    case 6:
        type = kListPageTurn;
        break;
    case 7:
        type = kListScrollSpeed;
        break;
    case 8:
        type = kListTheme;
        break;
    default:
        type = kListLineSpace;
        break;
    }
    auto list = RZSettingTableController::create();
    const auto& rows = rowsOfSection(ip.section);
    // ip.row must be within the section's rows, which isValueRow guarantees for the caller in this
    // file.
    list->setTitle(rows[static_cast<size_t>(ip.row)]);
    switch (type) {
    case kListFontSize:
        list->setArrMenuTitles(m_fontTitles);
        list->setArrMenuValues(m_fontValues);
        break;
    case kListPageTurn:
        list->setArrMenuTitles(m_pageCurlTitles);
        list->setArrMenuValues(m_pageCurlValues);
        break;
    case kListScrollSpeed:
        list->setArrMenuTitles(m_autoScrollSpeedTitles);
        list->setArrMenuValues(m_autoScrollSpeedValues);
        break;
    case kListTheme:
        list->setArrMenuTitles(m_styleTitles);
        list->setArrMenuValues(m_styleValues);
        break;
    default:
        list->setArrMenuTitles(m_lineSpaceTitles);
        list->setArrMenuValues(m_lineSpaceValues);
        break;
    }
    list->setRzConfig(m_rzConfig);
    list->setSetType(type);
    // No row is marked when markedRow finds the config value outside the list.
    if (auto row = markedRow(type, *m_rzConfig))
        list->setLstIndexPath(ui::IndexPath{0, *row});
    if (auto* nav = navigationController())
        nav->pushViewController(list, true);
}

void RZSettingController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto* nav = navigationController();
    if (ip.section == 0 && ip.row == 0) {
        auto login = ZELLoginViewController::create();
        login->setHidesBottomBarWhenPushed(true);
        std::weak_ptr<RZSettingController> weak = std::static_pointer_cast<RZSettingController>(shared_from_this());
        // The login screen reaches afterLogin only through a weak pointer, so it does not keep the
        // settings screen alive.
        login->setCallbackTarget(weak);
        login->setCallbackSelector([weak](const std::any&) {
            if (auto self = weak.lock())
                self->afterLogin();
        });
        login->setDisableAutoLogin(true);
        if (nav)
            nav->pushViewController(login, true);
    } else if (ip.section == 1 && isValueRow(ip) && m_rzConfig) {
        openChoiceList(ip);
    } else if (ip.section == 1 && ip.row == 11 && m_rzConfig) {
        // The config is reset and saved, then the whole table is reloaded so every switch and
        // value shows the defaults before the alert.
        m_rzConfig->reset();
        m_rzConfig->saveConfig();
        table.reloadData();
        showAlert("阅读设置已重置");
    } else if (ip.section == 2 && (ip.row == 0 || ip.row == 1)) {
        std::shared_ptr<ui::ViewController> next;
        if (ip.row == 0)
            next = RZBookNotifyViewController::create();
        else
            next = RZMessageViewController::create();
        if (nav)
            nav->pushViewController(next, true);
    } else if (ip.section == 2 && ip.row == 2) {
        clearStoreCache();
    } else if (ip.section == 3 && ip.row < 2) {
        std::shared_ptr<ui::ViewController> next;
        if (ip.row == 0)
            next = AboutPagewellViewController::create();
        else
            next = FeedbackViewController::create();
        if (nav)
            nav->pushViewController(next, true);
    } else if (ip.section == 3 && ip.row == 2) {
        startVersionCheck();
    }
    // Deselection runs after every branch, including for rows that do nothing.
    table.deselectRow(ip, true);
}

void RZSettingController::handleSwitchChoose(int tag, bool on) {
    if (!m_rzConfig)
        return;
    RZConfig& c = *m_rzConfig;
    switch (tag) {
    case kTagKeepAwake:
        // The front end turns the desktop's screen saver off while this is set.
        ui::Application::shared().setIdleTimerDisabled(on);
        c.setIdleTimerDisabled(on);
        break;
    case kTagBig5:
        c.setConvertToBig5(on);
        break;
    case kTagFullScreen:
        c.setFullScreenRead(on);
        break;
    case kTagRotateLock:
        c.setRotateLock(on);
        break;
    case kTagNight:
        // Night mode on means the light is off.
        c.setLightOn(!on);
        break;
    case kTagCloseNoticeBar:
        m_mainViewNofityOn = !on;
        // The notice bar choice lives in the setting table, and only closing it is broadcast; the
        // config is still saved after this case.
        if (m_mainViewNofityOn) {
            SettingTB::saveSettingWithKey(kSettingNoticeBar, "on");
        } else {
            core::NotificationCenter::defaultCenter().post("NSNotificationCenter_CloseMainViewNotify");
            SettingTB::saveSettingWithKey(kSettingNoticeBar, "off");
        }
        break;
    case kTagNoRotation: {
        // Rotation support is the inverse of the switch, and so is the stored value: switch on
        // stores off.
        if (auto* app = PagewellAppDelegate::shared())
            app->setSupportRotate(!on);
        SettingTB::saveSettingWithKey(kSettingRotate, on ? "off" : "on");
        break;
    }
    default:
        // An unknown tag returns without saving.
        return;
    }
    c.saveConfig();
}

void RZSettingController::handlSliderMenuSliderChooseEnd(int tag, float value) {
    if (tag != kTagBrightness || !m_rzConfig)
        return;
    // The slider's float is truncated toward zero, so 57.9 is stored as 57.
    m_rzConfig->setScreenBrightness(static_cast<int>(value));
    m_rzConfig->saveConfig();
}

void RZSettingController::clearStoreCache() {
    const std::filesystem::path folder = AppPaths::storeCache();
    std::error_code ec;
    // A folder that is not there cannot be removed: that is a failure too
    // (removing everything under a missing path succeeds here otherwise).
    if (!std::filesystem::exists(folder, ec) && !ec)
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    else if (!ec)
        std::filesystem::remove_all(folder, ec);
    // Either failure shows the system's error text and skips recreating the folder.
    if (ec) {
        showAlert("清除书库缓存失败（" + ec.message() + "）");
        return;
    }
    std::error_code made;
    // The emptied folder is made again; a failure here gets its own message.
    std::filesystem::create_directories(folder, made);
    showAlert(made ? "清除书库缓存失败，您可能需要重启下本程序..." : "清除书库缓存成功");
}

void RZSettingController::startVersionCheck() {
    // The checker is made once and reused for later taps.
    if (!m_checkVersion)
        m_checkVersion = CheckVersion::create();
    // A second tap while a check runs must not answer twice.
    if (m_versionObservers.empty()) {
        std::weak_ptr<RZSettingController> weak = std::static_pointer_cast<RZSettingController>(shared_from_this());
        auto& nc = core::NotificationCenter::defaultCenter();
        m_versionObservers.push_back(nc.addObserver("NSNotificationCenter_NoNewVersion", [weak](const auto&) {
            if (auto self = weak.lock())
                self->noNewVersion();
        }));
        m_versionObservers.push_back(nc.addObserver("NSNotificationCenter_VersionCheckFailed", [weak](const auto&) {
            if (auto self = weak.lock())
                self->versionCheckFailed();
        }));
    }
    // The check starts on every tap, even when the observers were already in place.
    m_checkVersion->checkVersion();
}

void RZSettingController::noNewVersion() {
    // Each answer clears both observers, so the next tap registers them again.
    m_versionObservers.clear();
    showAlert("当前已经是最新的版本了");
}

void RZSettingController::versionCheckFailed() {
    m_versionObservers.clear();
    showAlert("服务目前不可用");
}

void RZSettingController::showAlert(const std::string& message) {
    // Each call replaces m_alert with a new alert, and the destructor clears the delegate of
    // whichever alert is current.
    m_alert = ui::AlertView::create("提示", message, {}, "知道了");
    m_alert->show();
}

} // namespace pw
