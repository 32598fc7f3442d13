#pragma once
// A window above the application for alerts and action sheets: it dims what is
// under it, takes every touch, and holds a container turned to the interface
// orientation, in which the popup lays itself out.
#include "platform/ui/Window.h"

namespace pw::ui {

class PopupWindow : public Window {
public:
    static std::shared_ptr<PopupWindow> create(double level = kWindowLevelAlert);

    // Interface-oriented area the popup lives in (status bar excluded).
    View& container() { return *m_container; }
    void setDimAlpha(double a);
    void show();
    // The popup's choice is made and it is on its way out: while it fades or
    // slides away the window takes no new touch, so a tap right after the
    // choice reaches the screen below instead of the popup that is leaving.
    void beginClosing();
    void close();
    // The container turns with the interface; a popup in it keeps its place
    // (an alert in the middle, a sheet along the bottom edge) by its
    // autoresizing mask.
    void applyInterfaceOrientation(device::Orientation o, bool animated) override;

protected:
    PopupWindow();
    friend class View;
    void didCreate() override;

private:
    // The container over the application frame, turned to the interface.
    void placeContainer(device::Orientation o);
    std::shared_ptr<View> m_dim;
    std::shared_ptr<View> m_container;
};

} // namespace pw::ui
