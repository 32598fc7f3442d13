/*
 * Builds the shadow strip under the reader's top bar as a single picture; the constructor sets its
 * resizing and entrance, and build adds the picture.
 */
#include "reader/PageTopMenuShadow.h"

#include "reader/ReaderMenuKit.h"

namespace pw {

PageTopMenuShadow::PageTopMenuShadow(const gfx::Rect& frame) : ReaderMenuView(frame) {
    setup();
}

void PageTopMenuShadow::setup() {
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin);
    setEntrance({0, -100}, 0.45);
}

void PageTopMenuShadow::build() {
    auto shade = readermenu::picture(bounds(), "v2_icon_read_navigationBar_shadow.png");
    // Only the width follows the strip, so the picture keeps its height when the bar resizes.
    shade->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(shade);
}

} // namespace pw
