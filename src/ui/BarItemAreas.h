#pragma once

#include <memory>
#include <vector>

#include "ui/Geometry.h"

namespace ridenear::ui {

class BarButtonItem;
class NavigationBar;

// Where a finger presses the parts of a navigation bar: the back button and
// the top item's bar button items, each with its touch area in the bar's
// bounds, placed as the bar shows them.
struct BarItemArea {
    std::shared_ptr<BarButtonItem> item;  // none for the back button
    Rect frame;
    bool isBackButton() const { return item == nullptr; }
};
std::vector<BarItemArea> navigationBarItemAreas(const NavigationBar& bar);

}  // namespace ridenear::ui
