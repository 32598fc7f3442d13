/*
 * make builds the mark hidden and zero wide. show gives it its text and a width that fits it, and
 * tells the tablet size from the height that make chose.
 */
#include "shelf/ShortMarkLabel.h"

#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

#include <algorithm>

namespace pw::ShortMarkLabel {

std::shared_ptr<ui::Label> make(gfx::Point origin, bool tablet) {
    const double height = tablet ? 18 : 14;
    auto mark = ui::View::create<ui::Label>(gfx::Rect(origin.x, origin.y, 0, height));
    mark->setFont(gfx::Font::systemFont(tablet ? 12 : 10));
    mark->setTextColor(gfx::Color::white());
    mark->setTextAlignment(gfx::TextAlignment::Center);
    mark->setNumberOfLines(1);
    // The type badge's ground.
    mark->setBackgroundColor(gfx::Color::fromWhite(0, 0.45));
    mark->setOpaque(false);
    mark->layer()->setCornerRadius(3);
    mark->setHidden(true);
    return mark;
}

void show(ui::Label& mark, const std::string& text, double maxWidth) {
    if (text.empty()) {
        mark.setHidden(true);
        return;
    }
    // The same text keeps its width, so the mark is only shown again.
    if (mark.text() != text) {
        mark.setText(text);
        gfx::Rect frame = mark.frame();
        // Height 18 is the tablet mark: on a phone, a text 40 wide becomes 48, capped at maxWidth.
        const double padding = mark.frame().height() >= 18 ? 10 : 8;
        frame.size.width = std::min(mark.sizeThatFits({0, 0}).width + padding, maxWidth);
        mark.setFrame(frame);
    }
    mark.setHidden(false);
}

} // namespace pw::ShortMarkLabel
