/*
 * Turns category numbers into the tracker's text and forwards screen views and events to the
 * analytics service from the platform services. Each call looks the tracker up again, so reports
 * made while none is installed are dropped.
 */
#include "app/helpers/TrackerHelper.h"

#include "platform/Analytics.h"
#include "platform/Services.h"

namespace ridenear::app {

std::string TrackerHelper::categoryText(std::int32_t category) {
    switch (category) {
        case 0:
            return "Login";
        case 1:
            return "Communication";
        case 2:
            return "Core functionality";
        case 3:
            return "Social";
        case 4:
            return "Build profile";
        case 5:
            return "Advertising";
        default:
            return "Other";
    }
}

void TrackerHelper::trackScreenView(const std::optional<std::string>& name) {
    const auto& tracker = platform::services().analytics;
    if (!tracker) {
        return;
    }
    // Set before the check on purpose: an absent name clears the previous screen name without
    // sending a hit.
    tracker->set(platform::Analytics::kScreenNameField, name);
    if (name) {
        tracker->sendAppView();
    }
}

void TrackerHelper::trackEvent(TrackerEventCategory category, const std::string& action,
                               const std::optional<std::string>& label) {
    const auto& tracker = platform::services().analytics;
    if (!tracker) {
        return;
    }
    tracker->sendEvent(categoryText(category), action, label, std::nullopt);
}

}  // namespace ridenear::app
