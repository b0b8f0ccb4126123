// One version 1 action round trip on loopback through ApiService (form
// encoding, the HTTP worker thread, the hop back to the main loop, envelope
// and record mapping) against a bare blocking libcurl request that sends the
// same bytes to the same server and gets the same answer.
//
// The round trip pays for two thread wake-ups that the bare request does not
// (main loop -> HTTP worker, worker -> main loop) and for reading the answer.
// The BM_Hop... cases price the wake-ups alone, BM_Setup... the client's
// per-exchange set-up, BM_ApiServiceOwnWork... ApiService's work with the
// network taken out. Run with --benchmark_repetitions and read the medians:
// the BM_Interleaved... cases give the ratio of the two round trips measured
// side by side, so that the load of a shared machine falls on both alike.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/api/v1/ApiService.h"
#include "app/api/v1/Response.h"
#include "app/models/Person.h"
#include "base/AsioRunLoop.h"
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

template <class Loop>
struct LoopFixture {
    LoopFixture() {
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
    std::shared_ptr<Loop> loop = std::make_shared<Loop>();
    test::ScriptedHttpServer server;
    std::unique_ptr<platform::ScopedServices> scoped;
};
using Fixture = LoopFixture<base::ManualRunLoop>;

void BM_ApiServiceGetPerson(benchmark::State& state) {
    Fixture f;
    app::ApiService api;
    for (auto _ : state) {
        bool done = false;
        auto call =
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
        auto exchange = platform::httpClient().start(std::move(request), [&](platform::HttpResult r) {
            benchmark::DoNotOptimize(r);
            done = true;
        });
        f.loop->runUntil([&] { return done; });
    }
}
BENCHMARK(BM_HttpClientOnly)->UseRealTime();

// The main loop's share of the work: reading the answer, the envelope and
// the record, as ApiRequest does it (the result is moved out of the parsed
// answer).
void BM_AnswerDecoding(benchmark::State& state) {
    for (auto _ : state) {
        boost::json::value body = boost::json::parse(kAnswer);
        std::optional<boost::json::value> result;
        if (auto* o = body.if_object()) {
            if (auto* r = o->if_contains("result"); r != nullptr && !r->is_null()) {
                result.emplace(std::move(*r));
            }
        }
        auto response = app::Response::fromJson(body);
        response->setResult(std::move(result));
        auto person = app::ApiService::buildObjectOfClass<app::Person>(*response);
        benchmark::DoNotOptimize(person);
    }
}
BENCHMARK(BM_AnswerDecoding);

// The same with the envelope copying the result out of the parsed answer
// (the earlier way; the copy re-hashes every key of the record).
void BM_AnswerDecodingCopyingResult(benchmark::State& state) {
    for (auto _ : state) {
        boost::json::value body = boost::json::parse(kAnswer);
        auto response = app::Response::fromJson(body);
        auto person = app::ApiService::buildObjectOfClass<app::Person>(*response);
        benchmark::DoNotOptimize(person);
    }
}
BENCHMARK(BM_AnswerDecodingCopyingResult);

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
        // The client's own agent and encodings, so that the request is the same.
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "ridenear/0.1");
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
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

// Medians: a shared machine's stalls would swamp the means.
double medianOf(std::vector<double>& v) {
    if (v.empty()) {
        return 0.0;
    }
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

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
        auto call = api.getPerson(std::string("0123456789abcdef0123456789abcdef"), "u-1234",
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
    const double bareMedian = medianOf(bareSeconds);
    const double apiMedian = medianOf(apiSeconds);
    state.counters["bare_median_us"] = bareMedian * 1e6;
    state.counters["api_median_us"] = apiMedian * 1e6;
    state.counters["ratio"] = bareMedian > 0 ? apiMedian / bareMedian : 0;
}
BENCHMARK(BM_Interleaved)->UseRealTime();

// --- The same round trips on the production loop ---

// How a benchmark waits on its main loop: the manual loop of the tests runs
// until the flag is set; the production loop runs until a task stops it.
void awaitDone(base::ManualRunLoop& loop, const bool& done) {
    loop.runUntil([&] { return done; });
}
void awaitDone(base::AsioRunLoop& loop, const bool&) {
    loop.run();
}
void markDone(base::ManualRunLoop&, bool& done) {
    done = true;
}
void markDone(base::AsioRunLoop& loop, bool& done) {
    done = true;
    loop.stop();
}

template <class Loop>
void BM_ApiServiceGetPersonOn(benchmark::State& state) {
    LoopFixture<Loop> f;
    app::ApiService api;
    for (auto _ : state) {
        bool done = false;
        auto call =
            api.getPerson(std::string("0123456789abcdef0123456789abcdef"), "u-1234",
                          [&](const app::ApiRequestStatus& status, std::optional<app::Person> person) {
                              if (!status.isOK() || !person) {
                                  state.SkipWithError("the action failed");
                              }
                              benchmark::DoNotOptimize(person);
                              markDone(*f.loop, done);
                              return true;
                          });
        awaitDone(*f.loop, done);
    }
}
BENCHMARK(BM_ApiServiceGetPersonOn<base::AsioRunLoop>)->UseRealTime();

// The interleaved comparison with the production loop.
void BM_InterleavedAsioLoop(benchmark::State& state) {
    LoopFixture<base::AsioRunLoop> f;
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
        auto call = api.getPerson(std::string("0123456789abcdef0123456789abcdef"), "u-1234",
                                  [&](const app::ApiRequestStatus&, std::optional<app::Person> person) {
                                      benchmark::DoNotOptimize(person);
                                      markDone(*f.loop, done);
                                      return true;
                                  });
        awaitDone(*f.loop, done);
        auto t2 = std::chrono::steady_clock::now();
        bareSeconds.push_back(std::chrono::duration<double>(t1 - t0).count());
        apiSeconds.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    const double bareMedian = medianOf(bareSeconds);
    const double apiMedian = medianOf(apiSeconds);
    state.counters["bare_median_us"] = bareMedian * 1e6;
    state.counters["api_median_us"] = apiMedian * 1e6;
    state.counters["ratio"] = bareMedian > 0 ? apiMedian / bareMedian : 0;
}
BENCHMARK(BM_InterleavedAsioLoop)->UseRealTime();

// --- The hops one by one ---

// Two threads handing a turn to each other through a bare futex (no
// spinning, no queue, no loop): the price of the two thread wake-ups alone.
long futexCall(std::atomic<int>& word, int op, int value) {
    return syscall(SYS_futex, reinterpret_cast<int*>(&word), op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr,
                   0);
}

void BM_HopThreadPingPong(benchmark::State& state) {
    static_assert(sizeof(std::atomic<int>) == sizeof(int));
    std::atomic<int> turn{0};  // 1: the other thread's turn, 0: ours, -1: stop
    std::thread other([&] {
        for (;;) {
            int seen = turn.load();
            while (seen == 0) {
                futexCall(turn, FUTEX_WAIT, 0);
                seen = turn.load();
            }
            if (seen < 0) {
                return;
            }
            turn.store(0);
            futexCall(turn, FUTEX_WAKE, 1);
        }
    });
    for (auto _ : state) {
        turn.store(1);
        futexCall(turn, FUTEX_WAKE, 1);
        while (turn.load() == 1) {
            futexCall(turn, FUTEX_WAIT, 1);
        }
    }
    turn.store(-1);
    futexCall(turn, FUTEX_WAKE, 1);
    other.join();
}
BENCHMARK(BM_HopThreadPingPong)->UseRealTime();

// An empty task posted to a loop on another thread, which posts an empty
// task back to the main loop.
template <class Loop>
void BM_HopPostRoundTrip(benchmark::State& state) {
    auto mainLoop = std::make_shared<Loop>();
    auto otherLoop = std::make_shared<Loop>();
    std::thread other([&] { otherLoop->run(); });
    for (auto _ : state) {
        bool done = false;
        otherLoop->post([&] { mainLoop->post([&] { markDone(*mainLoop, done); }); });
        awaitDone(*mainLoop, done);
    }
    otherLoop->stop();
    other.join();
}
BENCHMARK(BM_HopPostRoundTrip<base::ManualRunLoop>)->UseRealTime();
BENCHMARK(BM_HopPostRoundTrip<base::AsioRunLoop>)->UseRealTime();

// The HTTP client's own pair of hops without HTTP: curl_multi_wakeup wakes a
// worker blocked in curl_multi_poll, which posts an empty task to the main loop.
template <class Loop>
void BM_HopCurlWakeupAndPost(benchmark::State& state) {
    auto mainLoop = std::make_shared<Loop>();
    CURLM* multi = curl_multi_init();
    std::atomic<bool> stop{false};
    std::atomic<bool> pending{false};
    bool done = false;
    std::thread worker([&] {
        while (!stop.load()) {
            if (pending.exchange(false)) {
                mainLoop->post([&] { markDone(*mainLoop, done); });
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    });
    for (auto _ : state) {
        done = false;
        pending.store(true);
        curl_multi_wakeup(multi);
        awaitDone(*mainLoop, done);
    }
    stop.store(true);
    curl_multi_wakeup(multi);
    worker.join();
    curl_multi_cleanup(multi);
}
BENCHMARK(BM_HopCurlWakeupAndPost<base::ManualRunLoop>)->UseRealTime();
BENCHMARK(BM_HopCurlWakeupAndPost<base::AsioRunLoop>)->UseRealTime();

// The same pair of hops with an eventfd of our own among the extra
// descriptors of curl_multi_poll instead of curl's wake-up socket pair.
template <class Loop>
void BM_HopEventfdWakeupAndPost(benchmark::State& state) {
    auto mainLoop = std::make_shared<Loop>();
    CURLM* multi = curl_multi_init();
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> stop{false};
    std::atomic<bool> pending{false};
    bool done = false;
    std::thread worker([&] {
        while (!stop.load()) {
            if (pending.exchange(false)) {
                mainLoop->post([&] { markDone(*mainLoop, done); });
            }
            curl_waitfd extra{wake, CURL_WAIT_POLLIN, 0};
            curl_multi_poll(multi, &extra, 1, 1000, nullptr);
            if (extra.revents != 0) {
                eventfd_t value = 0;
                eventfd_read(wake, &value);
            }
        }
    });
    for (auto _ : state) {
        done = false;
        pending.store(true);
        eventfd_write(wake, 1);
        awaitDone(*mainLoop, done);
    }
    stop.store(true);
    eventfd_write(wake, 1);
    worker.join();
    close(wake);
    curl_multi_cleanup(multi);
}
BENCHMARK(BM_HopEventfdWakeupAndPost<base::ManualRunLoop>)->UseRealTime();
BENCHMARK(BM_HopEventfdWakeupAndPost<base::AsioRunLoop>)->UseRealTime();

// --- Per-exchange set-up in the client ---

// The options the client sets on every exchange.
void configureEasy(CURL* easy, const std::string& url, const std::string& body, curl_slist* headers,
                   char* errorBuffer) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "ridenear/0.1");
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(1 << 24));
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
}

const std::string kBody =
    platform::formEncode({{"pid", "u-1234"}, {"authkey", "0123456789abcdef0123456789abcdef"}});
const std::string kUrl = "http://127.0.0.1:12345/v1/?getuser";

void BM_SetupEasyInitAndCleanup(benchmark::State& state) {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    for (auto _ : state) {
        CURL* easy = curl_easy_init();
        configureEasy(easy, kUrl, kBody, nullptr, errorBuffer);
        curl_easy_cleanup(easy);
    }
}
BENCHMARK(BM_SetupEasyInitAndCleanup);

void BM_SetupEasyReset(benchmark::State& state) {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* easy = curl_easy_init();
    for (auto _ : state) {
        curl_easy_reset(easy);
        configureEasy(easy, kUrl, kBody, nullptr, errorBuffer);
    }
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_SetupEasyReset);

// One parse of the URL and a look at its scheme and host (the client checks
// every URL before it is sent).
void BM_SetupUrlParse(benchmark::State& state) {
    for (auto _ : state) {
        CURLU* parsed = curl_url();
        char* scheme = nullptr;
        char* host = nullptr;
        curl_url_set(parsed, CURLUPART_URL, kUrl.c_str(), 0);
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(parsed, CURLUPART_HOST, &host, 0);
        benchmark::DoNotOptimize(platform::isLoopbackHost(host));
        curl_free(scheme);
        curl_free(host);
        curl_url_cleanup(parsed);
    }
}
BENCHMARK(BM_SetupUrlParse);

void BM_SetupHeaderList(benchmark::State& state) {
    const platform::HttpHeaders headers = {
        {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
        {"Accept", "application/json, text/json, text/javascript"}};
    for (auto _ : state) {
        curl_slist* list = curl_slist_append(nullptr, "Expect:");
        for (const auto& [name, value] : headers) {
            std::string line = name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        benchmark::DoNotOptimize(list);
        curl_slist_free_all(list);
    }
}
BENCHMARK(BM_SetupHeaderList);

// --- ApiService's own work, with the network taken out ---

// An HTTP client that answers at once, on the loop, with the benchmark's answer.
class InstantHttpClient final : public platform::HttpClient {
  public:
    explicit InstantHttpClient(std::shared_ptr<base::RunLoop> loop, bool answer)
        : loop_(std::move(loop)), answer_(answer) {}
    base::Cancellable start(platform::HttpRequest request, Completion completion, Progress) override {
        benchmark::DoNotOptimize(request);
        if (answer_) {
            loop_->post([completion = std::move(completion)] {
                platform::HttpResult result;
                result.response.status = 200;
                result.response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
                result.response.body = kAnswer;
                completion(std::move(result));
            });
        }
        return {};
    }
    void startAndWait(platform::HttpRequest request, Completion completion) override {
        start(std::move(request), std::move(completion), {}).detach();
    }

  private:
    std::shared_ptr<base::RunLoop> loop_;
    bool answer_;
};

// Everything ApiService does on the main loop for one action: the form,
// the endpoint setting, the request, then reading the answer (the copy of
// the canned answer into the result is included).
void ownWork(benchmark::State& state, bool answer) {
    auto loop = std::make_shared<base::ManualRunLoop>();
    auto settings = std::make_shared<base::Settings>();
    settings->set("service.baseUrl", "http://127.0.0.1:12345");
    platform::Services s;
    s.mainLoop = loop;
    s.settings = settings;
    s.httpClient = std::make_shared<InstantHttpClient>(loop, answer);
    platform::ScopedServices scoped(std::move(s));
    app::ApiService api;
    for (auto _ : state) {
        auto request = api.getPerson(std::string("0123456789abcdef0123456789abcdef"), "u-1234",
                                     [&](const app::ApiRequestStatus&, std::optional<app::Person> person) {
                                         benchmark::DoNotOptimize(person);
                                         return true;
                                     });
        loop->runUntilIdle();
        benchmark::DoNotOptimize(request);
        // Let go without cancelling: a request without an answer would
        // otherwise end as a cancelled exchange, which is not this work.
        request.detach();
    }
}
void BM_ApiServiceOwnWorkRequestSide(benchmark::State& state) {
    ownWork(state, false);
}
BENCHMARK(BM_ApiServiceOwnWorkRequestSide);
void BM_ApiServiceOwnWorkWhole(benchmark::State& state) {
    ownWork(state, true);
}
BENCHMARK(BM_ApiServiceOwnWorkWhole);

}  // namespace

int main(int argc, char** argv) {
    // Failures are not expected; keep the system log quiet if one happens.
    ridenear::base::setLogSink(ridenear::base::makeStderrLogSink());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
