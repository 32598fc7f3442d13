#pragma once
#include "platform/ui/ViewController.h"

namespace pw {

// A screen that turns with the interface whichever way it goes. The
// credentials dialog is one, and is presented from another that stands
// unseen in the application's window.
class RQAutorotatingViewController : public ui::ViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(device::Orientation) const override { return true; }

protected:
    RQAutorotatingViewController() = default;
    friend class ui::ViewController;
};

} // namespace pw
