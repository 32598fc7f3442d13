/*
 * Builds the reader's bottom menu bar. The constructor sets resizing and an entrance offset.
 * didCreate subscribes the bar to the close and show notifications that PageTopMenu posts. build
 * lays a full-width picture face under a row of five icon buttons, with frames from
 * pageBottomMenuButtons. Each button is kept in its public member, so callers can attach actions
 * once build has run.
 */
#include "reader/PageBottomMenu.h"

#include "platform/device/Device.h"
#include "reader/PageBottomMenuLayout.h"
#include "reader/PageTopMenu.h"
#include "reader/ReaderMenuKit.h"

namespace pw {

PageBottomMenu::PageBottomMenu(const gfx::Rect& frame) : ReaderMenuView(frame) {
    setup();
}

void PageBottomMenu::setup() {
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    // The offset {0, 1200} with 0.5 brings the bar in from far below its resting place, the same
    // way the top menu uses {0, -100} to come from above.
    setEntrance({0, 1200}, 0.5);
}

void PageBottomMenu::didCreate() {
    // These are the notifications PageTopMenu posts on phones: close when its settings fold opens,
    // show when it folds back.
    observeCloseAndShow(PageTopMenu::kBottomMenuClose, PageTopMenu::kBottomMenuShow);
}

void PageBottomMenu::build() {
    using namespace readermenu;
    auto face = picture(bounds(), "v2_icon_readbottom.png", panelColour());
    face->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(face);
    auto row = ui::View::create(bounds());
    row->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    addSubview(row);
    const bool tablet = device::Device::current().idiom() == device::Idiom::Pad;
    // Frames depend on the bar width and on whether the device is a tablet.
    const auto frames = pageBottomMenuButtons(bounds().width(), tablet);
    const char* const images[5] = {"icon_bookmark_menu.png", "icon_notifyupdate.png", "icon_updatebook.png",
                                   "icon_textjump.png", "icon_setting.png"};
    const char* const titles[5] = {"书签", "更新提醒", "更新", "跳转", "设置面板"};
    // Index i of frames, images, titles and slots describes the same button, so the four arrays
    // must stay in the same order.
    std::shared_ptr<ui::Button>* slots[5] = {&btnAddBookmark, &btnNotifyUpdate, &btnUpdate, &btnJump, &btnMoreSettings};
    for (int i = 0; i < 5; ++i) {
        auto b = genBtnItemWithFrame(frames[i], images[i]);
        setButton(*b, 12, titles[i], {32, 0, 0, 0});
        row->addSubview(b);
        *slots[i] = b;
    }
}

} // namespace pw
