/*
 * Keeps the colour box's choice, either a colour from the grid or a numbered preset pair, and
 * reports picks, confirmation, cancel and reset to a weakly held delegate. Once confirm or cancel
 * has run, m_closed makes colorPicked, preset, confirm, cancel and reset all do nothing.
 */
#include "reader/ColorPickerBox.h"

#include "reader/ColorPickerBoxDelegate.h"

namespace pw {

void ColorPickerBox::colorPicked(const gfx::Color& colour) {
    if (m_closed)
        return;
    // A grid pick makes confirm report this colour rather than a preset.
    m_usePresetColor = false;
    m_currPickColor = colour;
    if (auto d = m_delegate.lock())
        d->colorPicking(colour);
}

void ColorPickerBox::preset(int which) {
    if (m_closed)
        return;
    m_usePresetColor = true;
    m_presetColor = which;
    // A number with no preset pair is still remembered, so the delegate hears nothing now and a
    // later confirm sends nothing.
    const auto pair = colorPickerPreset(which);
    if (auto d = m_delegate.lock(); d && pair)
        d->pickingPresetBackgroundColor(pair->background, pair->font);
}

void ColorPickerBox::confirm() {
    // A closing box has given its answer: a second confirm or cancel says nothing.
    if (m_closed)
        return;
    // The box closes even when the delegate is gone or nothing was picked.
    if (auto d = m_delegate.lock()) {
        if (m_usePresetColor) {
            if (const auto pair = colorPickerPreset(m_presetColor))
                d->pickedPresetBackgroundColor(pair->background, pair->font);
        } else if (m_currPickColor) {
            d->colorPickConfirm(*m_currPickColor);
        }
    }
    m_closed = true;
}

void ColorPickerBox::sendCancel(ColorPickerBoxDelegate& d) {
    // Cancel hands back the colours and picture the box was made with.
    d.colorPickCancelWithOrgBgColor(m_orgBgColor, m_orgFontColor, m_useBackgroundImage, m_backgroundImageTag);
}

void ColorPickerBox::cancel() {
    if (m_closed)
        return;
    if (auto d = m_delegate.lock())
        sendCancel(*d);
    m_closed = true;
}

// Reset sends the cancel report but leaves the box open, so the reader can restore its look and
// picking goes on.
void ColorPickerBox::reset() {
    auto d = m_delegate.lock();
    if (m_closed || !d)
        return;
    sendCancel(*d);
    // Only the grid's pick is forgotten; a preset chosen before stays chosen.
    m_currPickColor.reset();
}

} // namespace pw
