/*
 * Builds one complete set of fake services on a single manual run loop and installs it for as long
 * as the object lives, then puts back whatever was installed before. The concrete fakes are kept
 * as typed members, so tests can steer them while the app sees them only through `Services`.
 */
#include "platform/fake/TestServices.h"

namespace ridenear::platform::fake {

TestServices::TestServices()
    : loop_(std::make_shared<base::ManualRunLoop>()),
      settings_(std::make_shared<base::Settings>()),
      secureStore_(std::make_shared<MemorySecureStore>()),
      preferences_(std::make_shared<MemoryPreferences>()),
      analytics_(std::make_shared<RecordingAnalytics>()),
      location_(std::make_shared<ScriptedLocationServices>(loop_)),
      previous_(platform::services()) {
    services_.mainLoop = loop_;
    // The notification centre runs on the same loop, so its deliveries happen only when the test
    // runs the loop.
    services_.notifications = base::NotificationCenter::create(loop_);
    services_.settings = settings_;
    services_.secureStore = secureStore_;
    services_.preferences = preferences_;
    services_.analytics = analytics_;
    services_.location = location_;
    installServices(services_);
}

TestServices::~TestServices() {
    // Puts back the services that were installed before this object was built.
    installServices(std::move(previous_));
}

void TestServices::reinstall() {
    installServices(services_);
}

}  // namespace ridenear::platform::fake
