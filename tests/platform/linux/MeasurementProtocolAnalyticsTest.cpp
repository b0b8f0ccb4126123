/*
 * Tests MeasurementProtocolAnalytics, a tracker that queues hits and, 30 s after the first queued
 * hit, posts them in one batch of URL-encoded lines. It posts through a real CurlHttpClient to a
 * local ScriptedHttpServer. The fixture answers 200 by default and runs on a ManualRunLoop whose
 * clock the tests advance to trigger dispatch. settle then runs the loop until the tracker has
 * finished sending, because the HTTP round trip happens in real time. hitsOf decodes a request
 * body back into one key/value map per hit, so tests can check fields hit by hit. All trackers in
 * one test share the loop, HTTP client and preferences.
 */
#include "platform/linux/MeasurementProtocolAnalytics.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/Log.h"
#include "base/ManualRunLoop.h"
#include "platform/fake/MemoryStores.h"
#include "platform/linux/CurlHttpClient.h"
#include "support/ScriptedHttpServer.h"

namespace ridenear::platform::native {
namespace {

using test::ScriptedHttpServer;
using test::ScriptedReply;
using Hit = std::map<std::string, std::string>;

// The hits of a batch body: one URL-encoded line each.
std::vector<Hit> hitsOf(const std::string& body) {
    std::vector<Hit> hits;
    std::istringstream lines(body);
    std::string line;
    // getline yields no empty last line for a body ending in a newline, and an empty body gives no
    // hits.
    while (std::getline(lines, line)) {
        Hit hit;
        std::istringstream pairs(line);
        std::string pair;
        while (std::getline(pairs, pair, '&')) {
            // A pair without '=' becomes a key with an empty value, since substr(0, npos) takes
            // the whole pair.
            const auto eq = pair.find('=');
            // Pairs are split on raw '&' before decoding, so an escaped %26 inside a value stays
            // part of that value.
            hit[test::formDecode(pair.substr(0, eq))] =
                eq == std::string::npos ? "" : test::formDecode(pair.substr(eq + 1));
        }
        hits.push_back(hit);
    }
    return hits;
}

class MeasurementProtocolAnalyticsTest : public ::testing::Test {
  protected:
    MeasurementProtocolAnalyticsTest() {
        // Every request gets 200 unless a test enqueues a different reply for the next one.
        server.setDefaultReply(ScriptedReply::json("", 200));
        CurlHttpClient::Options o;
        // Bounds in real time how long a request can hang before the client gives up.
        o.timeout = base::Seconds(10);
        o.connectTimeout = base::Seconds(5);
        http = std::make_shared<CurlHttpClient>(loop, o);
    }

    MeasurementProtocolAnalytics::Options options() const {
        MeasurementProtocolAnalytics::Options o;
        o.trackingId = "UA-12345-6";
        o.endpoint = server.url("/batch");
        return o;
    }

    std::shared_ptr<MeasurementProtocolAnalytics> make(MeasurementProtocolAnalytics::Options o) {
        // Trackers share the fixture's preferences, so a later tracker finds the client id an
        // earlier one stored.
        return MeasurementProtocolAnalytics::create(std::move(o), loop, http, preferences);
    }

    // Waits until the batch that went out has its answer.
    void settle(const MeasurementProtocolAnalytics& tracker) {
        // The request travels over a real socket, so this runs the loop against a 20 s real-time
        // bound instead of advancing its clock.
        ASSERT_TRUE(loop->runUntil([&] { return !tracker.isSending(); }, std::chrono::seconds(20)));
    }

    std::vector<Hit> batch(std::size_t index) const { return hitsOf(server.requests().at(index).body); }

    base::ScopedLogCapture logs;
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    std::shared_ptr<fake::MemoryPreferences> preferences = std::make_shared<fake::MemoryPreferences>();
    ScriptedHttpServer server;
    std::shared_ptr<CurlHttpClient> http;
};

TEST_F(MeasurementProtocolAnalyticsTest, SendsQueuedHitsAsOneEncodedBatch) {
    auto tracker = make(options());
    // A set field goes with every later hit until it is cleared; its '&' and spaces must be
    // escaped on the wire.
    tracker->set(Analytics::kScreenNameField, "Chat & more");
    tracker->sendAppView();
    loop->advance(5);
    tracker->sendEvent("Communication", "Call from link", "Message", std::nullopt);
    tracker->set(Analytics::kScreenNameField, std::nullopt);
    tracker->sendEvent("Advertising", "Goto store", "https://store.example/app?id=1&x=ø", 7);
    // 5 + 25 = 30 s after the first hit, so the batch goes out.
    loop->advance(25);
    settle(*tracker);

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/batch");
    // Reserved characters and UTF-8 travel escaped.
    EXPECT_NE(request.body.find("cd=Chat%20%26%20more"), std::string::npos) << request.body;
    EXPECT_NE(request.body.find("el=https%3A%2F%2Fstore.example%2Fapp%3Fid%3D1%26x%3D%C3%B8"),
              std::string::npos)
        << request.body;

    const auto hits = hitsOf(request.body);
    ASSERT_EQ(hits.size(), 3u);
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.at("v"), "1");
        EXPECT_EQ(hit.at("tid"), "UA-12345-6");
        EXPECT_EQ(hit.at("cid"), tracker->clientId());
        EXPECT_EQ(hit.at("an"), "ridenear");
    }
    EXPECT_EQ(hits[0].at("t"), "screenview");
    EXPECT_EQ(hits[0].at("cd"), "Chat & more");
    // qt is time spent in the queue in milliseconds: the screen view waited the full 30 s, the
    // event below only 25 s.
    EXPECT_EQ(hits[0].at("qt"), "30000");

    EXPECT_EQ(hits[1].at("t"), "event");
    EXPECT_EQ(hits[1].at("ec"), "Communication");
    EXPECT_EQ(hits[1].at("ea"), "Call from link");
    EXPECT_EQ(hits[1].at("el"), "Message");
    // An absent value sends no ev field at all.
    EXPECT_EQ(hits[1].count("ev"), 0u);
    EXPECT_EQ(hits[1].at("cd"), "Chat & more");
    EXPECT_EQ(hits[1].at("qt"), "25000");

    // A cleared field no longer goes with the hits.
    EXPECT_EQ(hits[2].count("cd"), 0u);
    EXPECT_EQ(hits[2].at("el"), "https://store.example/app?id=1&x=ø");
    EXPECT_EQ(hits[2].at("ev"), "7");
    EXPECT_EQ(tracker->queuedHits(), 0u);
}

TEST_F(MeasurementProtocolAnalyticsTest, DispatchesThirtySecondsAfterTheFirstQueuedHit) {
    auto tracker = make(options());
    tracker->sendAppView();
    // 29.9 s after the only hit, nothing has gone out yet.
    loop->advance(29.9);
    EXPECT_EQ(tracker->queuedHits(), 1u);
    EXPECT_FALSE(tracker->isSending());
    loop->advance(0.1);
    // At 30 s the batch is already in flight, before the loop settles.
    EXPECT_TRUE(tracker->isSending());
    settle(*tracker);
    ASSERT_EQ(server.requestCount(), 1u);

    // Nothing queued: nothing is sent, however long the wait.
    loop->advance(600);
    EXPECT_EQ(server.requestCount(), 1u);

    // The next hit starts the next interval.
    tracker->sendEvent("Other", "Refresh", std::nullopt, std::nullopt);
    // The interval counts from this hit, not from the dispatch 600 s earlier.
    loop->advance(29);
    EXPECT_FALSE(tracker->isSending());
    loop->advance(1);
    settle(*tracker);
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(batch(1).at(0).at("ea"), "Refresh");
}

TEST_F(MeasurementProtocolAnalyticsTest, FailedBatchesAreKeptForTheNextDispatch) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool kept;
    };
    // Server errors, throttling and a dropped connection keep the batch for retry; a 400 refusal
    // discards it with a log line.
    const Case cases[] = {
        {"server error", ScriptedReply::json("oops", 500), true},
        {"unavailable", ScriptedReply::json("", 503), true},
        {"too many requests", ScriptedReply::json("", 429), true},
        {"connection dropped", ScriptedReply::of(ScriptedReply::Kind::CloseBeforeAnswer), true},
        {"refused outright", ScriptedReply::json("bad", 400), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One server per case, so request counts start at zero, while the loop, client and
        // preferences carry over.
        ScriptedHttpServer local;
        local.setDefaultReply(ScriptedReply::json("", 200));
        // Only the first request gets the scripted reply; the retry gets the default 200.
        local.enqueue(c.reply);
        auto o = options();
        o.endpoint = local.url("/batch");
        auto tracker = make(o);
        tracker->sendEvent("Login", "Log out", std::nullopt, std::nullopt);
        tracker->sendAppView();
        loop->advance(30);
        settle(*tracker);
        ASSERT_EQ(local.requestCount(), 1u);
        EXPECT_EQ(tracker->queuedHits(), c.kept ? 2u : 0u);

        // A hit that comes meanwhile goes after the kept ones.
        tracker->sendEvent("Other", "Refresh", std::nullopt, std::nullopt);
        loop->advance(30);
        settle(*tracker);
        ASSERT_EQ(local.requestCount(), 2u);
        const auto hits = hitsOf(local.requests()[1].body);
        if (c.kept) {
            ASSERT_EQ(hits.size(), 3u);
            EXPECT_EQ(hits[0].at("ea"), "Log out");
            // Queued at 0, failed at 30, sent again at 60 s.
            EXPECT_EQ(hits[0].at("qt"), "60000");  // its time in the queue grows
            EXPECT_EQ(hits[1].at("t"), "screenview");
            EXPECT_EQ(hits[2].at("ea"), "Refresh");
        } else {
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].at("ea"), "Refresh");
            EXPECT_TRUE(logs.contains("refused 2 hits with status 400"));
        }
        EXPECT_EQ(tracker->queuedHits(), 0u);
    }
}

TEST_F(MeasurementProtocolAnalyticsTest, TheQueueKeepsTheNewestHitsUpToItsBound) {
    // The first dispatch fails, so all three hits stay queued.
    server.enqueue(ScriptedReply::json("", 500));
    auto o = options();
    o.maxQueuedHits = 3;
    auto tracker = make(o);
    for (const char* action : {"a1", "a2", "a3"}) {
        tracker->sendEvent("Other", action, std::nullopt, std::nullopt);
    }
    loop->advance(30);
    settle(*tracker);  // failed: a1 a2 a3 kept
    for (const char* action : {"b1", "b2"}) {
        tracker->sendEvent("Other", action, std::nullopt, std::nullopt);
    }
    // b1 and b2 push out the oldest hits, a1 and a2, so the count stays at the bound of 3.
    EXPECT_EQ(tracker->queuedHits(), 3u);
    loop->advance(30);
    settle(*tracker);
    ASSERT_EQ(server.requestCount(), 2u);
    const auto hits = batch(1);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].at("ea"), "a3");
    EXPECT_EQ(hits[1].at("ea"), "b1");
    EXPECT_EQ(hits[2].at("ea"), "b2");
    EXPECT_TRUE(logs.contains("2 hits dropped"));
}

TEST_F(MeasurementProtocolAnalyticsTest, ALongQueueGoesOutInBatchesWithinTheProtocolLimits) {
    auto o = options();
    // No request body may exceed 4000 bytes.
    o.maxBatchBytes = 4000;
    auto tracker = make(o);
    for (int i = 0; i < 25; ++i) {
        tracker->sendEvent("Other", "hit " + std::to_string(i), std::nullopt, std::nullopt);
    }
    // Long enough that only a few fit in one batch by size.
    tracker->sendEvent("Other", std::string(1500, 'x'), std::nullopt, std::nullopt);
    tracker->sendEvent("Other", std::string(1500, 'y'), std::nullopt, std::nullopt);
    tracker->sendEvent("Other", std::string(1500, 'z'), std::nullopt, std::nullopt);
    // Longer than a hit may be: dropped at once, with a line in the log.
    tracker->sendEvent("Other", std::string(9000, 'w'), std::nullopt, std::nullopt);
    EXPECT_TRUE(logs.contains("too long to send"));
    // 25 short hits and three long ones; the 9000-character hit never entered the queue.
    EXPECT_EQ(tracker->queuedHits(), 28u);

    loop->advance(30);
    // Batches go out one after another until the queue is empty, each a real round trip.
    ASSERT_TRUE(loop->runUntil([&] { return tracker->queuedHits() == 0; }, std::chrono::seconds(20)));
    std::vector<std::string> actions;
    for (std::size_t i = 0; i < server.requestCount(); ++i) {
        const std::string body = server.requests()[i].body;
        // Every body keeps to the byte bound, and no batch holds more than 20 hits.
        EXPECT_LE(body.size(), 4000u);
        const auto hits = hitsOf(body);
        EXPECT_LE(hits.size(), 20u);
        for (const auto& hit : hits) {
            actions.push_back(hit.at("ea"));
        }
    }
    // By count alone, 28 hits at up to 20 per batch need two requests; the three 1500-character
    // hits, over 4500 bytes together, cannot share one 4000-byte body.
    EXPECT_GE(server.requestCount(), 3u);
    ASSERT_EQ(actions.size(), 28u);
    // Order survives the split: hits arrive in the order they were queued.
    EXPECT_EQ(actions.front(), "hit 0");
    EXPECT_EQ(actions[24], "hit 24");
    EXPECT_EQ(actions.back(), std::string(1500, 'z'));
}

TEST_F(MeasurementProtocolAnalyticsTest, TheClientIdIsKeptInThePreferences) {
    auto first = make(options());
    const std::string id = first->clientId();
    EXPECT_EQ(id.size(), 36u);
    // A UUID in text form is 36 characters, and index 14 holds its version digit, which is 4 for a
    // random one.
    EXPECT_EQ(id[14], '4');  // a random UUID
    // The id is stored and flushed to the preferences as soon as the tracker is created.
    EXPECT_EQ(preferences->flushed.at(MeasurementProtocolAnalytics::kClientIdKey).as_string(), id);
    // A second tracker over the same preferences reuses the stored id.
    EXPECT_EQ(make(options())->clientId(), id);

    // Another installation gets another id; a damaged one is replaced.
    auto other = std::make_shared<fake::MemoryPreferences>();
    auto second = MeasurementProtocolAnalytics::create(options(), loop, http, other);
    EXPECT_NE(second->clientId(), id);
    // A stored value that is not a string, or not an id, is replaced by a fresh id, which is
    // written back.
    for (const boost::json::value& damaged : {boost::json::value(42), boost::json::value("not an id")}) {
        other->set(MeasurementProtocolAnalytics::kClientIdKey, damaged);
        auto replaced = MeasurementProtocolAnalytics::create(options(), loop, http, other);
        EXPECT_EQ(replaced->clientId().size(), 36u);
        EXPECT_EQ(other->getString(MeasurementProtocolAnalytics::kClientIdKey), replaced->clientId());
    }
}

TEST_F(MeasurementProtocolAnalyticsTest, WithoutATrackingIdThereIsNoTracker) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> values;
        bool tracker;
    };
    // A tracker is made only when both tracking id and endpoint are set; an empty id counts as
    // none.
    const Case cases[] = {
        {"nothing set", {}, false},
        {"endpoint only", {{"analytics.endpoint", server.url("/batch")}}, false},
        {"empty id", {{"analytics.trackingId", ""}, {"analytics.endpoint", server.url("/batch")}}, false},
        {"id without endpoint", {{"analytics.trackingId", "UA-1-1"}}, false},
        {"id and endpoint",
         {{"analytics.trackingId", "UA-1-1"}, {"analytics.endpoint", server.url("/batch")}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::Settings settings;
        for (const auto& [key, value] : c.values) {
            settings.set(key, value);
        }
        auto tracker = MeasurementProtocolAnalytics::fromSettings(settings, loop, http, preferences);
        EXPECT_EQ(tracker != nullptr, c.tracker);
    }
    // No tracker made here has sent a hit, so nothing reaches the server however long the loop
    // runs.
    loop->advance(60);
    EXPECT_EQ(server.requestCount(), 0u);
    // The id-without-endpoint case logs why no tracker was made.
    EXPECT_TRUE(logs.contains("no analytics.endpoint"));
}

TEST_F(MeasurementProtocolAnalyticsTest, ATrackerGoneWhileSendingIsNoTrouble) {
    // The collector takes its time, so the batch is still out when the
    // tracker goes, however busy the machine is.
    ScriptedReply slow = ScriptedReply::json("", 200);
    // The 5 s server delay keeps the request outstanding when the tracker is destroyed.
    slow.delay = std::chrono::seconds(5);
    server.setDefaultReply(slow);
    auto tracker = make(options());
    tracker->sendAppView();
    loop->advance(30);
    ASSERT_TRUE(tracker->isSending());
    tracker.reset();
    // Its batch is called off; whatever arrives for it finds no tracker.
    loop->runUntilIdle();
    // The test has no assertion after this: it passes when running the loop past the delayed reply
    // completes without a crash.
    loop->advance(60);
}

}  // namespace
}  // namespace ridenear::platform::native
