#pragma once

#include <map>
#include <optional>

#include "ui/Bars.h"
#include "ui/Graphics.h"

namespace ridenear::ui {

// The app-wide default look that the app sets once at start and front ends
// draw with: tints of the window and of kinds of controls, bar colours and
// title attributes, and the look of bars inside the image picker. Kit
// objects made afterwards take their defaults from here.
struct Appearance {
    static Appearance& shared();

    std::optional<Color> windowTint;
    std::optional<Color> buttonTint;
    std::optional<Color> buttonTintInStepper;
    std::optional<Color> buttonTintInTableCell;
    std::optional<Color> buttonTintInNavigationBar;
    std::optional<Color> switchOnTint;
    std::optional<Color> stepperTint;
    std::optional<Color> textViewTint;
    std::optional<Color> progressTint;
    std::optional<Color> toolbarTint;
    std::optional<Color> toolbarBarTint;
    std::optional<Color> tabBarTint;
    std::optional<Color> tabBarBarTint;
    // Bar button item titles by control state.
    std::map<unsigned, TextAttributes> barButtonTitleAttributes;
    std::optional<Color> barButtonTint;
    // Navigation bars (see NavigationBar::appearance()).
    NavigationBarAppearance navigationBar;
    // Inside the image picker.
    NavigationBarAppearance navigationBarInImagePicker;
    std::map<unsigned, TextAttributes> barButtonTitleAttributesInImagePicker;
    std::optional<Color> barButtonTintInImagePicker;
};

}  // namespace ridenear::ui
