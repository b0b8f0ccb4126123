// One version 1 action round trip on loopback through ApiService (form
// encoding, the HTTP worker thread, the hop back to the main loop, envelope
// and record mapping) against a bare blocking libcurl request that sends the
// same bytes to the same server and gets the same answer.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "app/api/v1/ApiService.h"
#include "base/Log.h"
#include "base/ManualRunLoop.h"
#include "platform/Services.h"
#include "platform/linux/CurlHttpClient.h"
#include "support/ScriptedHttpServer.h"

namespace {

using namespace ridenear;

const char* kAnswer = R"({"errorCode":0,"errorMessage":null,"alert":null,"result":{
  "Pid":"u-1234","Username":"ola","FirstName":"Ola","LastName":"Nordmann","Email":null,"PhoneNumber":null,
  "Description":"Drives to Bergen most Fridays","DateOfBirth":"1990-02-03","CreatedAt":"2014-05-17T08:30:00Z",
  "IsDriver":true,"DriversLicenseReceivedAt":"2008-06-01","LocationName":"Oslo","LocationLat":59.91,
  "LocationLon":10.75,"RealtimeLocationLat":59.92,"RealtimeLocationLon":10.76,"Gender":"male",
  "VisibleOnlyToLoggedInUsers":false,"IsAvailableNow":true,"AvailabilityStatusMessage":"Leaving at five",
  "IsFacebookFriend":false,"IsFavourited":true,"NumFavourited":12,"NumMutualFriends":3,"NumComments":7,
  "TimeAvailableFrom":"2014-05-17T08:30:00Z","TimeAvailableTo":"2014-05-17T22:00:00Z",
  "ProfilePictureUrl":"https://img.example/u-1234.jpg","Distance":1.5,
  "Vehicle":{"UserPid":"u-1234","Make":"Volvo","Model":"V70","NumSeats":5,"Description":null,"VehiclePictureUrl":null}}})";

struct Fixture {
    Fixture() {
        server.setDefaultReply(test::ScriptedReply::json(kAnswer));
        auto settings = std::make_shared<base::Settings>();
        settings->set("service.baseUrl", server.url(""));
        platform::Services s;
        s.mainLoop = loop;
        s.settings = settings;
        s.httpClient = std::make_shared<platform::native::CurlHttpClient>(
            loop, platform::native::CurlHttpClient::Options{});
        scoped = std::make_unique<platform::ScopedServices>(std::move(s));
    }
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    test::ScriptedHttpServer server;
    std::unique_ptr<platform::ScopedServices> scoped;
};

void BM_ApiServiceGetPerson(benchmark::State& state) {
    Fixture f;
    app::ApiService api;
    for (auto _ : state) {
        bool done = false;
        api.getPerson(std::string("0123456789abcdef0123456789abcdef"), "u-1234",
                      [&](const app::ApiRequestStatus& status, std::optional<app::Person> person) {
                          if (!status.isOK() || !person) {
                              state.SkipWithError("the action failed");
                          }
                          benchmark::DoNotOptimize(person);
                          done = true;
                          return true;
                      });
        f.loop->runUntil([&] { return done; });
    }
}
BENCHMARK(BM_ApiServiceGetPerson)->UseRealTime();

// The HTTP client alone: the worker thread and the hop back to the loop.
void BM_HttpClientOnly(benchmark::State& state) {
    Fixture f;
    const std::string body =
        platform::formEncode({{"pid", "u-1234"}, {"authkey", "0123456789abcdef0123456789abcdef"}});
    for (auto _ : state) {
        bool done = false;
        platform::HttpRequest request;
        request.method = "POST";
        request.url = f.server.url("/v1/?getuser");
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
        request.body = body;
        platform::httpClient().start(std::move(request), [&](platform::HttpResult r) {
            benchmark::DoNotOptimize(r);
            done = true;
        });
        f.loop->runUntil([&] { return done; });
    }
}
BENCHMARK(BM_HttpClientOnly)->UseRealTime();

std::size_t discard(char*, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(static_cast<std::size_t>(size * count), ' ');
    return size * count;
}

void BM_BareCurlSameBytes(benchmark::State& state) {
    Fixture f;
    const std::string url = f.server.url("/v1/?getuser");
    const std::string body =
        platform::formEncode({{"pid", "u-1234"}, {"authkey", "0123456789abcdef0123456789abcdef"}});
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
    headers = curl_slist_append(headers, "Accept: application/json, text/json, text/javascript");
    headers = curl_slist_append(headers, "Expect:");
    std::string sink;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    for (auto _ : state) {
        sink.clear();
        if (curl_easy_perform(easy) != CURLE_OK) {
            state.SkipWithError("curl failed");
            break;
        }
        benchmark::DoNotOptimize(sink);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_BareCurlSameBytes)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Failures are not expected; keep the system log quiet if one happens.
    ridenear::base::setLogSink(ridenear::base::makeStderrLogSink());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
