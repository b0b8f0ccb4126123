// The version 2 resources over HTTP against a real service and database:
// the token header, error bodies, shoutouts, comment threads, messages and
// the deal life cycle under the service's test clock.

#include <gtest/gtest.h>

#include <set>

#include "ServiceHarness.h"
#include "service/Seed.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

struct Answer {
    int status = 0;
    json::value body;  // null when the body is empty or not JSON
    std::string raw;
    std::map<std::string, std::string> headers;

    const json::object& object() const {
        static const json::object empty;
        return body.is_object() ? body.as_object() : empty;
    }
    const json::array& array() const {
        static const json::array empty;
        return body.is_array() ? body.as_array() : empty;
    }
    std::int64_t code() const {
        auto* c = object().if_contains("Code");
        return c && c->is_int64() ? c->as_int64() : -1;
    }
};

std::string str(const json::value& v) {
    return v.is_string() ? std::string(v.as_string()) : std::string();
}

class ApiV2 : public ::testing::Test {
  protected:
    ServiceFixture service{{"--test-clock"}};

    Answer v2(const std::string& method, const std::string& path, const std::string& key = "",
              const Fields& form = {}) {
        Fields headers;
        if (!key.empty())
            headers.emplace_back("Authorization", "Token token=\"" + key + "\"");
        bool hasBody = method == "POST" || method == "PUT";
        HttpResult r = httpRequest(service.process().port(), method, "/v2/" + path,
                                   hasBody ? "application/x-www-form-urlencoded" : "",
                                   hasBody ? formEncode(form) : "", headers);
        Answer a;
        a.status = r.status;
        a.raw = r.body;
        a.headers = r.headers;
        boost::system::error_code ec;
        if (!r.body.empty()) {
            a.body = json::parse(r.body, ec);
            if (ec)
                a.body = nullptr;
        }
        return a;
    }

    std::string pidOf(const std::string& key) {
        auto self = service.call("getuserself", {{"authkey", key}});
        return str(self.at("result").as_object().at("Pid"));
    }

    void advance(int seconds) {
        HttpResult r = httpRequest(service.process().port(), "POST", "/test-clock",
                                   "application/x-www-form-urlencoded", "advance=" + std::to_string(seconds));
        ASSERT_EQ(r.status, 200) << r.body;
    }

    Answer shout(const std::string& key, const std::string& text, double lat = 59.91, double lon = 10.75) {
        return v2("POST", "shoutouts", key,
                  {{"Description", text},
                   {"LocationName", "Oslo S"},
                   {"LocationLat", std::to_string(lat)},
                   {"LocationLon", std::to_string(lon)}});
    }
};

TEST_F(ApiV2, TestRoutesAnswerWithTheirStatusesAndErrorBodies) {
    std::string key = service.signUp("alice");
    struct Case {
        const char* method;
        const char* path;
        std::string key;
        int status;
        std::int64_t code;  // -1: no client error body
    };
    const Case cases[] = {
        {"GET", "test/ping", "", 200, -1},
        {"GET", "test/get/9876tf", "", 200, -1},
        {"POST", "test/create", "", 201, -1},
        {"DELETE", "test/delete", "", 204, -1},
        {"GET", "test/get/gone", "", 410, 20006},
        {"GET", "test/error/client", "", 400, 20009},
        {"GET", "test/error/auth", "", 401, 20001},
        {"GET", "test/error/auth", key, 200, -1},
        {"GET", "test/error/auth", "not-a-key", 401, 20001},
        {"DELETE", "test/ping", "", 405, 20007},
        {"GET", "nothing/here", "", 404, 20004},
    };
    for (const auto& c : cases) {
        Answer a = v2(c.method, c.path, c.key);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << ": " << a.raw;
        EXPECT_EQ(a.code(), c.code) << c.method << " " << c.path << ": " << a.raw;
        if (c.code >= 0)
            EXPECT_TRUE(a.object().at("Message").is_string()) << a.raw;
        else
            EXPECT_EQ(a.raw, "") << c.path;
    }
    // A server error carries the four keys of a server error and nothing of
    // the inside.
    Answer server = v2("GET", "test/error/server");
    EXPECT_EQ(server.status, 500);
    for (const char* k : {"Message", "ExceptionMessage", "ExceptionType", "StackTrace"})
        EXPECT_TRUE(server.object().contains(k)) << k;
    EXPECT_EQ(server.raw.find("test server error"), std::string::npos);
}

TEST_F(ApiV2, EveryRouteThatNeedsAUserRefusesAMissingBrokenOrRevokedToken) {
    std::string key = service.signUp("alice");
    ASSERT_EQ(service.runRevoke("alice"), 0);
    const std::pair<const char*, const char*> routes[] = {
        {"POST", "shoutouts"},
        {"DELETE", "shoutouts/abc"},
        {"POST", "comments"},
        {"DELETE", "comments/abc"},
        {"POST", "messages"},
        {"GET", "messages/inbox"},
        {"GET", "messages/conversations/abc"},
        {"GET", "paymentcard"},
        {"PUT", "paymentcard"},
        {"POST", "paymentcard/checkpin"},
        {"POST", "payments"},
        {"POST", "push/apple"},
        {"DELETE", "push/apple/ab12"},
    };
    for (const auto& [method, path] : routes) {
        for (const std::string& k : {std::string(), key}) {
            Answer a = v2(method, path, k);
            EXPECT_EQ(a.status, 401) << method << " " << path;
            EXPECT_EQ(a.code(), 20001) << method << " " << path;
            EXPECT_EQ(a.headers["www-authenticate"], "Token");
        }
    }
    // Header forms that are not a token are refused as well, even where
    // signing in is optional.
    for (const char* header : {"Bearer abc", "Token abc", "Token token=\"a b\"", "Token token=", "", " "}) {
        HttpResult r = httpRequest(service.process().port(), "GET", "/v2/currencies", "", "",
                                   {{"Authorization", header}});
        EXPECT_EQ(r.status, 401) << "[" << header << "]";
    }
    // So does the profile advert, which needs no key either.
    std::string bea = service.signUp("bea");
    HttpResult advert = httpRequest(service.process().port(), "GET", "/v2/ProfileAdGenerator/" + pidOf(bea),
                                    "", "", {{"Authorization", ""}});
    EXPECT_EQ(advert.status, 401);
    // Unquoted and quoted keys both work.
    std::string fresh = service.login("alice");
    HttpResult r = httpRequest(service.process().port(), "GET", "/v2/messages/inbox", "", "",
                               {{"Authorization", "Token token=" + fresh}});
    EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(ApiV2, ShoutoutsAreCreatedFoundByCircleAndDeletedOnlyByTheirAuthor) {
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");

    Answer created = shout(alice, "Need a ride to the airport");
    ASSERT_EQ(created.status, 201) << created.raw;
    const auto& s = created.object();
    std::string pid = str(s.at("Pid"));
    EXPECT_EQ(str(s.at("Description")), "Need a ride to the airport");
    EXPECT_EQ(str(s.at("LocationName")), "Oslo S");
    EXPECT_EQ(str(s.at("ShoutoutType")), "text");
    EXPECT_EQ(s.at("NumComments").as_int64(), 0);
    EXPECT_EQ(str(s.at("User").as_object().at("Username")), "alice");
    EXPECT_FALSE(s.contains("Details"));
    EXPECT_EQ(str(s.at("CreatedAt")).size(), 20u);

    // One far away (Bergen) stays out of a 50 km circle around Oslo.
    ASSERT_EQ(shout(bob, "From Bergen", 60.39, 5.32).status, 201);
    advance(10);
    ASSERT_EQ(shout(bob, "Newer one nearby", 59.92, 10.75).status, 201);

    Answer found = v2("GET", "shoutouts/search/geocircle?lat=59.910000&lon=10.750000&radius=50.000000");
    ASSERT_EQ(found.status, 200) << found.raw;
    std::vector<std::string> texts;
    for (const auto& item : found.array())
        texts.push_back(str(item.as_object().at("Description")));
    EXPECT_EQ(texts, (std::vector<std::string>{"Newer one nearby", "Need a ride to the airport"}));
    EXPECT_NEAR(found.array()[0].as_object().at("Distance").to_number<double>(), 1.11, 0.02);

    // Bad questions are client errors.
    for (const char* q :
         {"shoutouts/search/geocircle?lat=91&lon=10&radius=5",
          "shoutouts/search/geocircle?lat=59&lon=10&radius=0",
          "shoutouts/search/geocircle?lat=x&lon=10&radius=5", "shoutouts/search/geocircle?lon=10&radius=5"}) {
        EXPECT_EQ(v2("GET", q).status, 400) << q;
    }
    EXPECT_EQ(v2("GET", "shoutouts/search/square?lat=1&lon=1&radius=1").status, 404);

    // Creation checks its fields.
    EXPECT_EQ(v2("POST", "shoutouts", alice, {{"LocationLat", "1"}, {"LocationLon", "1"}}).code(), 20002);
    EXPECT_EQ(shout(alice, "   ").code(), 20003);
    EXPECT_EQ(shout(alice, std::string(1001, 'x')).code(), 20003);
    EXPECT_EQ(shout(alice, "ok", 95, 10).code(), 20003);

    // Only the author deletes; afterwards the shoutout is gone (410).
    Answer foreign = v2("DELETE", "shoutouts/" + pid, bob);
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.code(), 20005);
    EXPECT_EQ(v2("GET", "shoutouts/" + pid).status, 200);
    Answer deleted = v2("DELETE", "shoutouts/" + pid, alice);
    EXPECT_EQ(deleted.status, 204);
    EXPECT_EQ(deleted.raw, "");
    for (const auto& [method, key] : {std::pair{"GET", std::string()}, std::pair{"DELETE", alice}}) {
        Answer gone = v2(method, "shoutouts/" + pid, key);
        EXPECT_EQ(gone.status, 410) << method;
        EXPECT_EQ(gone.code(), 20006) << method;
    }
    EXPECT_EQ(v2("GET", "shoutouts/nosuchpid").status, 404);
    EXPECT_EQ(v2("GET", "shoutouts/search/geocircle?lat=59.91&lon=10.75&radius=50").array().size(), 1u);
    EXPECT_EQ(v2("POST", "comments", bob, {{"ThreadPid", pid}, {"Message", "hi"}}).status, 410);
}

TEST_F(ApiV2, CommentThreadsKeepTheirCountsAndOnlyAuthorsDelete) {
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string alicePid = pidOf(alice);
    std::string shoutPid = str(shout(alice, "Ride to Drammen?").object().at("Pid"));

    Answer first = v2("POST", "comments", bob, {{"ThreadPid", shoutPid}, {"Message", "I can take you"}});
    ASSERT_EQ(first.status, 201) << first.raw;
    EXPECT_EQ(str(first.object().at("ThreadPid")), shoutPid);
    EXPECT_EQ(str(first.object().at("User").as_object().at("Username")), "bob");
    ASSERT_EQ(v2("POST", "comments", alice, {{"ThreadPid", shoutPid}, {"Message", "Great"}}).status, 201);
    // A user's own thread.
    ASSERT_EQ(v2("POST", "comments", bob, {{"ThreadPid", alicePid}, {"Message", "Nice driver"}}).status, 201);

    auto count = [&] { return v2("GET", "shoutouts/" + shoutPid).object().at("NumComments").as_int64(); };
    EXPECT_EQ(count(), 2);
    auto userComments = [&] {
        auto self = service.call("getuserself", {{"authkey", alice}});
        return self.at("result").as_object().at("NumComments").as_int64();
    };
    EXPECT_EQ(userComments(), 1);

    Answer thread = v2("GET", "comments/forthread/" + shoutPid);
    ASSERT_EQ(thread.status, 200);
    ASSERT_EQ(thread.array().size(), 2u);
    // Newest first.
    EXPECT_EQ(str(thread.array()[0].as_object().at("Message")), "Great");
    EXPECT_EQ(str(thread.array()[1].as_object().at("Message")), "I can take you");

    std::string commentPid = str(first.object().at("Pid"));
    EXPECT_EQ(v2("DELETE", "comments/" + commentPid, alice).status, 403);
    EXPECT_EQ(v2("DELETE", "comments/" + commentPid, bob).status, 204);
    EXPECT_EQ(v2("DELETE", "comments/" + commentPid, bob).status, 404);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(v2("GET", "comments/forthread/" + shoutPid).array().size(), 1u);

    EXPECT_EQ(v2("POST", "comments", bob, {{"ThreadPid", "nosuchthread"}, {"Message", "x"}}).status, 404);
    EXPECT_EQ(v2("POST", "comments", bob, {{"ThreadPid", shoutPid}}).code(), 20002);
    EXPECT_EQ(v2("GET", "comments/forthread/nosuchthread").status, 404);
}

TEST_F(ApiV2, MessagesFormConversationsAndAnInboxOnlyTheirPartiesRead) {
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string carol = service.signUp("carol");
    std::string alicePid = pidOf(alice);
    std::string bobPid = pidOf(bob);
    std::string carolPid = pidOf(carol);

    Answer sent = v2("POST", "messages", alice, {{"ToUserId", bobPid}, {"Text", "Hello Bob"}});
    ASSERT_EQ(sent.status, 201) << sent.raw;
    EXPECT_EQ(str(sent.object().at("FromUserId")), alicePid);
    EXPECT_EQ(str(sent.object().at("ToUserId")), bobPid);
    EXPECT_EQ(str(sent.object().at("MessageType")), "Text");
    EXPECT_EQ(str(sent.object().at("ToUser").as_object().at("Username")), "bob");
    advance(1);
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "Hi Alice"}}).status, 201);
    advance(1);
    ASSERT_EQ(v2("POST", "messages", carol, {{"ToUserId", alicePid}, {"Text", "Carol here"}}).status, 201);

    Answer conversation = v2("GET", "messages/conversations/" + bobPid, alice);
    ASSERT_EQ(conversation.status, 200);
    std::vector<std::string> texts;
    for (const auto& m : conversation.array())
        texts.push_back(str(m.as_object().at("Text")));
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello Bob", "Hi Alice"}));
    // Carol asking for "her conversation with Bob" sees only her own.
    EXPECT_TRUE(v2("GET", "messages/conversations/" + bobPid, carol).array().empty());

    Answer inbox = v2("GET", "messages/inbox", alice);
    ASSERT_EQ(inbox.array().size(), 2u);
    EXPECT_EQ(str(inbox.array()[0].as_object().at("Text")), "Carol here");
    EXPECT_EQ(str(inbox.array()[1].as_object().at("Text")), "Hi Alice");
    EXPECT_EQ(v2("GET", "messages/inbox", bob).array().size(), 1u);

    std::string messagePid = str(sent.object().at("Id"));
    EXPECT_EQ(v2("DELETE", "messages/" + messagePid, carol).status, 404);
    EXPECT_EQ(v2("DELETE", "messages/" + messagePid, bob).status, 403);
    EXPECT_EQ(v2("DELETE", "messages/" + messagePid, alice).status, 204);
    EXPECT_EQ(v2("GET", "messages/conversations/" + alicePid, bob).array().size(), 1u);

    EXPECT_EQ(v2("POST", "messages", alice, {{"ToUserId", alicePid}, {"Text", "me"}}).status, 400);
    EXPECT_EQ(v2("POST", "messages", alice, {{"ToUserId", "nobody"}, {"Text", "x"}}).status, 404);
    EXPECT_EQ(v2("POST", "messages", alice, {{"ToUserId", bobPid}, {"Text", ""}}).code(), 20003);
    EXPECT_EQ(v2("GET", "messages/conversations/nobody", alice).status, 404);
}

TEST_F(ApiV2, TheInboxHoldsTheNewestMessageOfEachConversationNewestFirst) {
    std::string alice = service.signUp("alice");
    std::string alicePid = pidOf(alice);
    std::vector<std::string> keys;
    std::vector<std::string> pids;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(service.signUp("partner" + std::to_string(i)));
        pids.push_back(pidOf(keys.back()));
    }
    // Both directions, interleaved; the offer makes a deal message.
    struct Step {
        int partner;
        bool fromAlice;
        const char* text;
    };
    const Step steps[] = {
        {0, true, "a0"},       {1, false, "b1"}, {2, true, "a2"}, {0, false, "b0"},
        {3, true, "DEAL 150"}, {4, false, "b4"}, {1, true, "a1"},
    };
    std::vector<std::string> raws;  // each message as its sender got it
    for (const auto& step : steps) {
        advance(1);
        Answer a =
            step.fromAlice
                ? v2("POST", "messages", alice, {{"ToUserId", pids[step.partner]}, {"Text", step.text}})
                : v2("POST", "messages", keys[step.partner], {{"ToUserId", alicePid}, {"Text", step.text}});
        ASSERT_EQ(a.status, 201) << a.raw;
        raws.push_back(a.raw);
    }
    // The list is written apart from the single record: it must read the same,
    // byte for byte, with the people in it written alike.
    auto list = [&](std::initializer_list<std::size_t> order) {
        std::string out = "[";
        for (std::size_t i : order)
            out += (out.size() > 1 ? "," : "") + raws[i];
        return out + "]";
    };
    Answer inbox = v2("GET", "messages/inbox", alice);
    ASSERT_EQ(inbox.status, 200);
    EXPECT_EQ(inbox.raw, list({6, 5, 4, 3, 2}));
    ASSERT_EQ(inbox.array().size(), 5u);
    EXPECT_EQ(str(inbox.array()[2].as_object().at("MessageType")), "Deal");
    EXPECT_EQ(v2("GET", "messages/inbox", keys[0]).raw, list({3}));
    EXPECT_EQ(v2("GET", "messages/conversations/" + pids[0], alice).raw, list({0, 3}));
    EXPECT_EQ(v2("GET", "messages/conversations/" + pids[1], alice).raw, list({1, 6}));
    EXPECT_EQ(v2("GET", "messages/inbox", service.signUp("loner")).raw, "[]");
}

// Message lists reuse the person records they wrote before. Every change to
// what a record shows must reach the next list at once: after each change
// (the inbox read just before it, so the earlier record is at hand), the
// inbox's newest message must read byte for byte like the record the
// service writes afresh for a message sent right then.
TEST_F(ApiV2, MessageListsShowEveryChangeToThePeopleInThemAtOnce) {
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string carol = service.signUp("carol");
    std::string alicePid = pidOf(alice);
    std::string bobPid = pidOf(bob);
    auto v1 = [&](const std::string& action, Fields fields) {
        auto envelope = service.call(action, fields);
        ASSERT_EQ(errorCode(envelope), 0) << action << ": " << json::serialize(envelope);
    };
    struct Change {
        const char* what;
        std::function<void()> make;
        // Checked on bob as alice's newest inbox message shows him.
        std::function<void(const json::object& bobSeen)> expect;
    };
    auto boolOf = [](const json::object& o, const char* k) { return o.at(k).as_bool(); };
    const Change changes[] = {
        {"his profile",
         [&] {
             v1("updateuserprofile", {{"authkey", bob}, {"firstname", "Robert"}});
         },
         [&](const json::object& b) { EXPECT_EQ(str(b.at("FirstName")), "Robert"); }},
        {"his vehicle",
         [&] {
             v1("savevehicle", {{"authkey", bob}, {"make", "Volvo"}, {"numseats", "4"}});
         },
         [&](const json::object& b) { EXPECT_EQ(str(b.at("Vehicle").as_object().at("Make")), "Volvo"); }},
        {"his picture",
         [&] {
             auto e = service.upload("updateprofilepicture", {{"authkey", bob}}, drawDemoPicture(0, 3, "BB"));
             ASSERT_EQ(errorCode(e), 0);
         },
         [&](const json::object& b) { EXPECT_TRUE(b.at("ProfilePictureUrl").is_string()); }},
        {"the viewer favours him",
         [&] {
             v1("favouriteuser", {{"authkey", alice}, {"pid", bobPid}});
         },
         [&](const json::object& b) {
             EXPECT_TRUE(boolOf(b, "IsFavourited"));
             EXPECT_EQ(b.at("NumFavourited").as_int64(), 1);
         }},
        {"someone else favours him",
         [&] {
             v1("favouriteuser", {{"authkey", carol}, {"pid", bobPid}});
         },
         [&](const json::object& b) { EXPECT_EQ(b.at("NumFavourited").as_int64(), 2); }},
        {"the viewer stops favouring him",
         [&] {
             v1("unfavouriteuser", {{"authkey", alice}, {"pid", bobPid}});
         },
         [&](const json::object& b) {
             EXPECT_FALSE(boolOf(b, "IsFavourited"));
             EXPECT_EQ(b.at("NumFavourited").as_int64(), 1);
         }},
        {"a comment on him",
         [&] {
             ASSERT_EQ(
                 v2("POST", "comments", carol, {{"ThreadPid", bobPid}, {"Message", "Great driver"}}).status,
                 201);
         },
         [&](const json::object& b) { EXPECT_EQ(b.at("NumComments").as_int64(), 1); }},
        {"he becomes available",
         [&] {
             v1("setdriveravailability", {{"authkey", bob}, {"isavailable", "1"}});
         },
         [&](const json::object& b) { EXPECT_TRUE(boolOf(b, "IsAvailableNow")); }},
        // Nothing is written: only the clock moves past the end of his window.
        {"his window closes", [&] { advance(13 * 3600); },
         [&](const json::object& b) { EXPECT_FALSE(boolOf(b, "IsAvailableNow")); }},
        {"he hides his profile from all but friends",
         [&] {
             v1("updateuserprofile", {{"authkey", bob}, {"visibility", "friends"}});
         },
         [&](const json::object& b) { EXPECT_FALSE(b.contains("FirstName")); }},
        {"he counts the viewer among his favourites",
         [&] {
             v1("favouriteuser", {{"authkey", bob}, {"pid", alicePid}});
         },
         [&](const json::object& b) { EXPECT_EQ(str(b.at("FirstName")), "Robert"); }},
    };
    ASSERT_EQ(v2("POST", "messages", alice, {{"ToUserId", bobPid}, {"Text", "first"}}).status, 201);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_EQ(v2("GET", "messages/inbox", alice).status, 200);
        ASSERT_EQ(v2("GET", "messages/inbox", bob).status, 200);
        change.make();
        Answer fresh = v2("POST", "messages", alice, {{"ToUserId", bobPid}, {"Text", change.what}});
        ASSERT_EQ(fresh.status, 201) << fresh.raw;
        Answer inbox = v2("GET", "messages/inbox", alice);
        ASSERT_EQ(inbox.array().size(), 1u) << inbox.raw;
        EXPECT_EQ(inbox.raw, "[" + fresh.raw + "]");
        change.expect(inbox.array()[0].as_object().at("ToUser").as_object());
        EXPECT_EQ(v2("GET", "messages/conversations/" + bobPid, alice).array().back(), fresh.body);
        // The same for bob, who sees himself (with his contact details) and
        // alice as he may see her.
        Answer back = v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", change.what}});
        ASSERT_EQ(back.status, 201) << back.raw;
        EXPECT_EQ(v2("GET", "messages/inbox", bob).raw, "[" + back.raw + "]");
    }
}

TEST_F(ApiV2, TheInboxFallsBackToTheMessageBeforeWhenTheNewestIsDeleted) {
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string bobPid = pidOf(bob);
    std::string alicePid = pidOf(alice);
    std::vector<std::string> pids;
    for (const char* text : {"one", "two", "three"}) {
        advance(1);
        Answer a = v2("POST", "messages", alice, {{"ToUserId", bobPid}, {"Text", text}});
        ASSERT_EQ(a.status, 201);
        pids.push_back(str(a.object().at("Id")));
    }
    auto newest = [&](const std::string& key) {
        Answer inbox = v2("GET", "messages/inbox", key);
        return inbox.array().empty() ? std::string("(none)") : str(inbox.array()[0].as_object().at("Text"));
    };
    EXPECT_EQ(newest(bob), "three");
    // An older message going changes nothing; the newest going brings back
    // the one before, for both of them; the last going ends the conversation.
    ASSERT_EQ(v2("DELETE", "messages/" + pids[1], alice).status, 204);
    EXPECT_EQ(newest(alice), "three");
    ASSERT_EQ(v2("DELETE", "messages/" + pids[2], alice).status, 204);
    EXPECT_EQ(newest(alice), "one");
    EXPECT_EQ(newest(bob), "one");
    ASSERT_EQ(v2("DELETE", "messages/" + pids[0], alice).status, 204);
    EXPECT_EQ(newest(alice), "(none)");
    EXPECT_EQ(newest(bob), "(none)");
    advance(1);
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "again"}}).status, 201);
    EXPECT_EQ(newest(alice), "again");
}

class ApiV2Deals : public ApiV2 {
  protected:
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string alicePid = pidOf(alice);
    std::string bobPid = pidOf(bob);

    Answer say(const std::string& from, const std::string& toPid, const std::string& text) {
        return v2("POST", "messages", from, {{"ToUserId", toPid}, {"Text", text}});
    }
    // The states of the deals in the conversation, oldest first.
    std::vector<std::string> states() {
        std::vector<std::string> out;
        Answer conversation = v2("GET", "messages/conversations/" + bobPid, alice);
        for (const auto& m : conversation.array()) {
            const auto& o = m.as_object();
            if (str(o.at("MessageType")) == "Deal")
                out.push_back(str(o.at("Details").as_object().at("State")));
        }
        return out;
    }
};

TEST_F(ApiV2Deals, AnOfferIsAcceptedOrDeclinedByTheOtherParty) {
    Answer offer = say(alice, bobPid, "DEAL 150");
    ASSERT_EQ(offer.status, 201) << offer.raw;
    EXPECT_EQ(str(offer.object().at("MessageType")), "Deal");
    const auto& deal = offer.object().at("Details").as_object();
    EXPECT_EQ(str(deal.at("State")), "Offered");
    EXPECT_EQ(str(deal.at("Amount")), "150.00");
    EXPECT_EQ(str(deal.at("Currency").as_object().at("Code")), "NOK");
    EXPECT_FALSE(str(deal.at("Id")).empty());

    // The offerer's own "OK" settles nothing.
    ASSERT_EQ(say(alice, bobPid, "OK").status, 201);
    EXPECT_EQ(states(), (std::vector<std::string>{"Offered"}));
    ASSERT_EQ(say(bob, alicePid, " ok ").status, 201);
    EXPECT_EQ(states(), (std::vector<std::string>{"Accepted"}));

    ASSERT_EQ(say(bob, alicePid, "DEAL 99.5 EUR").status, 201);
    ASSERT_EQ(say(alice, bobPid, "NO").status, 201);
    EXPECT_EQ(states(), (std::vector<std::string>{"Accepted", "Declined"}));
    // With no open offer "NO" is just a message.
    ASSERT_EQ(say(alice, bobPid, "NO").status, 201);
    EXPECT_EQ(states(), (std::vector<std::string>{"Accepted", "Declined"}));
}

TEST_F(ApiV2Deals, ANewOfferCancelsTheSendersOpenOneAndAnswersGoToTheNewest) {
    ASSERT_EQ(say(alice, bobPid, "DEAL 100").status, 201);
    ASSERT_EQ(say(bob, alicePid, "DEAL 80").status, 201);  // the other party's offer stays
    ASSERT_EQ(say(alice, bobPid, "DEAL 120").status, 201);
    EXPECT_EQ(states(), (std::vector<std::string>{"Cancelled", "Offered", "Offered"}));
    ASSERT_EQ(say(bob, alicePid, "OK").status, 201);
    EXPECT_EQ(states(), (std::vector<std::string>{"Cancelled", "Offered", "Accepted"}));
}

TEST_F(ApiV2Deals, AnUnansweredOfferTimesOutAndCanNoLongerBeAccepted) {
    ASSERT_EQ(say(alice, bobPid, "DEAL 200").status, 201);
    advance(29 * 60);
    EXPECT_EQ(states(), (std::vector<std::string>{"Offered"}));
    advance(60);
    EXPECT_EQ(states(), (std::vector<std::string>{"TimedOut"}));
    ASSERT_EQ(say(bob, alicePid, "OK").status, 201);
    EXPECT_EQ(states(), (std::vector<std::string>{"TimedOut"}));
}

TEST_F(ApiV2Deals, OffersWithBadAmountsAreRefused) {
    struct Case {
        const char* text;
        std::int64_t code;
    };
    const Case cases[] = {
        {"DEAL 0", 20036},  {"DEAL 0.99", 20036},  {"DEAL 10000.01", 20037}, {"DEAL abc", 20003},
        {"DEAL -5", 20003}, {"DEAL 1.234", 20003}, {"DEAL 10 XYZ", 20035},
    };
    for (const auto& c : cases) {
        Answer a = say(alice, bobPid, c.text);
        EXPECT_EQ(a.status, 400) << c.text;
        EXPECT_EQ(a.code(), c.code) << c.text;
    }
    EXPECT_TRUE(states().empty());
    // "DEAL" without the blank and amount is an ordinary message.
    EXPECT_EQ(str(say(alice, bobPid, "DEALS are great").object().at("MessageType")), "Text");
}

TEST_F(ApiV2Deals, BlanksBetweenThePartsAndTheCaseOfTheCurrencyDoNotMatter) {
    struct Case {
        const char* text;
        const char* amount;
        const char* currency;
    };
    const Case cases[] = {
        {"DEAL  2", "2.00", "NOK"},
        {"DEAL 2 nok", "2.00", "NOK"},
        {"DEAL 3,5   eur ", "3.50", "EUR"},
    };
    for (const auto& c : cases) {
        Answer a = say(alice, bobPid, c.text);
        ASSERT_EQ(a.status, 201) << c.text << ": " << a.raw;
        EXPECT_EQ(str(a.object().at("MessageType")), "Deal") << c.text;
        const auto& deal = a.object().at("Details").as_object();
        EXPECT_EQ(str(deal.at("Amount")), c.amount) << c.text;
        EXPECT_EQ(str(deal.at("Currency").as_object().at("Code")), c.currency) << c.text;
    }
}

}  // namespace
}  // namespace ridenear::service::test

namespace ridenear::service::test {
namespace {

class ApiV2Payments : public ApiV2 {
  protected:
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string bobPid = pidOf(bob);

    HttpResult tokenRequest(const Fields& card, const std::string& key = "pk_test_ridenear_local") {
        return httpRequest(service.process().port(), "POST", "/cardprocessor/v1/tokens",
                           "application/x-www-form-urlencoded", formEncode(card),
                           {{"Authorization", "Bearer " + key}});
    }
    std::string cardToken(const std::string& number = "4242424242424242") {
        HttpResult r = tokenRequest({{"card[number]", number},
                                     {"card[exp_month]", "12"},
                                     {"card[exp_year]", "2099"},
                                     {"card[cvc]", "123"}});
        EXPECT_EQ(r.status, 200) << r.body;
        auto v = json::parse(r.body);
        return str(v.as_object().at("id"));
    }
    Answer saveCard(const std::string& token, const std::string& pin) {
        return v2("PUT", "paymentcard", alice, {{"Token", token}, {"PinCode", pin}});
    }
    Answer checkPin(const std::string& pin) {
        return v2("POST", "paymentcard/checkpin", alice, {{"PinCode", pin}});
    }
    Answer pay(const std::string& amount, const std::string& pin, const std::string& currency = "NOK") {
        return v2(
            "POST", "payments", alice,
            {{"RecipientPid", bobPid}, {"Amount", amount}, {"CurrencyCode", currency}, {"PinCode", pin}});
    }
};

TEST_F(ApiV2Payments, TheCardProcessorChecksTheCardAndIssuesTokensTheServiceAcceptsOnce) {
    struct Case {
        Fields card;
        const char* code;
    };
    const Case cases[] = {
        {{{"card[number]", "4242424242424241"},
          {"card[exp_month]", "1"},
          {"card[exp_year]", "2099"},
          {"card[cvc]", "123"}},
         "incorrect_number"},
        {{{"card[number]", "4242424242424242"},
          {"card[exp_month]", "1"},
          {"card[exp_year]", "2001"},
          {"card[cvc]", "123"}},
         "expired_card"},
        {{{"card[number]", "4242424242424242"},
          {"card[exp_month]", "13"},
          {"card[exp_year]", "2099"},
          {"card[cvc]", "123"}},
         "invalid_expiry_month"},
        {{{"card[number]", "4242424242424242"},
          {"card[exp_month]", "1"},
          {"card[exp_year]", "2099"},
          {"card[cvc]", "12"}},
         "invalid_cvc"},
        {{{"card[number]", "378282246310005"},
          {"card[exp_month]", "1"},
          {"card[exp_year]", "2099"},
          {"card[cvc]", "123"}},
         "invalid_cvc"},
    };
    for (const auto& c : cases) {
        HttpResult r = tokenRequest(c.card);
        EXPECT_EQ(r.status, 402) << c.code;
        auto v = json::parse(r.body);
        EXPECT_EQ(str(v.as_object().at("error").as_object().at("code")), c.code) << r.body;
    }
    EXPECT_EQ(tokenRequest({}, "pk_wrong").status, 401);

    Answer none = v2("GET", "paymentcard", alice);
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.code(), 20030);

    std::string token = cardToken("5555 5555 5555 4444");
    EXPECT_EQ(saveCard("tok_made_up", "1234").code(), 20033);
    Answer saved = saveCard(token, "1234");
    ASSERT_EQ(saved.status, 200) << saved.raw;
    EXPECT_EQ(saved.body, json::parse(R"({"LastFour":"4444","Brand":"MasterCard"})"));
    EXPECT_EQ(v2("GET", "paymentcard", alice).body, saved.body);
    // A token is good for one card only, and never reveals the number.
    EXPECT_EQ(saveCard(token, "1234").code(), 20033);
}

TEST_F(ApiV2Payments, ThePinHasThreeAttemptsThenMustBeSetAnewWithACard) {
    ASSERT_EQ(saveCard(cardToken(), "0420").status, 200);
    // A leading zero travels without it; both forms are the same PIN.
    EXPECT_EQ(checkPin("420").body, json::parse(R"({"PinCorrect":true,"NumRetriesLeft":3})"));
    EXPECT_EQ(checkPin("1111").body, json::parse(R"({"PinCorrect":false,"NumRetriesLeft":2})"));
    // A right PIN restores the attempts.
    EXPECT_EQ(checkPin("0420").body, json::parse(R"({"PinCorrect":true,"NumRetriesLeft":3})"));
    EXPECT_EQ(checkPin("1").object().at("NumRetriesLeft").as_int64(), 2);
    EXPECT_EQ(pay("10", "2").code(), 20031);  // a payment with a wrong PIN counts too
    EXPECT_EQ(checkPin("3").object().at("NumRetriesLeft").as_int64(), 0);
    // At 0 even the right PIN is refused until a card is saved again.
    EXPECT_EQ(checkPin("420").body, json::parse(R"({"PinCorrect":false,"NumRetriesLeft":0})"));
    EXPECT_EQ(pay("10", "420").code(), 20032);
    ASSERT_EQ(saveCard(cardToken(), "9999").status, 200);
    EXPECT_EQ(checkPin("9999").body, json::parse(R"({"PinCorrect":true,"NumRetriesLeft":3})"));
    EXPECT_EQ(checkPin("abc").status, 400);

    // The PIN is kept only as an Argon2id hash.
    HttpResult r = httpRequest(service.process().port(), "GET", "/v2/paymentcard", "", "",
                               {{"Authorization", "Token token=\"" + alice + "\""}});
    EXPECT_EQ(r.body.find("9999"), std::string::npos);
}

TEST_F(ApiV2Payments, PaymentsCheckAmountAndCurrencyAndLeaveAReceiptInTheConversation) {
    EXPECT_EQ(pay("10", "1234").code(), 20030);  // no card yet
    ASSERT_EQ(saveCard(cardToken(), "1234").status, 200);
    struct Case {
        const char* amount;
        const char* currency;
        std::int64_t code;
    };
    const Case cases[] = {
        {"0", "NOK", 20036},  {"0.99", "NOK", 20036},  {"10000.01", "NOK", 20037}, {"99999999", "NOK", 20037},
        {"-1", "NOK", 20003}, {"1.001", "NOK", 20003}, {"10", "XXX", 20035},
    };
    for (const auto& c : cases) {
        Answer a = pay(c.amount, "1234", c.currency);
        EXPECT_EQ(a.status, 400) << c.amount;
        EXPECT_EQ(a.code(), c.code) << c.amount;
    }
    Answer receipt = pay("125,5", "1234", "eur");
    ASSERT_EQ(receipt.status, 201) << receipt.raw;
    const auto& o = receipt.object();
    EXPECT_EQ(str(o.at("Amount")), "125.50");
    EXPECT_EQ(str(o.at("Currency").as_object().at("Code")), "EUR");
    EXPECT_EQ(str(o.at("Recipient").as_object().at("Pid")), bobPid);
    EXPECT_TRUE(str(o.at("Reference")).starts_with("RN-"));

    auto conversation = v2("GET", "messages/conversations/" + pidOf(alice), bob).array();
    ASSERT_EQ(conversation.size(), 1u);
    const auto& message = conversation[0].as_object();
    EXPECT_EQ(str(message.at("MessageType")), "Pay");
    EXPECT_EQ(str(message.at("Details").as_object().at("Reference")), str(o.at("Reference")));

    EXPECT_EQ(
        v2("POST", "payments", alice,
           {{"RecipientPid", pidOf(alice)}, {"Amount", "5"}, {"CurrencyCode", "NOK"}, {"PinCode", "1234"}})
            .code(),
        20034);
}

TEST_F(ApiV2Payments, CurrenciesStatisticsAndPushRegistrations) {
    Answer currencies = v2("GET", "currencies");
    ASSERT_EQ(currencies.status, 200);
    std::set<std::string> codes;
    for (const auto& c : currencies.array())
        codes.insert(str(c.as_object().at("Code")));
    EXPECT_TRUE(codes.contains("NOK") && codes.contains("EUR")) << currencies.raw;

    // Alice lives in Oslo; Bob is a driver there who is not available.
    ASSERT_EQ(
        errorCode(service.call("updateuserprofile",
                               {{"authkey", alice}, {"locationlat", "59.91"}, {"locationlon", "10.75"}})),
        0);
    ASSERT_EQ(errorCode(service.call(
                  "updateuserprofile",
                  {{"authkey", bob}, {"isdriver", "1"}, {"locationlat", "59.92"}, {"locationlon", "10.76"}})),
              0);
    Answer stats = v2("GET", "statistics/users?lat=59.910000&lon=10.750000");
    ASSERT_EQ(stats.status, 200) << stats.raw;
    EXPECT_EQ(stats.body, json::parse(R"({"NumUsers":2,"NumNewUsers":2,"NumInactiveDrivers":1})"));
    EXPECT_EQ(v2("GET", "statistics/users?lat=0&lon=0").object().at("NumUsers").as_int64(), 0);
    EXPECT_EQ(v2("GET", "statistics/users?lat=abc&lon=0").status, 400);

    // An area is counted again at most every 30 seconds; a newcomer shows
    // once that time has passed.
    std::string carol = service.signUp("carol");
    ASSERT_EQ(
        errorCode(service.call("updateuserprofile",
                               {{"authkey", carol}, {"locationlat", "59.915"}, {"locationlon", "10.755"}})),
        0);
    auto numUsers = [&] {
        return v2("GET", "statistics/users?lat=59.910000&lon=10.750000").object().at("NumUsers");
    };
    // (The service's clock runs on from real time as well, so the first
    // look leaves a busy machine some seconds.)
    advance(20);
    EXPECT_EQ(numUsers().as_int64(), 2);
    advance(10);
    EXPECT_EQ(numUsers().as_int64(), 3);

    Answer registered = v2("POST", "push/apple", alice, {{"DeviceToken", "ab12cd34"}});
    EXPECT_EQ(registered.status, 201);
    EXPECT_EQ(registered.body, json::parse(R"({"DeviceToken":"ab12cd34"})"));
    EXPECT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", "not hex"}}).status, 400);
    EXPECT_EQ(v2("DELETE", "push/apple/ab12cd34", alice).status, 204);
}

}  // namespace
}  // namespace ridenear::service::test

namespace ridenear::service::test {
namespace {

TEST(ApiV2Seed, TheDemoNeighbourhoodHasShoutoutsAndAdvertsWithPictures) {
    ridenear::test::TempDir dir;
    ASSERT_EQ(runBinary({"seed", "--data", (dir / "data").string(), "--near", "59.91,10.75", "--users", "60",
                         "--random-seed", "3", "--password-cost", "minimum"},
                        ""),
              0);
    ServiceProcess process(dir / "data", dir / "log");
    HttpResult r = httpRequest(process.port(), "GET",
                               "/v2/shoutouts/search/geocircle?lat=59.910000&lon=10.750000&radius=20");
    ASSERT_EQ(r.status, 200) << r.body;
    auto list = json::parse(r.body).as_array();
    int adverts = 0;
    int requests = 0;
    for (const auto& item : list) {
        const auto& o = item.as_object();
        if (str(o.at("ShoutoutType")) == "picture") {
            ++adverts;
            std::string url = str(o.at("Details").as_object().at("PictureUrl"));
            auto at = url.find("/pictures/");
            ASSERT_NE(at, std::string::npos) << url;
            EXPECT_EQ(httpRequest(process.port(), "GET", url.substr(at)).status, 200) << url;
            EXPECT_FALSE(str(o.at("Details").as_object().at("NavigationUrl")).empty());
        } else {
            ++requests;
            EXPECT_TRUE(o.at("User").is_object());
        }
    }
    EXPECT_EQ(adverts, 3);
    EXPECT_GT(requests, 10);
}

}  // namespace
}  // namespace ridenear::service::test

namespace ridenear::service::test {
namespace {

class ApiV2Push : public ApiV2 {
  protected:
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string alicePid = pidOf(alice);
    std::string bobPid = pidOf(bob);
    const std::string device = "0a1b2c3d4e5f";

    std::unique_ptr<EventStreamClient> connect(const std::string& key, const std::string& token,
                                               const std::string& lastId = "") {
        Fields headers{{"Authorization", "Token token=\"" + key + "\""}};
        if (!lastId.empty())
            headers.emplace_back("Last-Event-ID", lastId);
        return std::make_unique<EventStreamClient>(service.process().port(), "/push/stream?token=" + token,
                                                   headers);
    }
    static json::object payload(const std::string& data) {
        boost::system::error_code ec;
        auto v = json::parse(data, ec);
        return !ec && v.is_object() ? v.as_object() : json::object{};
    }
};

TEST_F(ApiV2Push, PayloadsReachAConnectedDeviceAndWaitForOneThatIsAway) {
    ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", device}}).status, 201);

    // Only the user who registered the device may open its stream.
    EXPECT_EQ(connect(bob, device)->status(), 404);
    EXPECT_EQ(std::make_unique<EventStreamClient>(service.process().port(), "/push/stream?token=" + device,
                                                  Fields{})
                  ->status(),
              401);

    auto stream = connect(alice, device);
    ASSERT_EQ(stream->status(), 200);
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "Are you there?"}}).status, 201);
    auto message = payload(stream->nextData());
    EXPECT_EQ(str(message["type"]), "Message");
    EXPECT_EQ(str(message["ref"]), bobPid);
    EXPECT_EQ(str(message["aps"].as_object().at("alert")), "bob: Are you there?");

    // Away: a deal offer and a comment on her shoutout wait for her. (The
    // service may not have seen the close yet when they are sent; the id of
    // the last event she got makes the new stream start after it anyway.)
    std::string lastId = stream->lastId();
    ASSERT_FALSE(lastId.empty());
    stream->close();
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "DEAL 100"}}).status, 201);
    std::string shoutoutPid = str(shout(alice, "Ride to Oslo?").object().at("Pid"));
    ASSERT_EQ(v2("POST", "comments", bob, {{"ThreadPid", shoutoutPid}, {"Message", "Me!"}}).status, 201);

    auto again = connect(alice, device, lastId);
    ASSERT_EQ(again->status(), 200);
    auto deal = payload(again->nextData());
    EXPECT_EQ(str(deal["type"]), "Deal");
    EXPECT_EQ(str(deal["ref"]), bobPid);
    auto comment = payload(again->nextData());
    EXPECT_EQ(str(comment["type"]), "Comment");
    EXPECT_EQ(str(comment["ref"]), "shoutout/" + shoutoutPid);

    // And a payment arrives live on the new stream.
    HttpResult token = httpRequest(service.process().port(), "POST", "/cardprocessor/v1/tokens",
                                   "application/x-www-form-urlencoded",
                                   formEncode({{"card[number]", "4242424242424242"},
                                               {"card[exp_month]", "12"},
                                               {"card[exp_year]", "2099"},
                                               {"card[cvc]", "123"}}),
                                   {{"Authorization", "Bearer pk_test_ridenear_local"}});
    ASSERT_EQ(
        v2("PUT", "paymentcard", bob, {{"Token", str(json::parse(token.body).at("id"))}, {"PinCode", "1234"}})
            .status,
        200);
    ASSERT_EQ(v2("POST", "payments", bob,
                 {{"RecipientPid", alicePid}, {"Amount", "50"}, {"CurrencyCode", "NOK"}, {"PinCode", "1234"}})
                  .status,
              201);
    auto paid = payload(again->nextData());
    EXPECT_EQ(str(paid["type"]), "Payment");
    EXPECT_EQ(str(paid["aps"].as_object().at("alert")), "bob paid you 50.00 NOK");

    // News about a favourite: Bob can drive now.
    ASSERT_EQ(errorCode(service.call("favouriteuser", {{"authkey", alice}, {"pid", bobPid}})), 0);
    ASSERT_EQ(errorCode(service.call("setdriveravailability", {{"authkey", bob}, {"isavailable", "1"}})), 0);
    auto news = payload(again->nextData());
    EXPECT_EQ(str(news["type"]), "User");
    EXPECT_EQ(str(news["ref"]), bobPid);
}

TEST_F(ApiV2Push, UnregisteringStopsDeliveryAndNearbyUsersHearOfShoutouts) {
    ASSERT_EQ(
        errorCode(service.call("updateuserprofile",
                               {{"authkey", alice}, {"locationlat", "59.91"}, {"locationlon", "10.75"}})),
        0);
    ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", device}}).status, 201);
    auto stream = connect(alice, device);
    ASSERT_EQ(stream->status(), 200);
    ASSERT_EQ(shout(bob, "Far away", 60.39, 5.32).status, 201);
    ASSERT_EQ(shout(bob, "Close by", 59.92, 10.75).status, 201);
    auto near = payload(stream->nextData());
    EXPECT_EQ(str(near["type"]), "Shoutout");
    EXPECT_EQ(str(near["aps"].as_object().at("alert")), "bob: Close by");
    stream->close();

    ASSERT_EQ(v2("DELETE", "push/apple/" + device, alice).status, 204);
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "hello"}}).status, 201);
    EXPECT_EQ(connect(alice, device)->status(), 404);
    // Registered again, nothing from the unregistered time is waiting; the
    // next message is the first thing on the stream.
    ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", device}}).status, 201);
    auto fresh = connect(alice, device);
    ASSERT_EQ(fresh->status(), 200);
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "second"}}).status, 201);
    EXPECT_EQ(str(payload(fresh->nextData())["aps"].as_object().at("alert")), "bob: second");
}

std::string alertOf(const json::object& payload) {
    const auto* aps = payload.if_contains("aps");
    return aps && aps->is_object() && aps->as_object().contains("alert") ? str(aps->as_object().at("alert"))
                                                                         : std::string();
}

TEST_F(ApiV2Push, ADeviceThatChangesHandsCarriesNothingOfItsFormerOwner) {
    // Two accounts on one phone: Alice first, then Carol signs in on it.
    std::string carol = service.signUp("carol");
    std::string carolPid = pidOf(carol);
    ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", device}}).status, 201);
    auto aliceStream = connect(alice, device);
    ASSERT_EQ(aliceStream->status(), 200);
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "meet at 8"}}).status, 201);
    EXPECT_EQ(alertOf(payload(aliceStream->nextData())), "bob: meet at 8");

    // Carol takes the device while Alice's stream is still open: that stream
    // ends, and Carol's messages never show on it.
    ASSERT_EQ(v2("POST", "push/apple", carol, {{"DeviceToken", device}}).status, 201);
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", carolPid}, {"Text", "for carol only"}}).status, 201);
    EXPECT_EQ(aliceStream->nextData(), "");
    EXPECT_TRUE(aliceStream->ended());

    // Nothing kept for Alice is replayed to Carol, even when she asks for
    // everything since the first event.
    auto carolStream = connect(carol, device, "0");
    ASSERT_EQ(carolStream->status(), 200);
    EXPECT_EQ(alertOf(payload(carolStream->nextData())), "bob: for carol only");
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", carolPid}, {"Text", "and this"}}).status, 201);
    EXPECT_EQ(alertOf(payload(carolStream->nextData())), "bob: and this");
}

TEST_F(ApiV2Push, RevokingAUserEndsHisStreamsAndRegistrations) {
    ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", device}}).status, 201);
    auto stream = connect(alice, device);
    ASSERT_EQ(stream->status(), 200);
    ASSERT_EQ(service.runRevoke("alice"), 0);
    // The running service checks its streams now and then; moving its clock
    // makes it check at once.
    advance(0);
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "still there?"}}).status, 201);
    EXPECT_EQ(stream->nextData(), "");
    EXPECT_TRUE(stream->ended());
    // Signed in again, the device is no longer registered to her.
    std::string again = service.login("alice");
    EXPECT_EQ(connect(again, device)->status(), 404);
}

TEST_F(ApiV2Push, UnregisteringEndsTheDevicesStream) {
    ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", device}}).status, 201);
    auto stream = connect(alice, device);
    ASSERT_EQ(stream->status(), 200);
    ASSERT_EQ(v2("DELETE", "push/apple/" + device, alice).status, 204);
    EXPECT_EQ(stream->nextData(), "");
    EXPECT_TRUE(stream->ended());
}

TEST_F(ApiV2Push, StreamsEndAfterTheirLifetimeAndTheDeviceCatchesUp) {
    ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", device}}).status, 201);
    auto stream = connect(alice, device);
    ASSERT_EQ(stream->status(), 200);
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "one"}}).status, 201);
    EXPECT_EQ(alertOf(payload(stream->nextData())), "bob: one");
    std::string lastId = stream->lastId();
    advance(3600);
    EXPECT_EQ(stream->nextData(), "");
    EXPECT_TRUE(stream->ended());
    ASSERT_EQ(v2("POST", "messages", bob, {{"ToUserId", alicePid}, {"Text", "two"}}).status, 201);
    auto again = connect(alice, device, lastId);
    ASSERT_EQ(again->status(), 200);
    EXPECT_EQ(alertOf(payload(again->nextData())), "bob: two");
}

TEST_F(ApiV2Push, OneStreamADeviceAndAFewDevicesAUser) {
    ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", device}}).status, 201);
    auto first = connect(alice, device);
    ASSERT_EQ(first->status(), 200);
    // A second stream for the device ends the first.
    auto second = connect(alice, device);
    ASSERT_EQ(second->status(), 200);
    EXPECT_EQ(first->nextData(), "");
    EXPECT_TRUE(first->ended());

    // Ten devices a user; the eleventh lets go of the oldest, whose stream
    // ends.
    for (int i = 1; i <= 10; ++i) {
        advance(1);  // registered in turn, one second apart
        ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", "ee0" + std::to_string(i)}}).status, 201);
    }
    EXPECT_EQ(second->nextData(), "");
    EXPECT_TRUE(second->ended());
    EXPECT_EQ(connect(alice, device)->status(), 404);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(connect(alice, "ee0" + std::to_string(i))->status(), 200) << i;
}

}  // namespace
}  // namespace ridenear::service::test
