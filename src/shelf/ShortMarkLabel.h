#pragma once
// The word a shelf book wears on its cover's top left corner when its last
// whole-book download left chapters missing ("缺12章"): small white text on
// the same dark, see-through rounded ground as the type badge, so it reads
// as part of the cover and never as the red dot of new chapters.
#include "platform/gfx/Geometry.h"

#include <memory>
#include <string>

namespace pw {

namespace ui {
class Label;
}

namespace ShortMarkLabel {
// A hidden mark whose top left corner stands at `origin`.
std::shared_ptr<ui::Label> make(gfx::Point origin, bool tablet);
// Shows `text` sized to it (never wider than `maxWidth`); empty hides the mark.
void show(ui::Label& mark, const std::string& text, double maxWidth);
} // namespace ShortMarkLabel

} // namespace pw
