#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/LoopbackHttp.h"
#include "app/api/v1/ApiRequest.h"
#include "app/api/v1/ApiService.h"
#include "app/api/v1/Response.h"
#include "app/models/Language.h"
#include "app/models/Person.h"
#include "app/models/UserProfile.h"
#include "app/models/Vehicle.h"
#include "base/Log.h"
#include "platform/fake/TestServices.h"
#include "support/ScriptedHttpServer.h"

namespace ridenear::app::testing {

// Records what the service tells its delegates, in order, into a shared log
// that the test's callbacks write to as well.
class RecordingDelegate : public ApiServiceDelegate, public ApiServiceErrorDelegate {
  public:
    explicit RecordingDelegate(std::vector<std::string>& events) : events_(events) {}
    void didAlert(const std::string& alert) override { events_.push_back("alert:" + alert); }
    void didFailNetwork(bool isNetworkErrorNew) override {
        events_.push_back(std::string("network:") + (isNetworkErrorNew ? "new" : "old"));
    }
    void didFailRequest(std::int32_t errorCode, const std::optional<std::string>& message) override {
        events_.push_back("error:" + std::to_string(errorCode) + ":" + message.value_or("<none>"));
    }

  private:
    std::vector<std::string>& events_;
};

// A version 1 client talking real HTTP to a scripted server on loopback,
// with its answers delivered on a manual run loop.
class ApiFixture : public ::testing::Test {
  protected:
    ApiFixture() {
        useLoopbackServer(services, server);
        ApiRequest::setLastExchangeWasNetworkError(false);
        api.setDelegate(delegate);
        api.setErrorDelegate(delegate);
    }
    ~ApiFixture() override { removeHttpClient(services); }

    base::ManualRunLoop& loop() { return services.loop(); }
    // Runs the loop until `done` or a generous bound.
    void runUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(loop().runUntil(done, std::chrono::seconds(20)));
    }

    base::ScopedLogCapture logs;
    platform::fake::TestServices services;
    test::ScriptedHttpServer server;
    std::vector<std::string> events;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(events);
    ApiService api;
};

}  // namespace ridenear::app::testing
