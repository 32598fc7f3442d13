/*
 * Builds and lays out one table row: a content view holding an image and two labels arranged by
 * the cell style, plus decoration views the row adds and removes itself (a round editing control,
 * a drawn accessory indicator and a delete confirmation button). The setters for selection,
 * highlight, editing, editing style and accessory feed into updateDecorations, which creates or
 * drops those decoration views to match the current state, and updateHighlight, which switches
 * label highlighting and the selected background view. layoutSubviews then divides the width:
 * editing gutter and indentation on the left, confirmation button, accessory view or indicator on
 * the right, content in between. Taps on the editing control and the confirmation button reach the
 * owner only through the onEditControlTapped and onConfirmDelete callbacks. draw paints the
 * selection gradient when no selected background view is set, and a one-point separator along the
 * bottom edge.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

namespace pw::ui {

namespace {

// The round control at a row's left while the table edits: a red disc with a
// bar for delete (turned upright while the row asks to confirm), green with a
// cross for insert.
class EditingControl : public Control {
public:
    // Both fields are set by updateDecorations before each redraw; confirming follows whether the
    // cell has a confirmation button.
    TableViewCellEditingStyle style = TableViewCellEditingStyle::Delete;
    bool confirming = false;
    // The disc is 20 points and centred on whole points; for bounds of 38 by 44 it lands at (9,
    // 12).
    void draw(gfx::Context& ctx, const gfx::Rect&) override {
        const gfx::Rect b = bounds();
        const gfx::Rect c(std::round(b.midX() - 10), std::round(b.midY() - 10), 20, 20);
        const bool del = style == TableViewCellEditingStyle::Delete;
        ctx.setFillColor(del ? gfx::Color::fromRGB255(220, 30, 30) : gfx::Color::fromRGB255(40, 170, 40));
        ctx.fillEllipse(c);
        ctx.setFillColor(gfx::Color::white());
        // Insert draws both bars, a cross; delete draws only the flat bar, or only the upright bar
        // while confirming.
        if (!del || !confirming)
            ctx.fillRect({c.x() + 4, c.midY() - 1.5, 12, 3});
        if (!del || confirming)
            ctx.fillRect({c.midX() - 1.5, c.y() + 4, 3, 12});
    }
};

// The drawn accessory at a row's right, above whatever backgrounds the row has.
class AccessoryIndicator : public View {
public:
    TableViewCellAccessory kind = TableViewCellAccessory::None;
    bool highlighted = false;
    void draw(gfx::Context& ctx, const gfx::Rect&) override {
        const gfx::Rect b = bounds();
        // 18 points in from the row's right edge, as rows always drew it.
        const double cx = b.maxX() - 18, cy = b.midY();
        ctx.setLineWidth(3);
        ctx.setLineCap(gfx::LineCap::Square);
        // White while highlighted so the chevron stays visible on the selection gradient.
        ctx.setStrokeColor(highlighted ? gfx::Color::white() : gfx::Color::fromRGB255(128, 128, 128));
        ctx.beginPath();
        switch (kind) {
        case TableViewCellAccessory::DisclosureIndicator:
            ctx.moveTo({cx - 4, cy - 5});
            ctx.lineTo({cx + 1, cy});
            ctx.lineTo({cx - 4, cy + 5});
            ctx.strokePath();
            break;
        case TableViewCellAccessory::Checkmark:
            ctx.setStrokeColor(highlighted ? gfx::Color::white() : gfx::Color::fromRGB255(50, 79, 133));
            ctx.moveTo({cx - 8, cy});
            ctx.lineTo({cx - 3, cy + 5});
            ctx.lineTo({cx + 5, cy - 6});
            ctx.strokePath();
            break;
        // The detail button ignores highlighted and always draws a blue disc with a white chevron.
        case TableViewCellAccessory::DetailDisclosureButton:
            ctx.setFillColor(gfx::Color::fromRGB255(36, 112, 216));
            ctx.fillEllipse({cx - 11, cy - 11, 22, 22});
            ctx.setStrokeColor(gfx::Color::white());
            ctx.moveTo({cx - 2, cy - 5});
            ctx.lineTo({cx + 3, cy});
            ctx.lineTo({cx - 2, cy + 5});
            ctx.strokePath();
            break;
        // None and any other kind begin a path but stroke nothing.
        default:
            break;
        }
    }
};

// Left gutter reserved for the editing control, and right strip given to the drawn indicator.
constexpr double kEditingGutter = 38;
constexpr double kAccessoryWidth = 30;

} // namespace

// Only a real change rebuilds decorations and asks for layout, so reassigning the same accessory
// costs nothing.
TableViewCell::AccessoryTypeProperty& TableViewCell::AccessoryTypeProperty::operator=(TableViewCellAccessory t) {
    if (t != m_value) {
        m_value = t;
        m_cell.updateDecorations();
        m_cell.setNeedsLayout();
    }
    return *this;
}

// The 320 by 44 frame is only a starting size until the frame is set from outside.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : m_style(style), m_reuseIdentifier(std::move(reuseIdentifier)) {
    setBackgroundColor(gfx::Color::white());
    setFrame({0, 0, 320, 44});
}

// The content view starts at the cell's bounds and resizes with it; layoutSubviews later narrows
// it. Fonts depend on style: Value2 uses a 12-point bold title, Subtitle a 14-point detail, others
// 18 and 17.
void TableViewCell::didCreate() {
    m_contentView = View::create(bounds());
    m_contentView->setOpaque(false);
    m_contentView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(m_contentView);
    m_imageView = View::create<ImageView>();
    m_contentView->addSubview(m_imageView);
    m_textLabel = View::create<Label>();
    m_textLabel->setFont(gfx::Font::boldSystemFont(m_style == TableViewCellStyle::Value2 ? 12 : 18));
    m_textLabel->setHighlightedTextColor(gfx::Color::white());
    m_contentView->addSubview(m_textLabel);
    m_detailLabel = View::create<Label>();
    m_detailLabel->setFont(gfx::Font::systemFont(m_style == TableViewCellStyle::Subtitle ? 14 : 17));
    m_detailLabel->setTextColor(m_style == TableViewCellStyle::Value1 ? gfx::Color::fromRGB255(56, 84, 135)
                                                                      : gfx::Color::gray());
    m_detailLabel->setHighlightedTextColor(gfx::Color::white());
    m_contentView->addSubview(m_detailLabel);
    // Must follow the defaults above, since it overrides the colours, alignment and font set
    // there.
    if (m_style == TableViewCellStyle::Value2) {
        m_textLabel->setTextColor(gfx::Color::fromRGB255(82, 102, 145));
        m_textLabel->setTextAlignment(gfx::TextAlignment::Right);
        m_detailLabel->setTextColor(gfx::Color::black());
        m_detailLabel->setFont(gfx::Font::boldSystemFont(15));
    }
}

// The old view leaves the tree first; updateDecorations then drops the drawn indicator, which a
// custom accessory view displaces.
void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (m_accessoryView)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(v);
    if (m_accessoryView)
        addSubview(m_accessoryView);
    updateDecorations();
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(v);
    // Index 0 keeps the background behind the content view and every decoration.
    if (m_backgroundView)
        insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

// The new view is not added here; updateHighlight inserts it only while the row shows as selected
// or highlighted.
void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(v);
    updateHighlight();
}

// The animated flag is ignored. Decorations refresh too because the indicator's colour follows
// selection.
void TableViewCell::setSelected(bool s, bool) {
    if (s == m_selected)
        return;
    m_selected = s;
    updateHighlight();
    updateDecorations();
}

void TableViewCell::setHighlighted(bool h, bool) {
    if (h == m_highlighted)
        return;
    m_highlighted = h;
    updateHighlight();
    updateDecorations();
}

void TableViewCell::updateHighlight() {
    // selectionStyle None suppresses all highlighting even when selected.
    const bool on = (m_selected || m_highlighted) && selectionStyle != TableViewCellSelectionStyle::None;
    m_textLabel->setHighlighted(on);
    m_detailLabel->setHighlighted(on);
    if (m_selectedBackgroundView) {
        // Index 1 puts it just above the background view when there is one; it is inserted only if
        // not already in the tree.
        if (on && !m_selectedBackgroundView->superview())
            insertSubview(m_selectedBackgroundView, m_backgroundView ? 1 : 0);
        else if (!on)
            m_selectedBackgroundView->removeFromSuperview();
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setEditing(bool e, bool) {
    if (e == m_editing)
        return;
    m_editing = e;
    // Leaving editing also takes down any delete confirmation.
    if (!e)
        showDeleteConfirmation(false);
    updateDecorations();
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle s) {
    if (s == m_editingStyle)
        return;
    m_editingStyle = s;
    updateDecorations();
    setNeedsLayout();
}

void TableViewCell::updateDecorations() {
    // The control exists only while editing with a style other than None.
    const bool editControl = m_editing && m_editingStyle != TableViewCellEditingStyle::None;
    if (editControl && !m_editControl) {
        auto control = View::create<EditingControl>();
        control->setOpaque(false);
        control->setBackgroundColor(gfx::Color::clear());
        // The lambda captures the raw pointer, so the weak pointer guards against a freed cell;
        // the callback is copied first so it survives if it reassigns onEditControlTapped while
        // running.
        std::weak_ptr<View> weak = weak_from_this();
        control->addTarget(
            [this, weak](Control&) {
                if (weak.expired())
                    return;
                auto cb = onEditControlTapped;
                if (cb)
                    cb();
            },
            ControlEventTouchUpInside);
        m_editControl = control;
        addSubview(m_editControl);
    } else if (!editControl && m_editControl) {
        m_editControl->removeFromSuperview();
        m_editControl.reset();
    }
    // The cast holds because m_editControl is assigned above from an EditingControl.
    if (auto* control = static_cast<EditingControl*>(m_editControl.get())) {
        control->style = m_editingStyle;
        control->confirming = m_confirmButton != nullptr;
        control->setNeedsDisplay();
    }
    // Editing, a custom accessory view or a confirmation button each hide the drawn indicator, as
    // does accessory type None.
    const bool indicator =
        !m_editing && !m_accessoryView && !m_confirmButton && accessoryType != TableViewCellAccessory::None;
    if (indicator && !m_accessoryIndicator) {
        auto v = View::create<AccessoryIndicator>();
        v->setOpaque(false);
        v->setBackgroundColor(gfx::Color::clear());
        v->setUserInteractionEnabled(false);
        m_accessoryIndicator = v;
        addSubview(m_accessoryIndicator);
    } else if (!indicator && m_accessoryIndicator) {
        m_accessoryIndicator->removeFromSuperview();
        m_accessoryIndicator.reset();
    }
    if (auto* v = static_cast<AccessoryIndicator*>(m_accessoryIndicator.get())) {
        v->kind = accessoryType;
        // Same rule as updateHighlight, so the indicator turns white with the labels.
        v->highlighted = (m_selected || m_highlighted) && selectionStyle != TableViewCellSelectionStyle::None;
        v->setNeedsDisplay();
    }
}

void TableViewCell::showDeleteConfirmation(bool show, const std::string& title) {
    // Hiding always resets and relayouts, even when no button is shown.
    if (!show) {
        if (m_confirmButton)
            m_confirmButton->removeFromSuperview();
        m_confirmButton.reset();
        updateDecorations();
        setNeedsLayout();
        return;
    }
    // Already showing: a later call's title is ignored.
    if (m_confirmButton)
        return;
    m_confirmButton = Button::create(ButtonType::Custom);
    m_confirmButton->setTitle(title);
    m_confirmButton->setBackgroundColor(gfx::Color::fromRGB255(204, 0, 0));
    m_confirmButton->layer()->setCornerRadius(5);
    m_confirmButton->titleLabel().setFont(gfx::Font::boldSystemFont(14));
    // Same weak guard and callback copy as the editing control, for onConfirmDelete.
    std::weak_ptr<View> weak = weak_from_this();
    m_confirmButton->addTarget(
        [this, weak](Control&) {
            if (weak.expired())
                return;
            auto cb = onConfirmDelete;
            if (cb)
                cb();
        },
        ControlEventTouchUpInside);
    addSubview(m_confirmButton);
    updateDecorations();
    setNeedsLayout();
}

void TableViewCell::setSeparatorColor(const std::optional<gfx::Color>& color) {
    if (color == m_separatorColor)
        return;
    m_separatorColor = color;
    setNeedsDisplay();
}

// setEditing(false) hides the confirmation only when editing was on; the explicit call also clears
// one shown outside editing. Text, image and accessory stay as they were.
void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
    setEditing(false);
    showDeleteConfirmation(false);
}

void TableViewCell::layoutSubviews() {
    const gfx::Rect b = bounds();
    // The left inset is the 38-point gutter when the control exists plus 10 per indentation level,
    // so editing at level 1 gives 48.
    double left = m_editControl ? kEditingGutter : 0;
    left += indentationLevel * 10;
    double right = b.width();
    // Only one right-hand item takes space, in this order: confirmation button, accessory view
    // (not while editing), drawn indicator.
    if (m_confirmButton) {
        m_confirmButton->sizeToFit();
        // At least 64 wide: a title 40 wide gives 56, so 64; one 60 wide gives 76. In a 320-wide
        // cell a 64-wide button sits at x 248 and content ends at 244.
        const double w = std::max(64.0, m_confirmButton->frame().width() + 16);
        m_confirmButton->setFrame({b.width() - w - 8, std::round((b.height() - 30) / 2), w, 30});
        right = m_confirmButton->frame().x() - 4;
    } else if (m_accessoryView && !m_editing) {
        // The accessory view keeps its own size, 10 points from the right edge and centred
        // vertically.
        gfx::Rect f = m_accessoryView->frame();
        m_accessoryView->setFrame(
            {b.width() - f.width() - 10, std::round((b.height() - f.height()) / 2), f.width(), f.height()});
        right = m_accessoryView->frame().x() - 4;
    } else if (m_accessoryIndicator) {
        right = b.width() - kAccessoryWidth;
        m_accessoryIndicator->setFrame({right, 0, kAccessoryWidth, b.height()});
    }
    // Cells add their own subviews after the table made them: the controls
    // the row draws for itself stay on top.
    if (m_editControl) {
        m_editControl->setFrame({0, 0, kEditingGutter, b.height()});
        bringSubviewToFront(m_editControl.get());
    }
    if (m_accessoryIndicator)
        bringSubviewToFront(m_accessoryIndicator.get());
    if (m_confirmButton)
        bringSubviewToFront(m_confirmButton.get());
    if (m_backgroundView)
        m_backgroundView->setFrame(b);
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setFrame(b);
    // Content fills the space between the insets, never negative when the right item crowds the
    // left.
    m_contentView->setFrame({left, 0, std::max(0.0, right - left), b.height()});
    const gfx::Rect c = m_contentView->bounds();
    double x = 10;
    // The image keeps its natural size 10 points in; text starts 10 points after it, so a 29-wide
    // image puts text at 49.
    if (!m_imageView->image().isNull()) {
        const gfx::Size s = m_imageView->image().size();
        m_imageView->setFrame({x, std::round((c.height() - s.height) / 2), s.width, s.height});
        x += s.width + 10;
    } else {
        m_imageView->setFrame({});
    }
    const double w = std::max(0.0, c.width() - x - 10);
    const bool hasDetail = !m_detailLabel->text().empty();
    switch (m_style) {
    case TableViewCellStyle::Default:
        m_textLabel->setFrame({x, 0, w, c.height()});
        m_detailLabel->setFrame({});
        break;
    // The split happens only with detail text; at height 44 the title is 24.2 tall from y 2 and
    // the detail 17.6 tall from 24.2.
    case TableViewCellStyle::Subtitle:
        if (hasDetail) {
            m_textLabel->setFrame({x, 2, w, c.height() * 0.55});
            m_detailLabel->setFrame({x, c.height() * 0.55, w, c.height() * 0.4});
        } else {
            m_textLabel->setFrame({x, 0, w, c.height()});
            m_detailLabel->setFrame({});
        }
        break;
    case TableViewCellStyle::Value1: {
        // The detail takes its natural width capped at half the space; with w 280 and a 60-wide
        // detail, it starts at x plus 220 and the title gets 214.
        const double dw = hasDetail ? std::min(w / 2, m_detailLabel->sizeThatFits({}).width) : 0;
        m_detailLabel->setFrame({x + w - dw, 0, dw, c.height()});
        m_detailLabel->setTextAlignment(gfx::TextAlignment::Right);
        m_textLabel->setFrame({x, 0, w - dw - 6, c.height()});
        break;
    }
    case TableViewCellStyle::Value2:
        // A fixed 67-point title column, then a 6-point gap before the detail.
        m_textLabel->setFrame({x, 0, 67, c.height()});
        m_detailLabel->setFrame({x + 73, 0, std::max(0.0, w - 73), c.height()});
        break;
    }
}

void TableViewCell::draw(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Rect b = bounds();
    // A selected background view replaces the drawn gradient.
    const bool on = (m_selected || m_highlighted) && selectionStyle != TableViewCellSelectionStyle::None &&
                    !m_selectedBackgroundView;
    if (on) {
        const bool blue = selectionStyle == TableViewCellSelectionStyle::Blue;
        ctx.save();
        ctx.clipToRect(b);
        // Blue style gets a blue top-to-bottom gradient; any other visible style gets grey.
        ctx.drawLinearGradient({{0, blue ? gfx::Color::fromRGB255(5, 140, 245) : gfx::Color::fromWhite(0.75)},
                                {1, blue ? gfx::Color::fromRGB255(1, 93, 230) : gfx::Color::fromWhite(0.6)}},
                               {0, 0}, {0, b.height()});
        ctx.restore();
    }
    // No colour set means no separator line.
    if (m_separatorColor) {
        ctx.setFillColor(*m_separatorColor);
        ctx.fillRect({0, b.height() - 1, b.width(), 1});
    }
}

} // namespace pw::ui
