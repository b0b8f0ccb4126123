#pragma once

#include <optional>
#include <string>

#include "ui/Graphics.h"

namespace ridenear::ui {
class Button;
}

namespace ridenear::app {

// Conveniences for buttons that look the same in every state.

// The title of the normal, selected, highlighted and disabled states.
void setTitlesForAllStates(ui::Button& button, const std::optional<std::string>& title);
// The background image of the normal and disabled states.
void setBackgroundImageForAllStates(ui::Button& button, const ui::Image& image);
// The image of the normal and disabled states.
void setImageForAllStates(ui::Button& button, const ui::Image& image);

}  // namespace ridenear::app
