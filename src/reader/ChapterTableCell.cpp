/*
 * Builds a chapter row's three labels and its separator line once, at creation, sized from the
 * cell's bounds at that moment; the autoresizing masks then keep them placed as the row's width
 * changes. reset clears the texts for reuse, and setLevel moves only the name label's left edge.
 */
#include "reader/ChapterTableCell.h"

#include "platform/ui/BundleImage.h"
#include "platform/ui/ImageView.h"

#include <algorithm>

namespace pw {

void ChapterTableCell::didCreate() {
    const double w = bounds().width();
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Makes a label with a clear background, grey when it holds a secondary text.
    auto label = [](const gfx::Rect& frame, double size, bool grey) {
        auto l = ui::View::create<ui::Label>(frame);
        l->setFont(gfx::Font::systemFont(size));
        l->setBackgroundColor(gfx::Color::clear());
        if (grey)
            l->setTextColor(gfx::Color::gray());
        return l;
    };
    m_lblChapterName = label({8, 10, w - 16, 20}, 14, false);
    m_lblChapterName->setAutoresizingMask(ui::FlexibleWidth);
    // The time label stops 110 points short of the right edge, where the download label sits; that
    // label keeps to the right through its flexible left margin.
    m_lblUpdateTime = label({8, 35, w - 110, 20}, 12, true);
    m_lblUpdateTime->setAutoresizingMask(ui::FlexibleWidth);
    m_lblIsDown = label({w - 110, 35, 100, 20}, 12, true);
    m_lblIsDown->setTextAlignment(gfx::TextAlignment::Right);
    m_lblIsDown->setAutoresizingMask(ui::FlexibleLeftMargin);
    auto sep = ui::View::create<ui::ImageView>(ui::BundleImage::named("TbCell_SepLine.png"));
    // Without the image the separator is still one point tall.
    sep->setFrame({0, 0, w, sep->image().isNull() ? 1 : sep->image().size().height});
    sep->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(m_lblChapterName);
    addSubview(m_lblUpdateTime);
    addSubview(m_lblIsDown);
    addSubview(sep);
}

void ChapterTableCell::reset() {
    m_lblChapterName->setText("");
    m_lblUpdateTime->setText("");
    m_lblIsDown->setText("");
    // Level 0 puts the name back at the 8-point margin after an indented use of the cell.
    setLevel(0);
}

void ChapterTableCell::setLevel(int level) {
    // Deeper entries stand further in, up to a depth where the name would
    // have too little of a phone's row left.
    const double indent = kLevelIndent * std::clamp(level, 0, kDeepestLevel);
    gfx::Rect frame = m_lblChapterName->frame();
    // The right edge stays, so the width shrinks: with an indent of 16 and a deepest level of 4,
    // level 2 puts the left edge at 40 and level 9 is clamped to 4, giving 72; the width never
    // goes below zero.
    const double right = frame.maxX();
    frame.origin.x = 8 + indent;
    frame.size.width = std::max(0.0, right - frame.origin.x);
    m_lblChapterName->setFrame(frame);
}

} // namespace pw
