#pragma once
// The chapter list and the contents screen are popped under the same push,
// turned with the screen: from the right upright, from the bottom with the
// home button on the right, from the top with it on the left.
#include "platform/ui/ViewController.h"

#include <string>

namespace pw {

// Adds the push transition to the navigation view of `screen` under `key`;
// nothing when the screen is not on a navigation stack.
void pushListScreenTransition(ui::ViewController& screen, const std::string& key);

} // namespace pw
