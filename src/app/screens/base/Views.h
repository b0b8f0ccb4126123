#pragma once

#include <memory>

#include "ui/Controls.h"

namespace ridenear::app {

// A label in the font and colour, on a clear background, as the screens
// build their texts.
std::shared_ptr<ui::Label> makeLabel(const ui::Font& font, const ui::Color& color,
                                     ui::TextAlignment alignment = ui::TextAlignment::Left);

}  // namespace ridenear::app
