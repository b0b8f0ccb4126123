#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ridenear::app {

// Analytics event categories by number; any number without a name is "Other".
enum class TrackerEventCategory : std::int32_t {
    Login = 0,
    Communication = 1,
    CoreFunctionality = 2,
    Social = 3,
    BuildProfile = 4,
    Advertising = 5,
    Other = 6,
};

// Reports screen views and events to the installed analytics tracker;
// without a tracker (no tracking id configured) the reports are dropped.
class TrackerHelper {
  public:
    // The category's text: "Login", "Communication", "Core functionality",
    // "Social", "Build profile", "Advertising", else "Other".
    static std::string categoryText(std::int32_t category);
    static std::string categoryText(TrackerEventCategory category) {
        return categoryText(static_cast<std::int32_t>(category));
    }

    // Sets the tracker's screen name (none clears it); with a name, sends a
    // screen-view hit.
    static void trackScreenView(const std::optional<std::string>& name);
    // Sends an event hit with the category's text, the action, the label and no value.
    static void trackEvent(TrackerEventCategory category, const std::string& action,
                           const std::optional<std::string>& label = std::nullopt);
};

}  // namespace ridenear::app
