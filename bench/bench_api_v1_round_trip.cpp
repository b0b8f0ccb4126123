// One version 1 action round trip on loopback through ApiService (form
// encoding, the HTTP worker thread, the hop back to the main loop, envelope
// and record mapping) against a bare blocking libcurl request that sends the
// same bytes to the same server and gets the same answer.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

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

// The main loop's share of the work: reading the answer, the envelope and the record.
void BM_AnswerDecoding(benchmark::State& state) {
    for (auto _ : state) {
        boost::json::value body = boost::json::parse(kAnswer);
        auto response = app::Response::fromJson(body);
        auto person = app::ApiService::buildObjectOfClass<app::Person>(*response);
        benchmark::DoNotOptimize(person);
    }
}
BENCHMARK(BM_AnswerDecoding);

std::size_t discard(char*, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(static_cast<std::size_t>(size * count), ' ');
    return size * count;
}

// A bare blocking libcurl client that sends the same bytes as getPerson.
struct BareCurl {
    explicit BareCurl(const std::string& base) : url(base + "/v1/?getuser") {
        headers =
            curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
        headers = curl_slist_append(headers, "Accept: application/json, text/json, text/javascript");
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    }
    ~BareCurl() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
    }
    bool perform() {
        sink.clear();
        return curl_easy_perform(easy) == CURLE_OK;
    }

    std::string url;
    std::string body =
        platform::formEncode({{"pid", "u-1234"}, {"authkey", "0123456789abcdef0123456789abcdef"}});
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    std::string sink;
};

void BM_BareCurlSameBytes(benchmark::State& state) {
    Fixture f;
    BareCurl bare(f.server.url(""));
    for (auto _ : state) {
        if (!bare.perform()) {
            state.SkipWithError("curl failed");
            break;
        }
        benchmark::DoNotOptimize(bare.sink);
    }
}
BENCHMARK(BM_BareCurlSameBytes)->UseRealTime();

// Both, one after the other in every iteration, so that the load of a
// shared machine falls on both alike; the counters give the median of each
// and their ratio.
void BM_Interleaved(benchmark::State& state) {
    Fixture f;
    BareCurl bare(f.server.url(""));
    app::ApiService api;
    std::vector<double> bareSeconds;
    std::vector<double> apiSeconds;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!bare.perform()) {
            state.SkipWithError("curl failed");
            break;
        }
        auto t1 = std::chrono::steady_clock::now();
        bool done = false;
        api.getPerson(std::string("0123456789abcdef0123456789abcdef"), "u-1234",
                      [&](const app::ApiRequestStatus&, std::optional<app::Person> person) {
                          benchmark::DoNotOptimize(person);
                          done = true;
                          return true;
                      });
        f.loop->runUntil([&] { return done; });
        auto t2 = std::chrono::steady_clock::now();
        bareSeconds.push_back(std::chrono::duration<double>(t1 - t0).count());
        apiSeconds.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    // Medians: a shared machine's stalls would swamp the means.
    auto median = [](std::vector<double>& v) {
        if (v.empty()) {
            return 0.0;
        }
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double bareMedian = median(bareSeconds);
    const double apiMedian = median(apiSeconds);
    state.counters["bare_median_us"] = bareMedian * 1e6;
    state.counters["api_median_us"] = apiMedian * 1e6;
    state.counters["ratio"] = bareMedian > 0 ? apiMedian / bareMedian : 0;
}
BENCHMARK(BM_Interleaved)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Failures are not expected; keep the system log quiet if one happens.
    ridenear::base::setLogSink(ridenear::base::makeStderrLogSink());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
