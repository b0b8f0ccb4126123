#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Analytics.h"

namespace ridenear::platform::fake {

// Keeps every hit for tests to read.
class RecordingAnalytics : public Analytics {
  public:
    struct Hit {
        enum class Kind { AppView, Event };
        Kind kind = Kind::AppView;
        std::optional<std::string> screenName;  // the screen-name field when the hit was sent
        std::string category;
        std::string action;
        std::optional<std::string> label;
        std::optional<long long> value;
    };

    void set(const std::string& field, const std::optional<std::string>& value) override;
    void sendAppView() override;
    void sendEvent(const std::string& category, const std::string& action,
                   const std::optional<std::string>& label, const std::optional<long long>& value) override;

    std::vector<Hit> hits() const;
    std::optional<std::string> field(const std::string& name) const;
    // The screen names of the screen-view hits, in order.
    std::vector<std::string> screenViews() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> fields_;
    std::vector<Hit> hits_;
};

}  // namespace ridenear::platform::fake
