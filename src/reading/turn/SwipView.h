#pragma once

// The page view of the push turns: the old page slides off and the new one slides
// in attached to it. Mode 1 moves left and right (turn type 3), mode 2 up and down
// (type 5), with a one-point split line along the seam. The incoming page overlaps
// the outgoing one by half a point so no gap opens along the seam. In mode 2 a
// still foot can be asked for: the blank foot of the shown page stays over the
// view's last points while the pages slide, so the letters of a page passing
// by never run under what is drawn there (the reader's status line).

#include "reading/turn/TwoPageLeafView.h"

namespace pw {

class SwipView : public TwoPageLeafView {
public:
    static constexpr const char* kSplitLineImage = "v2_icon_read_psl.png";

    int swipMode() const { return horizontal() ? kHorizontal : kVertical; }
    void setSplitLineShow(bool show) override;
    void setStillFootHeight(double height) override;
    void setTopImage(const gfx::Image& top, const gfx::Image& bottom) override;
    void setTopPageImage(const gfx::Image& image) override;

    // The split line along the seam (vertical mode only).
    const std::shared_ptr<ui::Layer>& pageSplitLine() const { return m_pageSplitLine; }
    // The still foot (vertical mode only); hidden while its height is 0.
    const std::shared_ptr<ui::Layer>& pageFoot() const { return m_pageFoot; }

protected:
    explicit SwipView(int mode, const gfx::Rect& frame = {}) : TwoPageLeafView(mode, frame) {}
    friend class ui::View;
    void initialize() override;
    void placeLayers(double edge, double width, double height) override;
    void didTurnPageForward() override;

private:
    std::shared_ptr<ui::Layer> m_pageSplitLine;
    std::shared_ptr<ui::Layer> m_pageFoot;
    double m_footHeight = 0;
};

} // namespace pw
