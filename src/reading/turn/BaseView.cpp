#include "reading/turn/BaseView.h"

#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"

#include <functional>

namespace pw {

void BaseView::replacePageImage(const gfx::Image& old, const gfx::Image& fresh) {
    if (old.isNull() || old.surface() == fresh.surface())
        return;
    // Every layer of the view that shows the page (a turn shows it on two
    // at once, one of them mirrored), without the fade a change of contents
    // would animate.
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    const std::function<void(const std::shared_ptr<ui::Layer>&)> visit = [&](const std::shared_ptr<ui::Layer>& l) {
        if (!l)
            return;
        if (l->contents().surface() == old.surface())
            l->setContents(fresh);
        for (const auto& sub : l->sublayers())
            visit(sub);
    };
    visit(layer());
    ui::Transaction::commit();
}

} // namespace pw
