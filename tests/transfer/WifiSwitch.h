#pragma once
// The Wi-Fi screen's switch, at the right of its table's first row.
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace pw::test {

inline ui::Switch* switchOf(ui::TableView& table) {
    table.layoutIfNeeded();
    auto* cell = table.cellForRow({0, 0});
    if (!cell)
        return nullptr;
    for (auto& container : cell->contentView().subviews())
        for (auto& v : container->subviews())
            if (auto* s = dynamic_cast<ui::Switch*>(v.get()))
                return s;
    return nullptr;
}

} // namespace pw::test
