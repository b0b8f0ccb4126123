/*
 * Builds the filled button the onboarding screens share: the fill, the title colour at 60% alpha
 * when highlighted, the bold bar button font and 4-point corners.
 */
#include "app/screens/onboarding/OnboardingViews.h"

#include "app/helpers/StyleHelper.h"
#include "app/screens/base/Views.h"

namespace ridenear::app::onboarding {

std::shared_ptr<ui::Button> makeFilledButton(const ui::Color& fill, const ui::Color& titleColor) {
    auto button = std::make_shared<ui::Button>();
    button->setBackgroundColor(fill);
    button->setTitleColor(titleColor, ui::ControlState::Normal);
    button->setTitleColor(titleColor.withAlpha(0.6), ui::ControlState::Highlighted);
    button->titleLabel().setFont(StyleHelper::fontBarButtonBold());
    button->layer().setCornerRadius(4);
    return button;
}

}  // namespace ridenear::app::onboarding
