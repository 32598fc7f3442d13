#pragma once
// The first-run hint over the store tab: a speech bubble with one line.
#include "platform/ui/View.h"

namespace pw {

class MainHelpStoreCloudView : public ui::View {
public:
    static constexpr const char* kText = "点此查找您喜爱的作品";

    void genMenuAndShow();
    void showWithAnimate() { setHidden(false); }
    void close() { setHidden(true); }
    void clean() {}
    bool hasGen() const { return m_hasGen; }
    void setHasGen(bool g) { m_hasGen = g; }
    // The bubble's body, opaque, under the text: the picture laid over the
    // text is only the bubble's rim and tail, so whatever lies behind the
    // hint (light list rows, the shelf) never shows through its words.
    void draw(gfx::Context& ctx, const gfx::Rect& rect) override;
    // The body's outline in the view, matching the picture's rim.
    static gfx::Rect bodyRect() { return {4, 12, 112, 52}; }
    static constexpr double kBodyRadius = 12;
    static gfx::Color bodyColor() { return gfx::Color::fromRGB255(24, 64, 120); }

protected:
    using View::View;
    friend class ui::View;

private:
    bool m_hasGen{false};
};

} // namespace pw
