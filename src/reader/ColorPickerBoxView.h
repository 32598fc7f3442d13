#pragma once

// The colour box on screen: a dark panel at the top of the page holding the
// picker, the two preset pairs and "取消" / "确定" / "重置". Its choices are the
// ColorPickerBox's; a box is used once and leaves its superview when closed.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "reader/ColorPickerBox.h"
#include "reader/ColorPickerView.h"

namespace pw {

class ColorPickerBoxView : public ui::View, public ColorPickerDelegate {
public:
    static std::shared_ptr<ColorPickerBoxView> create(const gfx::Rect& frame) {
        return View::create<ColorPickerBoxView>(frame);
    }

    // The colours and picture in use when the box opens, set before it shows,
    // and who hears of the choices (not held).
    void setOrgFontColor(gfx::Color colour) { m_orgFontColor = colour; }
    void setOrgBgColor(gfx::Color colour) { m_orgBgColor = colour; }
    const gfx::Color& orgFontColor() const { return m_orgFontColor; }
    const gfx::Color& orgBgColor() const { return m_orgBgColor; }
    bool useBackgroundImage = false;
    int backgroundImageTag = 0;
    std::weak_ptr<ColorPickerBoxDelegate> colorBoxDelegate;
    void genAndShow(const gfx::Rect& rect);
    void showWithAnimate();
    void close();
    // The closing slide is over: the box is used once and leaves.
    void animationDidStop(bool finished);
    // ColorPickerDelegate: the picker's colour goes to the box's choices.
    void colorPicked(const gfx::Color& colour) override;

    // A custom button with the frame: the title, when there is one, in the
    // system font 12; the picture, when named, stretched between caps of 15.
    static std::shared_ptr<ui::Button> genBtnItemWithFrame(const gfx::Rect& frame, const std::string& image,
                                                           const std::string& title);

    ColorPickerBox* box() const { return m_box.get(); }
    std::shared_ptr<ui::View> container;
    std::shared_ptr<ColorPickerView> cPicker;
    std::shared_ptr<ui::Button> btnConfirm, btnCancel, btnReset, btnDay, btnSmooth, btnPink;
    bool hasGenMenu = false;
    static constexpr double kSlideSeconds = 0.1;

protected:
    explicit ColorPickerBoxView(const gfx::Rect& frame);
    friend class ui::View;

private:
    void build(const gfx::Rect& rect);
    // Runs a choice; a closing one takes the box away.
    void act(void (ColorPickerBox::*choice)());

    std::unique_ptr<ColorPickerBox> m_box;
    gfx::Color m_orgFontColor = gfx::Color::black();
    gfx::Color m_orgBgColor = gfx::Color::white();
};

} // namespace pw
