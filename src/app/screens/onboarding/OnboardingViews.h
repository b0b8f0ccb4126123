#pragma once

#include <memory>

#include "app/screens/base/Views.h"
#include "ui/Controls.h"

namespace ridenear::app::onboarding {

// A label in the font and colour, on a clear background.
using app::makeLabel;
// A button filled with `fill`, its title in `titleColor` and the bold bar
// button font, with slightly rounded corners.
std::shared_ptr<ui::Button> makeFilledButton(const ui::Color& fill, const ui::Color& titleColor);

}  // namespace ridenear::app::onboarding
