/*
 * Puts the colour box on screen and routes its buttons and picker into a ColorPickerBox.
 * genAndShow makes the box from the original colours set beforehand, builds the panel once and
 * slides it in. Picker colours go through colorPicked, and buttons go through act, which slides
 * the panel out when a choice closes the box. animationDidStop then removes the view. Handlers and
 * the picker hold the view only weakly, so none of them keeps it alive.
 */
#include "reader/ColorPickerBoxView.h"

#include "platform/ui/Animation.h"
#include "reader/ReaderMenuKit.h"

namespace pw {

ColorPickerBoxView::ColorPickerBoxView(const gfx::Rect& frame) : View(frame) {
    setBackgroundColor(gfx::Color::clear());
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

void ColorPickerBoxView::genAndShow(const gfx::Rect& rect) {
    // The choices start from what was set on the box before it shows.
    if (!m_box)
        m_box = std::make_unique<ColorPickerBox>(colorBoxDelegate, m_orgBgColor, m_orgFontColor, useBackgroundImage,
                                                 backgroundImageTag);
    // The panel is built on the first show only, and later shows reuse it with the rect given that
    // first time.
    if (!hasGenMenu) {
        build(rect);
        hasGenMenu = true;
    }
    setHidden(true);
    showWithAnimate();
}

void ColorPickerBoxView::build(const gfx::Rect& rect) {
    using namespace readermenu;
    // The dark panel fills the given rect at 85% opacity and follows the box's width.
    container = ui::View::create(rect);
    container->setAutoresizingMask(ui::FlexibleWidth);
    container->setBackgroundColor(gfx::Color::black());
    container->setAlpha(0.85);
    addSubview(container);
    // The picker sits 10 from the top and leaves 65 below it for the button row.
    cPicker = ColorPickerView::create({0, 10, rect.width(), rect.height() - 65});
    cPicker->setAutoresizingMask(ui::FlexibleWidth);
    std::weak_ptr<ColorPickerBoxView> weak = std::static_pointer_cast<ColorPickerBoxView>(shared_from_this());
    // The picker holds the view weakly as its delegate, and the buttons' handlers capture the same
    // weak pointer.
    cPicker->delegate = std::static_pointer_cast<ColorPickerDelegate>(weak.lock());
    container->addSubview(cPicker);

    // The button row starts 2 below the picker, and each button is 45 by 45.
    const double y = cPicker->frame().maxY() + 2;
    // Each button's touch runs the given ColorPickerBox member through act, which skips a closed
    // box and slides a closed one away.
    auto make = [&](double x, const char* image, const char* title, void (ColorPickerBox::*choice)()) {
        auto b = genBtnItemWithFrame({x, y, 45, 45}, image, title);
        b->addTarget(
            [weak, choice](ui::Control&) {
                if (auto self = weak.lock())
                    self->act(choice);
            },
            ui::ControlEventTouchUpInside);
        container->addSubview(b);
        return b;
    };
    btnDay = make(20, "pick_day_btn.png", "", &ColorPickerBox::day);
    // Day and smooth share x 20, and day stays hidden, so smooth takes that slot.
    btnDay->setHidden(true);
    btnSmooth = make(20, "pick_smooth_btn.png", "", &ColorPickerBox::smooth);
    btnPink = make(75, "pick_pink_btn.png", "", &ColorPickerBox::pink);
    // Where the bundle has no pictures the preset buttons wear their page colour.
    if (!hasPicture(*btnSmooth))
        btnSmooth->setBackgroundColor(gfx::Color::fromRGB255(251, 240, 218));
    if (!hasPicture(*btnPink))
        btnPink->setBackgroundColor(gfx::Color::fromRGB255(247, 216, 236));
    // Cancel, confirm and reset sit 55 apart, at x 135, 190 and 245.
    btnCancel = make(135, "round_btn.png", "取消", &ColorPickerBox::cancel);
    btnConfirm = make(190, "round_btn.png", "确定", &ColorPickerBox::confirm);
    btnReset = make(245, "round_btn.png", "重置", &ColorPickerBox::reset);
}

std::shared_ptr<ui::Button> ColorPickerBoxView::genBtnItemWithFrame(const gfx::Rect& frame, const std::string& image,
                                                                     const std::string& title) {
    auto b = readermenu::genStretchableBtnWithFrame(frame, image, 15, 15, false);
    if (!title.empty())
        readermenu::setButton(*b, 12, title);
    return b;
}

void ColorPickerBoxView::colorPicked(const gfx::Color& colour) {
    // Picker colours that arrive before genAndShow has made the box are dropped.
    if (m_box)
        m_box->colorPicked(colour);
}

void ColorPickerBoxView::act(void (ColorPickerBox::*choice)()) {
    // Taps during the closing slide find the box closed and do nothing.
    if (!m_box || m_box->closed())
        return;
    ((*m_box).*choice)();
    // Confirm and cancel close the box and start the slide-out; reset leaves it open.
    if (m_box->closed())
        close();
}

// The box's layer carries the push; what it pushes in or out is the panel
// inside it, so the slide shows while the box itself stands.
void ColorPickerBoxView::showWithAnimate() {
    setHidden(false);
    if (container)
        container->setHidden(true);
    layer()->addAnimation(
        std::make_shared<ui::Transition>(ui::TransitionType::Push, ui::TransitionSubtype::FromLeft, kSlideSeconds),
        "slide");
    if (container)
        container->setHidden(false);
}

void ColorPickerBoxView::close() {
    // The panel pushes out to the right; once it is out the box leaves for good.
    auto slide =
        std::make_shared<ui::Transition>(ui::TransitionType::Push, ui::TransitionSubtype::FromRight, kSlideSeconds);
    std::weak_ptr<ColorPickerBoxView> weak = std::static_pointer_cast<ColorPickerBoxView>(shared_from_this());
    // The pending slide holds the view weakly, so it does not keep the view alive.
    slide->onStop = [weak](bool finished) {
        if (auto self = weak.lock())
            self->animationDidStop(finished);
    };
    layer()->addAnimation(slide, "slide");
    if (container)
        container->setHidden(true);
}

void ColorPickerBoxView::animationDidStop(bool) {
    // The view leaves whether or not the slide finished.
    setHidden(true);
    removeFromSuperview();
}

} // namespace pw
