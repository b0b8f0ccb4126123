/*
 * Sets one title or image on a button for several control states in one call: the title goes to
 * the normal, selected, highlighted and disabled states, while images and background images go
 * only to the normal and disabled states.
 */
#include "app/helpers/ButtonTitles.h"

#include "ui/Controls.h"

namespace ridenear::app {

void setTitlesForAllStates(ui::Button& button, const std::optional<std::string>& title) {
    for (unsigned state : {ui::ControlState::Normal, ui::ControlState::Selected,
                           ui::ControlState::Highlighted, ui::ControlState::Disabled}) {
        button.setTitle(title, state);
    }
}

void setBackgroundImageForAllStates(ui::Button& button, const ui::Image& image) {
    button.setBackgroundImage(image, ui::ControlState::Normal);
    button.setBackgroundImage(image, ui::ControlState::Disabled);
}

void setImageForAllStates(ui::Button& button, const ui::Image& image) {
    button.setImage(image, ui::ControlState::Normal);
    button.setImage(image, ui::ControlState::Disabled);
}

}  // namespace ridenear::app
