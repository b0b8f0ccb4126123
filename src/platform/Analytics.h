#pragma once

#include <optional>
#include <string>

namespace ridenear::platform {

// The usage-analytics tracker: fields that go with every hit (such as the
// screen name), screen-view hits and event hits. Implementations batch and
// send them; a run without a tracking id installs none.
class Analytics {
  public:
    // The field that holds the screen name.
    static constexpr const char* kScreenNameField = "&cd";

    virtual ~Analytics() = default;
    // Sets a field for the hits that follow; none clears it.
    virtual void set(const std::string& field, const std::optional<std::string>& value) = 0;
    // A screen-view (app-view) hit with the current fields.
    virtual void sendAppView() = 0;
    // An event hit with the current fields.
    virtual void sendEvent(const std::string& category, const std::string& action,
                           const std::optional<std::string>& label,
                           const std::optional<long long>& value) = 0;
};

}  // namespace ridenear::platform
