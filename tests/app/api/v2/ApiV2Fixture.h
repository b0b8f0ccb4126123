#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/LoopbackHttp.h"
#include "app/api/v2/ApiV2Service.h"
#include "base/Log.h"
#include "platform/fake/TestServices.h"
#include "support/ScriptedHttpServer.h"

namespace ridenear::app::testing {

// Writes what the error delegate hears into a shared event log, which the
// tests' callbacks write to as well, so the order shows.
class RecordingV2Delegate : public ApiV2ServiceErrorDelegate {
  public:
    explicit RecordingV2Delegate(std::vector<std::string>& events) : events_(events) {}
    void didFailWithClientError(const ClientError& error, std::int32_t status) override {
        events_.push_back("client:" + std::to_string(error.code()) + ":" +
                          error.message().value_or("<none>") + ":" + std::to_string(status));
    }
    void didFailWithServerError(const ServerError& error, std::int32_t status) override {
        events_.push_back("server:" + error.message().value_or("<none>") + ":" +
                          error.exceptionType().value_or("<none>") + ":" + std::to_string(status));
    }
    void didFailWithError(const ApiV2Error& error) override {
        events_.push_back("error:" + error.domain + ":" + std::to_string(error.code));
        lastError = error;
    }
    ApiV2Error lastError;

  private:
    std::vector<std::string>& events_;
};

// A version 2 client talking real HTTP to a scripted server on loopback,
// its answers delivered on a manual run loop.
class ApiV2Fixture : public ::testing::Test {
  protected:
    ApiV2Fixture() {
        useLoopbackServer(services, server);
        api = std::make_unique<ApiV2Service>();
        api->setDelegate(delegate);
    }
    ~ApiV2Fixture() override {
        api.reset();
        removeHttpClient(services);
    }

    base::ManualRunLoop& loop() { return services.loop(); }
    // Runs the loop until `called`, then lets anything queued behind it run.
    void finish(const bool& called) {
        ASSERT_TRUE(loop().runUntil([&] { return called; }, std::chrono::seconds(20)));
        loop().runUntilIdle();
    }
    test::ReceivedRequest lastRequest() const {
        auto all = server.requests();
        EXPECT_FALSE(all.empty());
        return all.empty() ? test::ReceivedRequest{} : all.back();
    }

    base::ScopedLogCapture logs;
    platform::fake::TestServices services;
    test::ScriptedHttpServer server;
    std::vector<std::string> events;
    std::shared_ptr<RecordingV2Delegate> delegate = std::make_shared<RecordingV2Delegate>(events);
    std::unique_ptr<ApiV2Service> api;
};

}  // namespace ridenear::app::testing
