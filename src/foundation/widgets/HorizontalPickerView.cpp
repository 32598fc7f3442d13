/*
 * Implements the one-row picker. setup, called from didCreate, builds the clipped rounded frame, a
 * scroll view that has this view as its delegate, two pointer views at the centre and two gradient
 * overlays. setNamesWithArray then lays out one button per name. The selection lives in
 * m_currentIndex, which taps, selectItemAtIndex and scroll stops set; each of these ends in
 * scrollToCurrentIndexAnimate, which scrolls to snapOffsetFor. The content is padded by leftMargin
 * on both sides so the first and last cells can reach the centre. setCellWidth sets button widths
 * only before the first names; reLayout moves buttons later but keeps their widths.
 */
#include "foundation/widgets/HorizontalPickerView.h"

#include "foundation/widgets/WidgetHelpers.h"
#include "platform/device/Device.h"
#include "platform/ui/Transaction.h"

#include <algorithm>
#include <cmath>

namespace pw {

namespace {

// The border width also places the pointers relative to the inner edge.
constexpr double kBorderWidth = 3;

std::shared_ptr<ui::GradientLayer> shading(gfx::Point end, const std::vector<double>& locations,
                                           const std::vector<std::pair<double, double>>& greyAlpha) {
    auto g = ui::GradientLayer::create();
    g->setStartPoint({0, 0});
    g->setEndPoint(end);
    g->setOpacity(0.5);
    g->setCornerRadius(8);
    std::vector<gfx::Color> colors;
    for (auto [grey, alpha] : greyAlpha)
        colors.push_back(gfx::Color::fromWhite(grey, alpha));
    g->setColors(std::move(colors));
    g->setLocations(locations);
    return g;
}

std::shared_ptr<ui::View> pointer(const gfx::Rect& frame) {
    // The border in the same translucent colour makes the view heavier, and turning off
    // interaction lets taps reach the buttons beneath.
    auto v = ui::View::create(frame);
    const gfx::Color c = gfx::Color::fromRGB255(157, 169, 193, 0.3);
    v->setBackgroundColor(c);
    // The flexible side margins keep the pointer centred when the picker changes width.
    v->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    v->layer()->setCornerRadius(25);
    v->layer()->setBorderWidth(10);
    v->layer()->setBorderColor(c);
    v->setUserInteractionEnabled(false);
    return v;
}

} // namespace

HorizontalPickerView::~HorizontalPickerView() {
    // The delayed scroll captures this, so it is cancelled before the object goes away.
    m_delayedScroll.cancel();
}

int HorizontalPickerView::indexUnderCentre(double x, double w, double leftMargin, int cw, int count) {
    const double c = w / 2;
    // Walks the cells while the cell's left edge in view coordinates (leftMargin + cw*i - x) is at
    // or left of the centre. E.g. w 300, cw 100, leftMargin 100, centre 150: at x 0 only cell 0
    // qualifies, giving 0; at x 120 cells 0 and 1 qualify, giving 1.
    int i = 0;
    while (i < count && leftMargin + static_cast<double>(cw) * i - x <= c)
        ++i;
    // With no cells the loop never runs, and max keeps the answer at 0 instead of -1.
    return std::max(0, i - 1);
}

double HorizontalPickerView::snapOffsetFor(int index, double leftMargin, int cw, double w) {
    // The cell's right edge minus half a cell is its middle (cw/2 uses integer division). E.g.
    // index 1, leftMargin 100, cw 100, w 300: 100 + 200 - 50 - 150 = 100, which puts the middle at
    // x 250 under view x 150.
    return std::trunc(leftMargin + static_cast<double>(cw) * (index + 1) - (cw / 2) - w / 2);
}

void HorizontalPickerView::setup() {
    // Width and font size are reset on every call, even when the early return below then skips
    // building.
    m_cellWidth = -1;
    m_fontSize = 12;
    // A second call finds the scroll view and adds no duplicate subviews or layers.
    if (m_scroll)
        return;
    const double w = frame().width(), h = frame().height();
    setClipsToBounds(true);
    layer()->setCornerRadius(10);
    layer()->setBorderWidth(kBorderWidth);
    layer()->setBorderColor(gfx::Color::fromRGB255(243, 243, 243));

    m_scroll = View::create<ui::ScrollView>(bounds());
    m_scroll->showsHorizontalScrollIndicator = false;
    m_scroll->showsVerticalScrollIndicator = false;
    m_scroll->setBackgroundColor(gfx::Color::clear());
    m_scroll->directionalLockEnabled = true;
    // shared_from_this needs the view to be owned by a shared_ptr, which View::create provides.
    m_scroll->setDelegate(std::static_pointer_cast<HorizontalPickerView>(shared_from_this()));
    m_scroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(m_scroll);

    // Each pointer is 18 by 35 and centred across the width. The bottom one starts at h - 15.5 and
    // the top one at -19.5, so only 15.5 points of each show inside the clipped bounds.
    m_bottomPointer = pointer({(w - 18) / 2, h - 17.5 + 5 - kBorderWidth, 18, 35});
    addSubview(m_bottomPointer);
    m_topPointer = pointer({(w - 18) / 2, kBorderWidth - 17.5 - 5, 18, 35});
    addSubview(m_topPointer);

    // The first overlay runs top to bottom and the second left to right; both are darkest and most
    // opaque at the ends and nearly clear in the middle.
    m_dropshadowLayer = shading({0, 1}, {0, 0.05, 0.2, 0.8, 0.95, 1.0},
                                {{0.05, 0.75}, {0.25, 0.55}, {1.0, 0.05}, {1.0, 0.05}, {0.25, 0.55}, {0.05, 0.75}});
    m_gradientLayer = shading({1, 0}, {0, 0.05, 0.3, 0.7, 0.95, 1.0},
                              {{0.05, 0.95}, {0.25, 0.8}, {1.0, 0.1}, {1.0, 0.1}, {0.25, 0.8}, {0.05, 0.95}});
    // Implicit layer animations are turned off so the overlays appear at their frames at once.
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    for (auto& g : {m_dropshadowLayer, m_gradientLayer}) {
        g->setContentsGravity(layer()->contentsGravity());
        g->setFrame({1, 1, w - 2, h - 2});
        layer()->addSublayer(g);
    }
    ui::Transaction::commit();
}

std::shared_ptr<ui::Button> HorizontalPickerView::genButtonWithFrame(const gfx::Rect& frame, const std::string* title,
                                                                     ui::View& container) {
    return WidgetHelpers::titleButton(frame, title, m_fontSize, container);
}

void HorizontalPickerView::setNamesWithArray(const std::vector<std::string>& names) {
    // The names are stored on every call, even when the cells already exist.
    m_names = names;
    if (!m_arrButtons.empty()) {
        // The number of cells is fixed by the first names: extra titles have no cell.
        const size_t n = std::min(names.size(), m_arrButtons.size());
        for (size_t i = 0; i < n; ++i)
            m_arrButtons[i]->setTitle(names[i], ui::ControlStateNormal);
        return;
    }
    // -1 marks a width never set, and the default of 100 is used.
    if (m_cellWidth == -1)
        m_cellWidth = kDefaultCellWidth;
    // The scroll view is reset to the bounds before its size is measured for the layout.
    m_scroll->setFrame(bounds());
    const double w = m_scroll->frame().width(), h = m_scroll->frame().height();
    m_leftMargin = leftMarginFor(w, m_cellWidth);
    const int count = static_cast<int>(names.size());
    m_scroll->setContentSize({contentWidthFor(m_cellWidth, count, m_leftMargin), h});
    // The handlers hold only a weak pointer, so the buttons do not keep the picker alive.
    std::weak_ptr<View> weak = weak_from_this();
    for (int i = 0; i < count; ++i) {
        auto button = genButtonWithFrame(
            {m_leftMargin + static_cast<double>(i) * m_cellWidth, 3, static_cast<double>(m_cellWidth), h - 6},
            &names[i], *m_scroll);
        button->addTarget(
            [weak](ui::Control& sender) {
                if (auto self = std::static_pointer_cast<HorizontalPickerView>(weak.lock()))
                    self->btnClick(static_cast<ui::Button&>(sender));
            },
            ui::ControlEventTouchUpInside);
        // The tag is the cell index that btnClick reads back.
        button->setTag(i);
        button->setBackgroundColor(gfx::Color::clear());
        m_arrButtons.push_back(std::move(button));
    }
}

void HorizontalPickerView::setValuesWithArray(std::vector<core::Value> values) {
    m_values = std::move(values);
}

std::optional<core::Value> HorizontalPickerView::valueAt(int index) const {
    if (index < 0)
        return std::nullopt;
    const size_t i = static_cast<size_t>(index);
    // Parallel arrays shorter than the cells answer none rather than reading past their end.
    if (m_values)
        return i < m_values->size() ? std::optional<core::Value>((*m_values)[i]) : std::nullopt;
    if (i < m_names.size())
        return core::Value(m_names[i]);
    return std::nullopt;
}

std::optional<core::Value> HorizontalPickerView::getSeletedValue() const {
    return valueAt(getCurrentIndexTemp());
}

int HorizontalPickerView::getCurrentIndexTemp() const {
    // Computed from the live offset and not stored; getCurrentIndex is the variant that stores it.
    return indexUnderCentre(m_scroll->contentOffset().x, m_scroll->frame().width(), m_leftMargin, m_cellWidth,
                            cellCount());
}

int HorizontalPickerView::getCurrentIndex() {
    m_currentIndex = getCurrentIndexTemp();
    return m_currentIndex;
}

void HorizontalPickerView::selectItemAtIndex(int index) {
    // The index is kept as given; only the scroll target is worked out from it,
    // and reading the centre back always lands on a cell.
    m_currentIndex = index;
    scrollToCurrentIndexAnimate(true);
}

void HorizontalPickerView::scrollToCurrentIndexAnimate(bool animated) {
    const double x = snapOffsetFor(m_currentIndex, m_leftMargin, m_cellWidth, m_scroll->frame().width());
    m_scroll->setContentOffset({x, 0}, animated);
}

void HorizontalPickerView::scrollToCurrentIndexDelay(int seconds) {
    // Cancelling first leaves at most one pending delayed scroll.
    m_delayedScroll.cancel();
    m_delayedScroll = WidgetHelpers::after(*this, seconds, [this] { doDelayScroll(); });
}

// Recomputes the margin and content size for the current width and moves the buttons to match.
void HorizontalPickerView::reLayout() {
    const double w = m_scroll->frame().width(), h = m_scroll->frame().height();
    m_leftMargin = leftMarginFor(w, m_cellWidth);
    m_scroll->setContentSize({contentWidthFor(m_cellWidth, cellCount(), m_leftMargin), h});
    for (int i = 0; i < cellCount(); ++i) {
        gfx::Rect f = m_arrButtons[i]->frame();
        f.origin.x = m_leftMargin + static_cast<double>(i) * m_cellWidth;
        m_arrButtons[i]->setFrame(f);
    }
    // The snap goes through the delayed path rather than happening at once.
    scrollToCurrentIndexDelay(0);
}

void HorizontalPickerView::btnClick(ui::Button& button) {
    const int index = button.tag();
    // Unlike valueAt, a values array too short for this index falls back to the button's title
    // rather than giving no value.
    const core::Value value = m_values && static_cast<size_t>(index) < m_values->size()
                                  ? (*m_values)[static_cast<size_t>(index)]
                                  : core::Value(button.currentTitle());
    m_currentIndex = index;
    scrollToCurrentIndexAnimate(true);
    // The delegate is held weakly and is told only when it still exists, after the scroll to the
    // tapped cell has started.
    if (auto d = m_pickerDelegate.lock())
        d->selectedValue(value, *this);
}

void HorizontalPickerView::whenScrollStop(ui::ScrollView&) {
    // Stores the index under the centre, then snaps that cell to the middle.
    getCurrentIndex();
    scrollToCurrentIndexAnimate(true);
}

void HorizontalPickerView::scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) {
    // When the scroll still decelerates, scrollViewDidEndDecelerating fires later and snaps then.
    if (!willDecelerate)
        whenScrollStop(scroll);
}

void HorizontalPickerView::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    whenScrollStop(scroll);
}

void HorizontalPickerView::layoutSubviews() {
    View::layoutSubviews();
    const gfx::Size s = frame().size;
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    // The overlays follow size changes here, kept 1 point in on each side; the pointers follow
    // through their autoresizing margins.
    m_dropshadowLayer->setFrame({1, 1, s.width - 2, s.height - 2});
    m_gradientLayer->setFrame({1, 1, s.width - 2, s.height - 2});
    ui::Transaction::commit();
}

} // namespace pw
