// The demo neighbourhood's life (--demo-activity) against a real seeded
// service: seeded drivers answer messages and price offers through the
// service's own rules, real accounts are never spoken for, and the seeded
// people post shoutouts and comments near the centre.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "ServiceHarness.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

std::string str(const json::value& v) {
    return v.is_string() ? std::string(v.as_string()) : std::string();
}

// Waits for a condition the service's own thread brings about, with a
// generous bound for a loaded machine.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

class DemoActivity : public ::testing::Test {
  protected:
    static constexpr double kLat = 59.91, kLon = 10.75;

    explicit DemoActivity(const std::string& postSeconds = "0")
        : service({"--demo-activity", "--demo-reply-seconds", "0", "--demo-post-seconds", postSeconds}) {
        service.stop();
        std::string output;
        EXPECT_EQ(runBinary({"seed", "--data", service.dataDir().string(), "--near", "59.91,10.75", "--users",
                             "40", "--random-seed", "11", "--password-cost", "minimum"},
                            "", &output),
                  0)
            << output;
        service.start();
    }

    json::value v2(const std::string& method, const std::string& path, const std::string& key,
                   const Fields& form = {}, int* status = nullptr) {
        return v2Request(service.process().port(), method, path, key, form, status);
    }
    std::string pidOf(const std::string& key) {
        auto self = service.call("getuserself", {{"authkey", key}});
        return str(self.at("result").as_object().at("Pid"));
    }

    // A seeded driver's pid (every driver of a fresh neighbourhood is seeded).
    std::string seededDriver() {
        auto envelope = service.call("getdriversbyradius", {{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "50"}});
        const auto& drivers = envelope.at("result").as_array();
        EXPECT_FALSE(drivers.empty());
        return drivers.empty() ? std::string() : str(drivers.at(0).as_object().at("Pid"));
    }

    json::array conversation(const std::string& key, const std::string& withPid) {
        json::value v = v2("GET", "messages/conversations/" + withPid, key);
        return v.is_array() ? v.as_array() : json::array();
    }

    void say(const std::string& key, const std::string& toPid, const std::string& text) {
        int status = 0;
        v2("POST", "messages", key, {{"ToUserId", toPid}, {"Text", text}}, &status);
        ASSERT_EQ(status, 201) << text;
    }

    // Waits for the newest message of the conversation to come from `fromPid`; returns it.
    json::object answerFrom(const std::string& key, const std::string& fromPid) {
        json::object newest;
        const bool answered = eventually([&] {
            json::array messages = conversation(key, fromPid);
            if (messages.empty())
                return false;
            newest = messages.back().as_object();
            return str(newest.at("FromUserId")) == fromPid;
        });
        EXPECT_TRUE(answered) << "no answer from " << fromPid;
        return newest;
    }

    ServiceFixture service;
};

TEST_F(DemoActivity, SeededDriversAnswerMessagesAndOffersByTheirRuleButNeverForRealPeople) {
    const std::string alice = service.signUp("alice");
    const std::string bob = service.signUp("bob");
    const std::string bobPid = pidOf(bob);
    // Bob is a real driver: nobody answers for him.
    auto available = service.call("setdriveravailability", {{"authkey", bob}, {"isavailable", "true"}});
    ASSERT_EQ(errorCode(available), 0) << json::serialize(available);
    say(alice, bobPid, "Are you driving tonight?");

    const std::string driver = seededDriver();
    ASSERT_FALSE(driver.empty());
    say(alice, driver, "Hi! Could you take me to the station?");
    json::object reply = answerFrom(alice, driver);
    EXPECT_EQ(str(reply.at("MessageType")), "Text");
    EXPECT_FALSE(str(reply.at("Text")).empty());

    // A generous offer is accepted, a low one declined: the deals settle by
    // the service's own rules.
    struct Case {
        const char* offer;
        const char* answer;
        const char* state;
    };
    for (const Case& c : {Case{"DEAL 150", "OK", "Accepted"}, Case{"DEAL 20", "NO", "Declined"},
                          Case{"DEAL 15 EUR", "OK", "Accepted"}}) {
        say(alice, driver, c.offer);
        json::object answer = answerFrom(alice, driver);
        EXPECT_EQ(str(answer.at("Text")), c.answer) << c.offer;
        json::array messages = conversation(alice, driver);
        std::string state;
        for (const auto& m : messages) {
            const auto& o = m.as_object();
            if (str(o.at("MessageType")) == "Deal")
                state = str(o.at("Details").as_object().at("State"));
        }
        EXPECT_EQ(state, c.state) << c.offer;
    }

    // Every round above came after alice's message to bob, so it was seen
    // long ago: still only her own message is there.
    json::array withBob = conversation(alice, bobPid);
    ASSERT_EQ(withBob.size(), 1u);
    EXPECT_EQ(str(withBob.at(0).as_object().at("Text")), "Are you driving tonight?");
}

class DemoActivityPosting : public DemoActivity {
  protected:
    DemoActivityPosting() : DemoActivity("1") {}
};

TEST_F(DemoActivityPosting, SeededPeoplePostShoutoutsAndCommentsNearTheCentre) {
    const std::string alice = service.signUp("alice");
    const std::string alicePid = pidOf(alice);
    auto shoutouts = [&] {
        json::value v = v2("GET", "shoutouts/search/geocircle?lat=59.91&lon=10.75&radius=20", alice);
        return v.is_array() ? v.as_array() : json::array();
    };
    auto comments = [](const json::array& all) {
        std::int64_t n = 0;
        for (const auto& s : all)
            n += s.as_object().at("NumComments").to_number<std::int64_t>();
        return n;
    };
    const json::array before = shoutouts();
    std::set<std::string> old;
    for (const auto& s : before)
        old.insert(str(s.as_object().at("Pid")));
    json::array now;
    EXPECT_TRUE(eventually([&] {
        now = shoutouts();
        return now.size() > before.size() && comments(now) > comments(before);
    })) << before.size() << " → " << now.size() << " shoutouts, " << comments(before) << " → " << comments(now)
        << " comments";

    // The new shoutouts are the seeded people's, near the centre (the demo
    // account's home, half a kilometre from the point asked at most).
    for (const auto& s : now) {
        const auto& o = s.as_object();
        if (old.count(str(o.at("Pid"))))
            continue;
        EXPECT_LE(o.at("Distance").to_number<double>(), 2.6);
        ASSERT_TRUE(o.at("User").is_object());
        EXPECT_NE(str(o.at("User").as_object().at("Pid")), alicePid);
    }
}

}  // namespace
}  // namespace ridenear::service::test
