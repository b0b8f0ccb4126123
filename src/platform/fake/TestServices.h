#pragma once

#include <memory>

#include "base/ManualRunLoop.h"
#include "platform/Services.h"
#include "platform/fake/MemoryStores.h"
#include "platform/fake/RecordingAnalytics.h"
#include "platform/fake/ScriptedLocation.h"

namespace ridenear::platform::fake {

// A full set of deterministic services for a test: a manual run loop with
// virtual time, a notification centre on it, empty settings and in-memory
// stores, a recording analytics tracker and a scripted position source. Installed while the object lives.
class TestServices {
  public:
    TestServices();
    ~TestServices();

    base::ManualRunLoop& loop() { return *loop_; }
    base::Settings& settings() { return *settings_; }
    MemorySecureStore& secureStore() { return *secureStore_; }
    MemoryPreferences& preferences() { return *preferences_; }
    RecordingAnalytics& analytics() { return *analytics_; }
    ScriptedLocationServices& location() { return *location_; }
    Services& services() { return services_; }
    // Installs the current `services()` again after a test changed them.
    void reinstall();

  private:
    std::shared_ptr<base::ManualRunLoop> loop_;
    std::shared_ptr<base::Settings> settings_;
    std::shared_ptr<MemorySecureStore> secureStore_;
    std::shared_ptr<MemoryPreferences> preferences_;
    std::shared_ptr<RecordingAnalytics> analytics_;
    std::shared_ptr<ScriptedLocationServices> location_;
    Services services_;
    Services previous_;
};

}  // namespace ridenear::platform::fake
