// The reading screen's menus: building and placing them, showing and closing
// them, and what each of their controls does.

#include "foundation/config/RZConfig.h"
#include "foundation/db/BookTB.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/Device.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/NavigationController.h"
#include "reader/ColorPickerBoxView.h"
#include "reader/PageBottomMenu.h"
#include "reader/PageBottomMenuLayout.h"
#include "reader/PageBottomSubMenu.h"
#include "reader/PageMenuChapter.h"
#include "reader/PageMenuInteractive.h"
#include "reader/PageSliderMenu.h"
#include "reader/PageSliderMenuLayout.h"
#include "reader/PageTopMenu.h"
#include "reader/PageTopMenuLayout.h"
#include "reader/PageTopMenuShadow.h"
#include "reader/PageViewController.h"
#include "reader/ReaderMenuKit.h"
#include "reading/turn/PageManager.h"

#include <cstdio>

namespace pw {

namespace {

PageViewController::ScreenMaker& contentsMaker() {
    static PageViewController::ScreenMaker maker;
    return maker;
}
PageViewController::ScreenMaker& settingsMaker() {
    static PageViewController::ScreenMaker maker;
    return maker;
}
PageViewController::ScreenMaker& interactiveMaker() {
    static PageViewController::ScreenMaker maker;
    return maker;
}

// Only the tablet idiom counts here. On a tablet, initialReadPageMenu places the chapter and
// interactive menus for the tablet, and layoutReadPageMenu then leaves them where they are.
bool menusOnTablet() {
    return device::Device::current().idiom() == device::Idiom::Pad;
}

// Rounds to the nearest whole number for the slider title: 37.6 gives "38" and 37.4 gives "37".
// The slider values shown here lie in 0..100, well inside the buffer.
std::string wholeNumber(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

} // namespace

// The makers are function-local statics, so one maker serves every reading screen. Until a setter
// fills one, it stays empty and handleBtnChoose or handleInteractiveMenuChoose pushes nothing for
// it.
void PageViewController::setContentsScreenMaker(ScreenMaker maker) {
    contentsMaker() = std::move(maker);
}
void PageViewController::setSettingsScreenMaker(ScreenMaker maker) {
    settingsMaker() = std::move(maker);
}
void PageViewController::setInteractiveScreenMaker(ScreenMaker maker) {
    interactiveMaker() = std::move(maker);
}

// Upside-down portrait also counts as portrait, and both landscape sides do not. The colour
// buttons pass this on, so a preset background is set for the orientation being read in.
bool PageViewController::isPortrait() const {
    const auto o = interfaceOrientation();
    return o == device::Orientation::Portrait || o == device::Orientation::PortraitUpsideDown;
}

// False when there is no configuration. Each colour-box answer below returns at once unless this
// is true.
bool PageViewController::lightOn() const {
    return m_config && m_config->lightOn();
}

// --- building and placing ---

void PageViewController::initialReadPageMenu() {
    // Every menu is created hidden and added to the view here. The show methods reveal them later,
    // and the close methods hide them without removing them.
    auto v = view();
    const double w = v->bounds().width(), h = v->bounds().height();
    const bool full = m_config && m_config->fullScreenRead();
    const bool tablet = menusOnTablet();
    auto add = [&](const std::shared_ptr<ui::View>& menu) {
        menu->setHidden(true);
        v->addSubview(menu);
    };
    m_bottomMenu = PageBottomMenu::create(pageBottomMenuFrame(w, h));
    // Full-screen reading puts the top bar 20 points down, and otherwise it sits at the top. The
    // shadow and the chapter side menu take their frames from the bar, so the bar must be made
    // first.
    m_topMenu = PageTopMenu::create({0, full ? 20.0 : 0.0, w, 44});
    m_topMenuShadow = PageTopMenuShadow::create(readerTopMenuShadowFrame(m_topMenu->frame()));
    m_chapterMenu = PageMenuChapter::create(pageMenuChapterFrame(tablet, m_topMenu->frame().maxY(), false));
    // The book format decides the slider panel's frame and whether it has previous and next
    // chapter buttons. addSliderMenuHandler wires those buttons only when they exist.
    const auto slider = pageSliderMenuLayout(w, h, bookFormat);
    m_sliderMenu = PageSliderMenu::create(slider.frame);
    m_sliderMenu->setShowChapterNav(slider.showChapterNav);
    m_bottomSubMenu = PageBottomSubMenu::create(pageBottomSubMenuFrame(w, h));
    for (const std::shared_ptr<ui::View>& menu :
         {std::static_pointer_cast<ui::View>(m_bottomMenu), std::static_pointer_cast<ui::View>(m_topMenu),
          std::static_pointer_cast<ui::View>(m_topMenuShadow), std::static_pointer_cast<ui::View>(m_chapterMenu),
          std::static_pointer_cast<ui::View>(m_sliderMenu), std::static_pointer_cast<ui::View>(m_bottomSubMenu)})
        add(menu);
    // Only bookFormat 1, which addBtnHandler treats as a site book, gets the interactive menu. For
    // any other format m_interactiveMenu stays null, and each use checks for that.
    if (bookFormat == 1) {
        m_interactiveMenu = PageMenuInteractive::create(pageMenuInteractiveFrame(tablet, m_chapterMenu->frame()));
        add(m_interactiveMenu);
    }
}

void PageViewController::layoutReadPageMenu() {
    // This needs initialReadPageMenu to have run first. On a tablet, the frames made there are
    // kept.
    if (!m_topMenu || !m_chapterMenu || menusOnTablet())
        return;
    // Below the shut bar: the side buttons hide while the panel is open and
    // come back when it folds shut, without being placed again.
    m_chapterMenu->setFrame(pageMenuChapterFrame(false, m_topMenu->frame().y() + kTopMenuShutHeight, true));
    // The interactive menu is placed from the chapter menu's new frame, so it must come after that
    // setFrame.
    if (m_interactiveMenu)
        m_interactiveMenu->setFrame(pageMenuInteractiveFrame(false, m_chapterMenu->frame()));
}

// --- the reading menu ---

void PageViewController::showReadPageMenu() {
    // The menu opens only from plain reading, state 0. A tap while a panel, a sub-menu, the colour
    // box or the auto scroll is active leaves the state as it is.
    if (m_pageState != 0)
        return;
    // The state is set before the null check, so the screen counts as in the menu even if the
    // menus were never built.
    m_pageState = PageStateMainMenu;
    if (!m_topMenu)
        return;
    m_bottomMenu->genMenuAndShow();
    m_topMenu->genMenuAndShow();
    m_chapterMenu->genMenuAndShow();
    m_topMenuShadow->genMenuAndShow();
    if (m_interactiveMenu)
        m_interactiveMenu->genMenuAndShow();
    // The bottom menu's hasAddHandler guards the wiring, and addBtnHandler sets it at its end. So
    // the targets are added on the first show only.
    if (!m_bottomMenu->hasAddHandler)
        addBtnHandler();

    // The top menu's controls are refreshed from the stored configuration on every show. Changes
    // made on the settings screen or by the rotation lock appear the next time the menu opens.
    auto& top = *m_topMenu;
    const auto& config = *m_config;
    top.setCurrentPageTurningStyle(config.pageTurningType());
    top.setCurrentAutoScrollSpeed(config.autoScrollSpeed());
    top.setCurrentBrightness(static_cast<float>(config.screenBrightness()));
    top.setLightOn(config.lightOn());
    top.setRotateLock(config.rotateLock());
    top.setFullScreen(config.fullScreenRead());
    top.setBtnFontSize(config.fontSize());
    // Font size runs from 12 to 42. Both buttons are first enabled, and then the one at a bound is
    // greyed out: size 12 greys decrease only, and size 42 greys increase only.
    readermenu::setUsable(*top.btnFontSizeDecrease, true);
    readermenu::setUsable(*top.btnFontSizeIncrease, true);
    const int size = static_cast<int>(config.fontSize());
    if (size == 12)
        readermenu::setUsable(*top.btnFontSizeDecrease, false);
    else if (size == 42)
        readermenu::setUsable(*top.btnFontSizeIncrease, false);

    // The notify button's title and tag follow the stored setting. Tag 10021 turns update
    // notification on and 10022 turns it off (see handleBtnChoose). A local book always gets
    // 10021, and addBtnHandler greys the button out for it.
    const bool notify = bookFormat == 1 && BookTB::isSetBookUpdateNotifyRZBookId(rzBookId);
    m_bottomMenu->btnNotifyUpdate->setTitle(notify ? "取消提醒" : "更新提醒");
    m_bottomMenu->btnNotifyUpdate->setTag(notify ? 10022 : 10021);
}

void PageViewController::addBtnHandler() {
    // Every target captures this weak pointer, so the menus never keep the screen alive. A tap
    // that comes after the screen is gone does nothing.
    std::weak_ptr<PageViewController> weak = self();
    auto wire = [weak](ui::Button& b, int tag) {
        // A negative tag keeps the button's own tag. Every call below passes a fixed tag, which
        // handleBtnChoose switches on.
        if (tag >= 0)
            b.setTag(tag);
        b.addTarget(
            [weak](ui::Control& sender) {
                if (auto s = weak.lock())
                    s->handleBtnChoose(sender.tag());
            },
            ui::ControlEventTouchUpInside);
    };
    auto& bottom = *m_bottomMenu;
    wire(*bottom.btnAddBookmark, 10001);
    wire(*bottom.btnNotifyUpdate, 10021);
    wire(*bottom.btnUpdate, 10005);
    wire(*bottom.btnJump, 10012);
    wire(*bottom.btnMoreSettings, 10020);
    wire(*m_chapterMenu->btnChaptersAndBookmark, 10011);
    const bool site = bookFormat == 1;
    m_chapterMenu->btnChaptersAndBookmark->setTitle(site ? "目 录" : "书签目录");
    bottom.btnAddBookmark->setTitle(site ? "书签" : "加书签");
    // A site book's side tab opens the contents alone, and its bookmark button
    // the bookmark choices; a local book's adds a bookmark at once.
    for (auto [button, image] :
         {std::pair{m_chapterMenu->btnChaptersAndBookmark.get(),
                    site ? "v2_icon_read_dir_2.png" : "v2_icon_read_dir.png"},
          std::pair{bottom.btnAddBookmark.get(), site ? "icon_bookmark_menu.png" : "icon_addbookmark_2.png"}})
        if (auto img = ui::BundleImage::named(image); !img.isNull())
            button->setBackgroundImage(img);
    // Update and update notification exist only for site books. A local book gets both buttons
    // greyed out.
    if (!site) {
        readermenu::setUsable(*bottom.btnUpdate, false);
        readermenu::setUsable(*bottom.btnNotifyUpdate, false);
    }
    // The zoom button goes to handleInteractiveMenuChoose rather than to the tag switch. The
    // interactive menu's flag is set here, and the other menus' flags are set at the end.
    if (m_interactiveMenu) {
        m_interactiveMenu->btnZoom->addTarget(
            [weak](ui::Control&) {
                if (auto s = weak.lock())
                    s->handleInteractiveMenuChoose();
            },
            ui::ControlEventTouchUpInside);
        m_interactiveMenu->hasAddHandler = true;
    }

    auto& top = *m_topMenu;
    wire(*top.btnTopBack, 18008);
    wire(*top.btnTopLight, 18018);
    wire(*top.btnTopScreenOrientation, 18019);
    wire(*top.btnFontSizeDecrease, 10074);
    wire(*top.btnFontSizeIncrease, 10075);
    wire(*top.btnFullScreen, 10073);
    // While the thumb moves, the brightness is applied without being saved. The release target
    // below stores it.
    top.sliderBrightness->addTarget(
        [weak](ui::Control& c) {
            if (auto s = weak.lock())
                s->handleBrightnessChoose(static_cast<ui::Slider&>(c).value());
        },
        ui::ControlEventValueChanged);
    top.sliderBrightness->addTarget(
        [weak](ui::Control& c) {
            if (auto s = weak.lock())
                s->handleBrightnessChooseEnd(static_cast<ui::Slider&>(c).value());
        },
        // Let go past the track's end, the brightness already shown is kept too.
        ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside);
    // The orientation is read when the tap happens, not when the handler is wired. A rotation made
    // after wiring therefore still picks the right preset image.
    auto colour = [weak](ui::Button& b, int tag) {
        b.setTag(tag);
        b.addTarget(
            [weak](ui::Control& sender) {
                if (auto s = weak.lock())
                    s->handleColorBtnChoose(sender.tag(), s->isPortrait());
            },
            ui::ControlEventTouchUpInside);
    };
    // The six presets get consecutive tags from kReadingBackgroundFirstTag. handleColorBtnChoose
    // accepts tags up to kReadingBackgroundLastTag.
    for (int i = 0; i < 6; ++i)
        colour(*top.backgroundButtons[i], kReadingBackgroundFirstTag + i);
    colour(*top.btnBackgroundColorPicker, 15007);
    colour(*top.btnFontColorPicker, 15008);
    // The turning and speed buttons keep the tags the top menu gave them. The tag is handed on as
    // the turning type or the scroll speed.
    for (auto& b : top.turningButtons)
        b->addTarget(
            [weak](ui::Control& sender) {
                if (auto s = weak.lock())
                    s->handlePageTurningBtnChoose(sender.tag());
            },
            ui::ControlEventTouchUpInside);
    for (auto& b : top.speedButtons)
        b->addTarget(
            [weak](ui::Control& sender) {
                if (auto s = weak.lock())
                    s->handleAutoScrollBtnChoose(sender.tag());
            },
            ui::ControlEventTouchUpInside);
    // These flags are set last. showReadPageMenu tests them, so calling this again would add every
    // target a second time.
    bottom.hasAddHandler = true;
    top.hasAddHandler = true;
    m_chapterMenu->hasAddHandler = true;
}

void PageViewController::closeReadPageMenu() {
    // The slider panel and the two-button sub-menu are not in this list, because they have their
    // own hide methods. Null entries are skipped: the interactive menu of a non-site book, or
    // menus never built.
    for (ReaderMenuView* menu :
         {static_cast<ReaderMenuView*>(m_bottomMenu.get()), static_cast<ReaderMenuView*>(m_topMenu.get()),
          static_cast<ReaderMenuView*>(m_chapterMenu.get()), static_cast<ReaderMenuView*>(m_interactiveMenu.get()),
          static_cast<ReaderMenuView*>(m_topMenuShadow.get())})
        if (menu)
            menu->close();
    // The state goes back to plain reading, whatever bits were set.
    m_pageState = 0;
}

// This only hides the status bar, and only when reading full screen; nothing here shows it again.
void PageViewController::hideStatusBarWhenFullScreen() {
    if (m_config && m_config->fullScreenRead())
        ui::Application::shared().setStatusBarHidden(true);
}

void PageViewController::closeReadPageMenuAndHideStatusBar() {
    closeReadPageMenu();
    hideStatusBarWhenFullScreen();
}

void PageViewController::handleBtnChoose(int tag) {
    auto* nav = navigationController();
    switch (tag) {
    case 10001:
        // A site book opens the bookmark sub-menu. A local book instead calls animateToPoint 40
        // points below the last touch, closes the menu and adds a bookmark at once.
        if (bookFormat == 1) {
            closeReadPageMenu();
            showPageBookmarkMenu();
        } else if (m_pageMgr) {
            m_pageMgr->animateToPoint({m_currentTouchPoint.x, m_currentTouchPoint.y + 40});
            closeReadPageMenuAndHideStatusBar();
            m_pageMgr->addBookmark();
        }
        break;
    case 10011:
        // With no navigation controller or no maker, nothing is pushed, but the menu still closes
        // below.
        if (nav && contentsMaker())
            if (auto screen = contentsMaker()(*this)) {
                // The list slides in by the reader's own push, from the side
                // the list will leave by.
                nav->pushViewController(screen, false);
                // Portrait slides in from the left, landscape right from the top, and any other
                // orientation from the bottom. The push itself is unanimated, and this transition
                // on the navigation view supplies the motion.
                const auto o = interfaceOrientation();
                const auto from = isPortrait()                               ? ui::TransitionSubtype::FromLeft
                                  : o == device::Orientation::LandscapeRight ? ui::TransitionSubtype::FromTop
                                                                             : ui::TransitionSubtype::FromBottom;
                addNavigationTransition(ui::TransitionType::Push, from, 0.2);
            }
        closeReadPageMenu();
        break;
    case 10005:
        closeReadPageMenu();
        showPageDownMenu();
        break;
    case 10012: {
        closeReadPageMenu();
        // The jump panel opens at the current percent: 37.6 shows "38" in the title while the
        // slider stands at 37.6. Without a manager, both start at 0.
        const double p = m_pageMgr ? m_pageMgr->getCorrectionOfPercent() : 0;
        // showPageSliderMenu must come first, because setupSliderMenuStatus writes the title only
        // while PageStatePercentJump is set.
        showPageSliderMenu(PageStatePercentJump);
        setupSliderMenuStatus(wholeNumber(p));
        setupSliderWithMinMaxDefault(0, 100, static_cast<float>(p));
        break;
    }
    case 10020:
        if (nav && settingsMaker())
            if (auto screen = settingsMaker()(*this)) {
                // The reader's own way back: "完成" re-reads what the settings changed.
                screen->setTitle("设置面板");
                // With the back button hidden, "完成" is the only way back, and it goes through
                // settingDoneClick.
                screen->navigationItem().hidesBackButton = true;
                std::weak_ptr<PageViewController> weak = self();
                screen->navigationItem().rightBarButtonItem = ui::BarButtonItem::withTitle("完成", [weak] {
                    if (auto s = weak.lock())
                        s->settingDoneClick();
                });
                // The navigation bar is shown for the settings screen, and settingDoneClick hides
                // it again. The menu is left as it is in this case.
                nav->setNavigationBarHidden(false, false);
                nav->pushViewController(screen, false);
                addNavigationTransition(ui::TransitionType::Flip, ui::TransitionSubtype::FromLeft, 0.6);
            }
        break;
    case 10021:
    case 10022: {
        // The flag is stored first, then the menu closes, and the tip says which way it went.
        const bool on = tag == 10021;
        BookTB::setNotifyBookUpdateByRZBookId(rzBookId, on);
        closeReadPageMenuAndHideStatusBar();
        showTip(on ? "设置更新提醒成功" : "取消更新提醒成功", 2.0);
        break;
    }
    case 10073:
        // This toggles and stores full-screen reading, then lays the screen out again with a
        // reload before the menu closes.
        m_config->setFullScreenRead(!m_config->fullScreenRead());
        changeToFullScreenModeIfNeeded(true);
        closeReadPageMenu();
        break;
    case 10074:
    case 10075: {
        // The stored size is truncated. Decrease works only from 13 up and increase only from 41
        // down, so the new size stays within 12..42. Reaching a bound greys that button and
        // re-enables the other: 13 minus one gives 12, which greys decrease.
        const int size = static_cast<int>(m_config->fontSize());
        auto& top = *m_topMenu;
        if (tag == 10074 && size >= 13) {
            handleFontSizeChoose(size - 1);
            if (size - 1 == 12)
                readermenu::setUsable(*top.btnFontSizeDecrease, false);
            readermenu::setUsable(*top.btnFontSizeIncrease, true);
        } else if (tag == 10075 && size <= 41) {
            handleFontSizeChoose(size + 1);
            if (size + 1 == 42)
                readermenu::setUsable(*top.btnFontSizeIncrease, false);
            readermenu::setUsable(*top.btnFontSizeDecrease, true);
        }
        break;
    }
    case 18008:
        goToMainView();
        break;
    case 18018:
        // The manager switches the light. The button then reads the stored value back, so it shows
        // the configuration's state even without a manager.
        if (m_pageMgr)
            m_pageMgr->lightSwitch();
        m_topMenu->setLightOn(m_config->lightOn());
        break;
    case 18019: {
        // The rotation lock works the same way: the manager toggles it, the stored value drives
        // the button, and the tip reports the new state.
        if (m_pageMgr)
            m_pageMgr->rotateLock();
        const bool locked = m_config->rotateLock();
        m_topMenu->setRotateLock(locked);
        closeReadPageMenuAndHideStatusBar();
        showTip(locked ? "已锁定旋转" : "锁定旋转已取消", 1.0);
        break;
    }
    default:
        break;
    }
}

void PageViewController::settingDoneClick() {
    // Cleared before the pop, whose appearance reads it at once: the page is
    // laid out again for whatever the settings changed.
    m_lastUIInterfaceOrientation = 0;
    if (auto* nav = navigationController()) {
        // Both the pop and hiding the bar happen without animation; the flip transition added
        // afterwards animates them together.
        nav->popViewControllerAnimated(false);
        nav->setNavigationBarHidden(true, false);
    }
    // This re-applies the stored turning type, which the settings screen may have changed.
    if (m_pageMgr && m_config)
        m_pageMgr->pageCurlChanged(m_config->pageTurningType());
    addNavigationTransition(ui::TransitionType::Flip, ui::TransitionSubtype::FromRight, 0.6);
}

void PageViewController::addNavigationTransition(ui::TransitionType type, ui::TransitionSubtype from, double seconds) {
    // Nothing happens without a navigation controller or with its view not loaded. The transition
    // goes on the navigation view's layer under the key "contents".
    if (auto* nav = navigationController(); nav && nav->isViewLoaded())
        nav->view()->layer()->addAnimation(std::make_shared<ui::Transition>(type, from, seconds), "contents");
}

void PageViewController::handleInteractiveMenuChoose() {
    // This screen, unlike the contents and the settings, is pushed with the navigation
    // controller's own animation.
    if (auto* nav = navigationController(); nav && interactiveMaker())
        if (auto screen = interactiveMaker()(*this))
            nav->pushViewController(screen, true);
}

void PageViewController::handleFontSizeChoose(int points) {
    if (m_pageMgr)
        m_pageMgr->fontSizeChangedHandler(points);
}

void PageViewController::handleColorBtnChoose(int tag, bool portrait) {
    // The colour bit is OR'd in before any branch, so a preset tap leaves PageStateColour set, and
    // the preset answers below require it. The two picker tags then replace the whole state
    // through genBoxMenuAndShow. A tag outside every range only sets the bit.
    m_pageState |= PageStateColour;
    if (tag == 15007)
        genBoxMenuAndShow(PageStateBackgroundColourPick);
    else if (tag == 15008)
        genBoxMenuAndShow(PageStateFontColourPick);
    else if (tag >= kReadingBackgroundFirstTag && tag <= kReadingBackgroundLastTag && m_pageMgr)
        m_pageMgr->setReadBackgroundImage(tag, portrait);
}

void PageViewController::handlePageTurningBtnChoose(int type) {
    if (m_pageMgr)
        m_pageMgr->pageCurlChanged(type);
    closeReadPageMenuAndHideStatusBar();
}

// The page where the automatic scroll has nothing left to show: the book's
// last. It crosses an EPUB book's chapters (a spine item may be a one-page
// preface), as a TXT book's chunks; a site or UMD book's chapter ends it.
bool PageViewController::atAutoScrollEnd() const {
    // If the page is not the last of what is shown, the scroll has more to show. Every format
    // other than EPUB ends at its last page.
    if (!m_pageMgr->isLastPage())
        return false;
    if (bookFormat != LocalBook::kEpub)
        return true;
    // An EPUB book goes on past its last page unless the last chapter is the one shown or
    // m_chapters reports nothing read after it.
    return m_pageMgr->isLastChapterShown() || m_chapters.nothingReadAfter();
}

void PageViewController::handleAutoScrollBtnChoose(int speed) {
    // The menu closes before any check, so a refusal still returns the screen to reading.
    closeReadPageMenuAndHideStatusBar();
    if (!m_pageMgr)
        return;
    if (atAutoScrollEnd()) {
        showTip("已到达最后页", 2.0);
        return;
    }
    // The steps run in this order: set the speed, switch the turning type to 6, set the state, and
    // only then begin the scroll.
    m_pageMgr->autoScrollScreenSpeedChanged(speed);
    m_pageMgr->pageCurlChanged(6);
    // PageStateAutoScroll replaces the whole state, so showReadPageMenu stays shut until the
    // scroll ends.
    m_pageState = PageStateAutoScroll;
    m_pageMgr->beginAutoScrollScreen();
    showTip("已进入自动滚屏模式，点击屏幕退出", 2.0);
}

void PageViewController::handleBrightnessChoose(double value) {
    // The slider value is truncated toward zero: 54.9 applies 54.
    if (m_pageMgr)
        m_pageMgr->setupScreenBrightnessWithoutSave(static_cast<int>(value));
}

void PageViewController::handleBrightnessChooseEnd(double value) {
    if (m_pageMgr)
        m_pageMgr->setupScreenBrightness(static_cast<int>(value));
}

// --- the slider panel ---

void PageViewController::showPageSliderMenu(int extraBits) {
    // extraBits ride along with PageStateSlider. With PageStatePercentJump, the title and the jump
    // follow the slider. Without it, the panel is the chapter panel, which readShown keeps in
    // step. The state is set even when there is no panel.
    m_pageState = PageStateSlider | extraBits;
    if (!m_sliderMenu)
        return;
    m_sliderMenu->genMenuAndShow();
    if (!m_sliderMenu->hasAddHandler)
        addSliderMenuHandler();
}

void PageViewController::addSliderMenuHandler() {
    std::weak_ptr<PageViewController> weak = self();
    auto& menu = *m_sliderMenu;
    auto wire = [weak](ui::Button& b, int tag) {
        b.setTag(tag);
        b.addTarget(
            [weak](ui::Control& sender) {
                if (auto s = weak.lock())
                    s->handleSliderMenuBtnChoose(sender.tag());
            },
            ui::ControlEventTouchUpInside);
    };
    wire(*menu.btnDecrease, 1101);
    wire(*menu.btnIncrease, 1102);
    // The chapter buttons exist only when the slider layout asked for them, so each is wired only
    // if present.
    if (menu.btnPrevChapter)
        wire(*menu.btnPrevChapter, 10009);
    if (menu.btnNextChapter)
        wire(*menu.btnNextChapter, 10010);
    menu.slider->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->handlSliderMenuSliderChoose();
        },
        ui::ControlEventValueChanged);
    menu.slider->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->handlSliderMenuSliderChooseEnd();
        },
        // Let go past either end of the track the slider still stands at the
        // end its title shows: the jump goes there too.
        ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside);
    menu.hasAddHandler = true;
}

void PageViewController::hideSliderMenu() {
    if (m_sliderMenu)
        m_sliderMenu->close();
    // Hiding the panel clears the whole state, including the percent-jump bit.
    m_pageState = 0;
}

void PageViewController::hideSliderMenuAndHideStatusBar() {
    hideSliderMenu();
    hideStatusBarWhenFullScreen();
}

void PageViewController::setupSliderWithMinMaxDefault(float min, float max, float value) {
    // Nothing is set without the panel or its slider.
    if (!m_sliderMenu || !m_sliderMenu->slider)
        return;
    m_sliderMenu->slider->minimumValue = min;
    m_sliderMenu->slider->maximumValue = max;
    m_sliderMenu->slider->setValue(value);
}

void PageViewController::setupSliderMenuStatus(const std::string& text) {
    // Only the percent jump writes the title. The chapter panel's title stays as the menu made it.
    if ((m_pageState & PageStatePercentJump) && m_sliderMenu && m_sliderMenu->lblTitle)
        m_sliderMenu->lblTitle->setText("全文跳转：" + text + "%");
}

void PageViewController::sliderMenuProcess() {
    if (m_sliderMenu && m_sliderMenu->slider)
        sliderMenuProcess(m_sliderMenu->slider->value());
}

void PageViewController::sliderMenuProcess(double sliderValue) {
    // Only the percent jump moves the reader. pageSliderJumpPercent turns the slider value into
    // the percent handed to goToPercent.
    if ((m_pageState & PageStatePercentJump) && m_pageMgr)
        m_pageMgr->goToPercent(pageSliderJumpPercent(sliderValue));
}

void PageViewController::handleSliderMenuBtnChoose(int tag) {
    if (!m_sliderMenu || !m_sliderMenu->slider)
        return;
    auto& slider = *m_sliderMenu->slider;
    switch (tag) {
    case 1101:
    case 1102:
        // The button moves the slider one step down (1101) or up (1102) through pageSliderStep,
        // rewrites the rounded title, then jumps at once. On the chapter panel, the jump and the
        // title do nothing, so only the slider moves.
        slider.setValue(static_cast<float>(pageSliderStep(slider.value(), tag == 1101 ? -1 : 1)));
        setupSliderMenuStatus(wholeNumber(slider.value()));
        sliderMenuProcess();
        break;
    case 10009:
    case 10010: {
        // If the chapter move fails, the slider stays where it was and the no-more-chapters tip
        // shows.
        const bool moved = tag == 10009 ? m_chapters.goToPrevChapter() : m_chapters.goToNextChapter();
        if (!moved) {
            showTip(ReaderChapters::kNoMoreChapters, ReaderChapters::kNoMoreChaptersSeconds);
            break;
        }
        // Format 1 and a missing manager reset the slider to 0. Any other format shows the
        // manager's percent at once.
        const double value = bookFormat == 1 || !m_pageMgr ? 0.0 : m_pageMgr->getCorrectionOfPercent();
        slider.setValue(static_cast<float>(value));
        setupSliderMenuStatus(wholeNumber(value));
        break;
    }
    default:
        break;
    }
}

void PageViewController::readShown() {
    // The chapter panel shows the place of the chapter that came.
    if (!(m_pageState & PageStateSlider) || (m_pageState & PageStatePercentJump) || !m_sliderMenu ||
        !m_sliderMenu->slider || !m_pageMgr)
        return;
    const double value = m_pageMgr->getCorrectionOfPercent();
    m_sliderMenu->slider->setValue(static_cast<float>(value));
    setupSliderMenuStatus(wholeNumber(value));
}

void PageViewController::handlSliderMenuSliderChoose() {
    // During the drag only the title follows; the jump waits for the release.
    if (m_sliderMenu && m_sliderMenu->slider)
        setupSliderMenuStatus(wholeNumber(m_sliderMenu->slider->value()));
}

void PageViewController::handlSliderMenuSliderChooseEnd() {
    // On release the title is brought up to date and the jump is made, once per drag.
    handlSliderMenuSliderChoose();
    sliderMenuProcess();
}

// --- the two-button sub-menus ---

void PageViewController::showPageDownMenu() {
    // Both sub-menus share one view. The state tells handleSubFstClick and handleSubSecClick which
    // one is showing, so it is set before the menu appears. The titles are rewritten on every
    // show.
    m_pageState = PageStateDownloadSubMenu;
    if (!m_bottomSubMenu)
        return;
    m_bottomSubMenu->genMenuAndShow();
    if (!m_bottomSubMenu->hasAddHandler)
        addBotSubMenuHandler();
    m_bottomSubMenu->btnFirst->setTitle("重下本章");
    m_bottomSubMenu->btnSecond->setTitle("更新全书");
}

void PageViewController::showPageBookmarkMenu() {
    m_pageState = PageStateBookmarkSubMenu;
    if (!m_bottomSubMenu)
        return;
    m_bottomSubMenu->genMenuAndShow();
    if (!m_bottomSubMenu->hasAddHandler)
        addBotSubMenuHandler();
    m_bottomSubMenu->btnFirst->setTitle("上传书签");
    m_bottomSubMenu->btnSecond->setTitle("下载书签");
}

void PageViewController::addBotSubMenuHandler() {
    // These are wired once. The same two handlers serve both sub-menus and branch on m_pageState.
    std::weak_ptr<PageViewController> weak = self();
    m_bottomSubMenu->btnFirst->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->handleSubFstClick();
        },
        ui::ControlEventTouchUpInside);
    m_bottomSubMenu->btnSecond->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->handleSubSecClick();
        },
        ui::ControlEventTouchUpInside);
    m_bottomSubMenu->hasAddHandler = true;
}

void PageViewController::hideBottomSubMenu() {
    if (m_bottomSubMenu)
        m_bottomSubMenu->close();
    m_pageState = 0;
}

void PageViewController::hideBotSubMenuAndHideStatusBar() {
    hideBottomSubMenu();
    hideStatusBarWhenFullScreen();
}

void PageViewController::handleSubFstClick() {
    // The state is tested before the hide in each branch, because hiding resets it to 0.
    if (m_pageState & PageStateDownloadSubMenu) {
        hideBotSubMenuAndHideStatusBar();
        // The redownload is first recorded with isVip false. When the store knows the chapter, the
        // record is replaced with its real VIP flag and the login check starts. With no store or
        // no info, the first record stays and only the failure tip shows.
        m_chapters.setDownType({ReaderActionRedownloadChapter, false, m_chapters.chapterId});
        const auto info = m_store ? m_store->chapterInfo(rzBookId, m_chapters.chapterId) : std::nullopt;
        if (!info) {
            showTip("更新章节失败", 2.0);
            return;
        }
        m_chapters.setDownType({ReaderActionRedownloadChapter, info->isVip, m_chapters.chapterId});
        // The login check gets the stored action, and checkLoginWithInfoResult receives it back.
        checkIsLoginWithInfo(*m_chapters.downType());
    } else if (m_pageState & PageStateBookmarkSubMenu) {
        hideBottomSubMenu();
        if (m_pageMgr)
            m_pageMgr->animateToPoint({m_currentTouchPoint.x, m_currentTouchPoint.y + 40});
        m_chapters.setDownType({ReaderActionUploadBookmark, false, m_chapters.chapterId});
        checkIsLoginWithInfo(*m_chapters.downType());
    }
}

void PageViewController::handleSubSecClick() {
    if (m_pageState & PageStateDownloadSubMenu) {
        hideBottomSubMenu();
        // The book is left for the shelf's download only once the site has
        // answered: a site that cannot be reached leaves the user reading.
        m_chapters.setDownType({ReaderActionDownloadBook, false, m_chapters.chapterId});
        checkIsLoginWithInfo(*m_chapters.downType());
    } else if (m_pageState & PageStateBookmarkSubMenu) {
        hideBottomSubMenu();
        // Downloading bookmarks also waits on the login check before anything is fetched.
        m_chapters.setDownType({ReaderActionDownloadBookmark, false, m_chapters.chapterId});
        checkIsLoginWithInfo(*m_chapters.downType());
    }
}

// --- the colour box ---

void PageViewController::genBoxMenuAndShow(int colourBit) {
    // The state becomes the colour bit plus the picker bit, even when the box cannot be shown.
    m_pageState = PageStateColour | colourBit;
    if (!isViewLoaded() || !m_config)
        return;
    // Any earlier box is removed first, so only one ever shows. The screen holds the box weakly,
    // so once it leaves the view, colorBox() returns null.
    if (auto old = m_colorBox.lock())
        old->removeFromSuperview();
    auto v = view();
    auto box = ColorPickerBoxView::create(v->bounds());
    // The box receives the current colours and image choice, so a cancel can hand them back to
    // colorPickCancelWithOrgBgColor.
    box->setOrgFontColor(m_config->getPageFontColor());
    box->setOrgBgColor(m_config->getPageBackgroundColor());
    box->useBackgroundImage = m_config->useBackgroundImage();
    box->backgroundImageTag = m_config->backgroundImageTag();
    box->colorBoxDelegate = std::static_pointer_cast<ColorPickerBoxDelegate>(self());
    // The box's panel is 290 points tall when reading full screen and 270 otherwise.
    box->genAndShow({0, 0, v->bounds().width(), m_config->fullScreenRead() ? 290.0 : 270.0});
    v->addSubview(box);
    m_colorBox = box;
}

void PageViewController::colorPicking(const gfx::Color& colour) {
    if (!m_pageMgr || !m_config || !lightOn())
        return;
    // This is a live preview. A background preview also sets the configuration's picking flag, and
    // confirm, cancel and the preset answers clear it.
    if (m_pageState & PageStateBackgroundColourPick) {
        m_config->setIsPickingBgColor(true);
        m_pageMgr->pickBackgroundColor(colour);
    } else if (m_pageState & PageStateFontColourPick) {
        m_pageMgr->pickFontColor(colour);
    }
}

void PageViewController::colorPickConfirm(const gfx::Color& colour) {
    if (!m_pageMgr || !m_config || !lightOn())
        return;
    // Confirming a background colour also turns the background image off, so the chosen colour
    // shows. A font colour leaves the image choice alone.
    m_config->setIsPickingBgColor(false);
    if (m_pageState & PageStateBackgroundColourPick) {
        m_config->setUseBackgroundImage(false);
        m_pageMgr->setReadingBackgroundColor(colour);
    } else if (m_pageState & PageStateFontColourPick) {
        m_pageMgr->setReadingFontColor(colour);
    }
}

void PageViewController::colorPickCancelWithOrgBgColor(const gfx::Color& orgBackground, const gfx::Color& orgFont,
                                                       bool useBackgroundImage, int backgroundImageTag) {
    // The delegate form passes the orientation at the moment of the cancel.
    colorPickCancelWithOrgBgColor(orgBackground, orgFont, useBackgroundImage, backgroundImageTag, isPortrait());
}

void PageViewController::colorPickCancelWithOrgBgColor(const gfx::Color& orgBackground, const gfx::Color& orgFont,
                                                       bool useBackgroundImage, int backgroundImageTag, bool portrait) {
    if (!m_pageMgr || !m_config || !lightOn())
        return;
    m_config->setIsPickingBgColor(false);
    // The cancel restores the image choice the box was opened with. An image comes back with the
    // original font colour, and otherwise both original colours are set.
    m_config->setUseBackgroundImage(useBackgroundImage);
    if (useBackgroundImage)
        m_pageMgr->setReadBackgroundImage(backgroundImageTag, portrait, orgFont);
    else
        m_pageMgr->setReadingBackgroundColor(orgBackground, orgFont);
}

void PageViewController::pickingPresetBackgroundColor(const gfx::Color& background, const gfx::Color& font) {
    if (!m_pageMgr || !m_config || !lightOn())
        return;
    m_config->setIsPickingBgColor(false);
    // The preset answers need PageStateColour, which handleColorBtnChoose sets. Picking previews
    // the preset, while picked stores it below.
    if (m_pageState & PageStateColour) {
        m_config->setUseBackgroundImage(false);
        m_pageMgr->pickReadingBackgroundColor(background, font);
    }
}

void PageViewController::pickedPresetBackgroundColor(const gfx::Color& background, const gfx::Color& font) {
    if (!m_pageMgr || !m_config || !lightOn())
        return;
    m_config->setIsPickingBgColor(false);
    // Storing a preset colour turns the background image off, just as confirming a picked colour
    // does.
    if (m_pageState & PageStateColour) {
        m_config->setUseBackgroundImage(false);
        m_pageMgr->setReadingBackgroundColor(background, font);
    }
}

} // namespace pw
