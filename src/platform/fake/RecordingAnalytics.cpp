/*
 * Records analytics calls for tests instead of sending them. `set` keeps a map of named fields,
 * and each `sendAppView` or `sendEvent` adds a Hit that copies the screen-name field as it is at
 * that moment. Every method takes the one mutex, so hits can be sent and read from different
 * threads.
 */
#include "platform/fake/RecordingAnalytics.h"

namespace ridenear::platform::fake {

void RecordingAnalytics::set(const std::string& field, const std::optional<std::string>& value) {
    std::lock_guard lock(mutex_);
    // An absent value removes the field, so later hits carry no screen name.
    if (value) {
        fields_[field] = *value;
    } else {
        fields_.erase(field);
    }
}

void RecordingAnalytics::sendAppView() {
    std::lock_guard lock(mutex_);
    Hit hit;
    hit.kind = Hit::Kind::AppView;
    // The screen name is copied into the hit, so a later `set` of that field does not change hits
    // already recorded.
    if (auto it = fields_.find(kScreenNameField); it != fields_.end()) {
        hit.screenName = it->second;
    }
    hits_.push_back(std::move(hit));
}

void RecordingAnalytics::sendEvent(const std::string& category, const std::string& action,
                                   const std::optional<std::string>& label,
                                   const std::optional<long long>& value) {
    std::lock_guard lock(mutex_);
    Hit hit;
    hit.kind = Hit::Kind::Event;
    if (auto it = fields_.find(kScreenNameField); it != fields_.end()) {
        hit.screenName = it->second;
    }
    hit.category = category;
    hit.action = action;
    hit.label = label;
    hit.value = value;
    hits_.push_back(std::move(hit));
}

std::vector<RecordingAnalytics::Hit> RecordingAnalytics::hits() const {
    std::lock_guard lock(mutex_);
    return hits_;
}

std::optional<std::string> RecordingAnalytics::field(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = fields_.find(name);
    if (it == fields_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::string> RecordingAnalytics::screenViews() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const Hit& h : hits_) {
        if (h.kind == Hit::Kind::AppView) {
            // A screen view sent while no screen name was set shows up as an empty string.
            names.push_back(h.screenName.value_or(""));
        }
    }
    return names;
}

void RecordingAnalytics::clear() {
    std::lock_guard lock(mutex_);
    // Only the hits are dropped; the fields stay, so hits sent afterwards still carry the current
    // screen name.
    hits_.clear();
}

}  // namespace ridenear::platform::fake
