// Access scan: every route of the service (version 1 actions, version 2
// resources, pictures, the profile advert, push, the social-login and card
// processor stand-ins) is tried without a key, with a malformed key, with a
// revoked key and, where the route concerns what belongs to a user, with
// another user's key. Every attempt must be refused (routes that are public
// by design are allowed without a key, and say so). The whole table is
// printed, so a run shows what was tried and what came back.
//
// A new route is one more line in `routes()`.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ServiceHarness.h"
#include "service/Seed.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

// How a route takes its key.
enum class Via {
    None,         // takes no key at all
    FormField,    // version 1: the form field "authkey"
    TokenHeader,  // version 2, push, profile advert: Authorization: Token token="KEY"
    Bearer,       // social "me", card processor: Authorization: Bearer KEY
    SocialToken,  // version 1 social sign-in: the form field "accesstoken"
    DeviceCode,   // social poll: the form field "device_code"
};

enum class Attempt { NoKey, MalformedKey, RevokedKey, OtherUsersKey };

const char* name(Attempt a) {
    switch (a) {
        case Attempt::NoKey:
            return "no key";
        case Attempt::MalformedKey:
            return "malformed key";
        case Attempt::RevokedKey:
            return "revoked key";
        case Attempt::OtherUsersKey:
            return "other user's key";
    }
    return "?";
}

struct Outcome {
    int status = 0;
    std::string body;
    std::int64_t code = 0;  // the version 1 envelope's or version 2 body's error code; 0 for none
};

struct Route {
    const char* group;
    const char* method;
    // With placeholders: {alice} {bob} {shout} {comment} {message} {device}
    // {picture} {cardtoken}.
    std::string target;
    Via via;
    // Allowed without a key (public by design; a key that is sent is still checked).
    bool publicWithoutKey = false;
    // The route concerns something of alice's: mallory's key must not reach it.
    bool ownedByAlice = false;
    Fields form = {};
    // A multipart upload of a picture (version 1 uploads).
    bool upload = false;
    // A refusal that is not a status: the answer reveals nothing of alice's
    // (lists scoped to the caller answer 200 with the caller's own data).
    std::function<bool(const Outcome&)> refused = nullptr;
};

class AccessScan : public ::testing::Test {
  protected:
    // Alice owns things; mallory tries to reach them; rita's key is revoked.
    ServiceFixture service;
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string mallory = service.signUp("mallory");
    std::string rita = service.signUp("rita");
    std::string alicePid, bobPid, shout, comment, message, picture, cardToken, paymentReference;
    const std::string device = "a11ce0de01";
    const std::string aliceSecretText = "alice-private-words";
    std::string socialToken, revokedSocialToken, usedDeviceCode, pendingUserCode, pendingDeviceCode;

    unsigned short port() { return service.process().port(); }

    static std::string str(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : ""; }
    static json::value parse(const std::string& text) {
        boost::system::error_code ec;
        json::value v = json::parse(text, ec);
        return ec ? json::value() : v;
    }

    HttpResult v2(const std::string& method, const std::string& path, const std::string& key,
                  const Fields& form = {}) {
        const bool hasBody = method == "POST" || method == "PUT";
        return httpRequest(port(), method, "/v2/" + path, hasBody ? "application/x-www-form-urlencoded" : "",
                           hasBody ? formEncode(form) : "",
                           {{"Authorization", "Token token=\"" + key + "\""}});
    }

    std::string pidOf(const std::string& key) {
        return str(service.call("getuserself", {{"authkey", key}}).at("result").as_object().at("Pid"));
    }

    // A social-login access token for an account, approved on the command line.
    std::string socialTokenFor(const std::string& email, std::string* deviceCode = nullptr) {
        HttpResult code =
            httpRequest(port(), "POST", "/social/device/code", "application/x-www-form-urlencoded",
                        formEncode({{"client_id", "scan"}, {"scope", "public_profile"}}));
        json::value d = parse(code.body);
        const std::string userCode = str(d.as_object()["user_code"]);
        const std::string dc = str(d.as_object()["device_code"]);
        EXPECT_EQ(runBinary({"social", "approve", userCode, "--email", email, "--name", "Some One", "--data",
                             service.dataDir().string()},
                            ""),
                  0);
        HttpResult token =
            httpRequest(port(), "POST", "/social/device/token", "application/x-www-form-urlencoded",
                        formEncode({{"device_code", dc}}));
        if (deviceCode)
            *deviceCode = dc;
        return str(parse(token.body).as_object()["access_token"]);
    }

    void SetUp() override {
        alicePid = pidOf(alice);
        bobPid = pidOf(bob);
        // Alice's profile is for her favourites only: nobody else may see it.
        ASSERT_EQ(errorCode(service.call("updateuserprofile", {{"authkey", alice},
                                                               {"visibility", "friends"},
                                                               {"isdriver", "1"},
                                                               {"allowcontactbyemail", "0"},
                                                               {"allowcontactbyphone", "0"}})),
                  0);
        auto created =
            v2("POST", "shoutouts", alice,
               {{"Description", "ride to the airport"}, {"LocationLat", "59.91"}, {"LocationLon", "10.75"}});
        ASSERT_EQ(created.status, 201) << created.body;
        shout = str(parse(created.body).as_object()["Pid"]);
        auto commented = v2("POST", "comments", alice, {{"ThreadPid", shout}, {"Message", "leaving at six"}});
        ASSERT_EQ(commented.status, 201) << commented.body;
        comment = str(parse(commented.body).as_object()["Pid"]);
        auto sent = v2("POST", "messages", alice, {{"ToUserId", bobPid}, {"Text", aliceSecretText}});
        ASSERT_EQ(sent.status, 201) << sent.body;
        message = str(parse(sent.body).as_object()["Id"]);
        // A card and a payment of alice's.
        HttpResult token =
            httpRequest(port(), "POST", "/cardprocessor/v1/tokens", "application/x-www-form-urlencoded",
                        formEncode({{"card[number]", "4242424242424242"},
                                    {"card[exp_month]", "12"},
                                    {"card[exp_year]", "2099"},
                                    {"card[cvc]", "123"}}),
                        {{"Authorization", "Bearer pk_test_ridenear_local"}});
        ASSERT_EQ(token.status, 200) << token.body;
        cardToken = str(parse(token.body).as_object()["id"]);
        ASSERT_EQ(v2("PUT", "paymentcard", alice, {{"Token", cardToken}, {"PinCode", "2468"}}).status, 200);
        auto paid =
            v2("POST", "payments", alice,
               {{"RecipientPid", bobPid}, {"Amount", "50.00"}, {"CurrencyCode", "NOK"}, {"PinCode", "2468"}});
        ASSERT_EQ(paid.status, 201) << paid.body;
        paymentReference = str(parse(paid.body).as_object()["Reference"]);
        ASSERT_EQ(v2("POST", "push/apple", alice, {{"DeviceToken", device}}).status, 201);
        auto uploaded =
            service.upload("updateprofilepicture", {{"authkey", alice}}, drawDemoPicture(0, 7, "AL"));
        ASSERT_EQ(errorCode(uploaded), 0);
        const std::string url = str(uploaded.at("result"));
        picture = url.substr(url.find("/pictures/"));
        // Social-login tokens: one good, one revoked; a device code already used.
        socialToken = socialTokenFor("ann@example.com", &usedDeviceCode);
        revokedSocialToken = socialTokenFor("rex@example.com");
        ASSERT_EQ(
            runBinary({"social", "revoke", "rex@example.com", "--data", service.dataDir().string()}, ""), 0);
        // A code that waits for approval (of mallory's device, say).
        json::value pending = parse(httpRequest(port(), "POST", "/social/device/code",
                                                "application/x-www-form-urlencoded", "scope=public_profile")
                                        .body);
        pendingUserCode = str(pending.as_object()["user_code"]);
        pendingDeviceCode = str(pending.as_object()["device_code"]);
        ASSERT_FALSE(pendingUserCode.empty());
        // Rita's key stops working.
        ASSERT_EQ(service.runRevoke("rita"), 0);
    }

    // Nothing of alice's private data is in the answer.
    std::function<bool(const Outcome&)> revealsNothingOfAlices() {
        return [this](const Outcome& o) {
            if (o.status >= 400)
                return true;
            return o.body.find(aliceSecretText) == std::string::npos &&
                   o.body.find(paymentReference) == std::string::npos &&
                   o.body.find("4242") == std::string::npos;
        };
    }

    std::vector<Route> routes() {
        const auto nothingOfAlices = revealsNothingOfAlices();
        return {
            // Version 1 actions.
            {"v1",
             "POST",
             "/v1/?login",
             Via::None,
             true,
             false,
             {{"username", "alice"}, {"password", "correct horse"}}},
            {"v1", "POST", "/v1/?loginfacebook", Via::SocialToken},
            {"v1",
             "POST",
             "/v1/?connectfacebook",
             Via::FormField,
             false,
             false,
             {{"accesstoken", "{social}"}}},
            {"v1",
             "POST",
             "/v1/?getdriversbyradius",
             Via::FormField,
             true,
             false,
             {{"lat", "59.91"}, {"lon", "10.75"}, {"radius", "50"}}},
            {"v1", "POST", "/v1/?getmutualfriends", Via::FormField, false, false, {{"pid", "{bob}"}}},
            {"v1", "POST", "/v1/?getuser", Via::FormField, false, true, {{"pid", "{alice}"}}},
            {"v1", "POST", "/v1/?getvehicle", Via::FormField, false, true, {{"userpid", "{alice}"}}},
            {"v1", "POST", "/v1/?getuserself", Via::FormField},
            {"v1", "POST", "/v1/?getuserprofile", Via::FormField},
            {"v1",
             "POST",
             "/v1/?updateuserprofile",
             Via::FormField,
             false,
             false,
             {{"firstname", "Hacked"},
              {"visibility", "everyone"},
              {"isdriver", "0"},
              {"allowcontactbyemail", "1"},
              {"allowcontactbyphone", "1"}}},
            {"v1",
             "POST",
             "/v1/?setdriveravailability",
             Via::FormField,
             false,
             false,
             {{"isavailable", "1"}}},
            {"v1",
             "POST",
             "/v1/?setrealtimelocation",
             Via::FormField,
             false,
             false,
             {{"lat", "59.9"}, {"lon", "10.7"}}},
            {"v1", "POST", "/v1/?favouriteuser", Via::FormField, false, true, {{"pid", "{alice}"}}},
            {"v1", "POST", "/v1/?unfavouriteuser", Via::FormField, false, false, {{"pid", "{bob}"}}},
            {"v1",
             "POST",
             "/v1/?savevehicle",
             Via::FormField,
             false,
             false,
             {{"make", "Volvo"}, {"numseats", "4"}}},
            {"v1", "POST", "/v1/?updateprofilepicture", Via::FormField, false, false, {}, true},
            {"v1", "POST", "/v1/?updatevehiclepicture", Via::FormField, false, false, {}, true},
            {"v1", "POST", "/v1/?getlanguages", Via::None, true},
            // Version 2 resources.
            {"v2", "GET", "test/ping", Via::TokenHeader, true},
            {"v2", "GET", "test/error/auth", Via::TokenHeader},
            {"v2",
             "POST",
             "shoutouts",
             Via::TokenHeader,
             false,
             false,
             {{"Description", "x"}, {"LocationLat", "59.9"}, {"LocationLon", "10.7"}}},
            {"v2", "GET", "shoutouts/search/geocircle?lat=59.91&lon=10.75&radius=5", Via::TokenHeader, true},
            {"v2", "GET", "shoutouts/{shout}", Via::TokenHeader, true},
            {"v2", "DELETE", "shoutouts/{shout}", Via::TokenHeader, false, true},
            {"v2",
             "POST",
             "comments",
             Via::TokenHeader,
             false,
             true,
             {{"ThreadPid", "{alice}"}, {"Message", "hi"}}},
            {"v2", "GET", "comments/forthread/{shout}", Via::TokenHeader, true},
            {"v2", "GET", "comments/forthread/{alice}", Via::TokenHeader, false, true},
            {"v2", "DELETE", "comments/{comment}", Via::TokenHeader, false, true},
            {"v2",
             "POST",
             "messages",
             Via::TokenHeader,
             false,
             false,
             {{"ToUserId", "{bob}"}, {"Text", "hi"}}},
            {"v2", "GET", "messages/inbox", Via::TokenHeader, false, true, {}, false, nothingOfAlices},
            {"v2",
             "GET",
             "messages/conversations/{bob}",
             Via::TokenHeader,
             false,
             true,
             {},
             false,
             nothingOfAlices},
            {"v2",
             "GET",
             "messages/conversations/{alice}",
             Via::TokenHeader,
             false,
             true,
             {},
             false,
             nothingOfAlices},
            {"v2", "DELETE", "messages/{message}", Via::TokenHeader, false, true},
            {"v2", "GET", "paymentcard", Via::TokenHeader, false, true, {}, false, nothingOfAlices},
            {"v2",
             "PUT",
             "paymentcard",
             Via::TokenHeader,
             false,
             true,
             {{"Token", "{cardtoken}"}, {"PinCode", "1111"}}},
            {"v2",
             "POST",
             "paymentcard/checkpin",
             Via::TokenHeader,
             false,
             true,
             {{"PinCode", "2468"}},
             false,
             [](const Outcome& o) {
                 return o.status >= 400 || o.body.find("\"PinCorrect\":true") == std::string::npos;
             }},
            {"v2",
             "POST",
             "payments",
             Via::TokenHeader,
             false,
             true,
             {{"RecipientPid", "{bob}"}, {"Amount", "10.00"}, {"CurrencyCode", "NOK"}, {"PinCode", "2468"}}},
            {"v2", "GET", "currencies", Via::TokenHeader, true},
            {"v2", "GET", "statistics/users?lat=59.91&lon=10.75", Via::TokenHeader, true},
            // A device that another account registers changes hands (a second
            // account signed in on the same phone): by design, so not "owned".
            {"v2", "POST", "push/apple", Via::TokenHeader, false, false, {{"DeviceToken", "{device}"}}},
            {"v2",
             "DELETE",
             "push/apple/{device}",
             Via::TokenHeader,
             false,
             true,
             {},
             false,
             // Only the caller's own registration goes: alice's device still opens.
             [this](const Outcome& o) { return o.status >= 400 || aliceStreamOpens(); }},
            {"advert", "GET", "/v2/ProfileAdGenerator/{alice}", Via::TokenHeader, false, true},
            // Pictures: public by design (their names are 128 random bits).
            {"pictures", "GET", "{picture}", Via::None, true},
            {"pictures", "GET", "/pictures/0123456789abcdef0123456789abcdef.png", Via::None},
            {"pictures", "GET", "/pictures/..%2Fridenear.sqlite", Via::None},
            // Push stream of alice's device.
            {"push", "GET", "/push/stream?token={device}", Via::TokenHeader, false, true},
            // Social-login stand-in.
            {"social", "GET", "/social/me", Via::Bearer},
            {"social", "POST", "/social/device/code", Via::None, true, false, {{"scope", "public_profile"}}},
            {"social", "POST", "/social/device/token", Via::DeviceCode},
            {"social", "GET", "/social/device", Via::None, true},
            // Approving another's code for ann's account takes ann's password.
            {"social",
             "POST",
             "/social/device",
             Via::None,
             false,
             false,
             {{"user_code", "{usercode}"},
              {"decision", "approve"},
              {"email", "ann@example.com"},
              {"password", "not ann's"}},
             false,
             [](const Outcome& o) { return o.body.find("Done.") == std::string::npos; }},
            // Card processor stand-in: its key is the publishable key.
            {"card",
             "POST",
             "/cardprocessor/v1/tokens",
             Via::Bearer,
             false,
             false,
             {{"card[number]", "4242424242424242"},
              {"card[exp_month]", "12"},
              {"card[exp_year]", "2099"},
              {"card[cvc]", "123"}}},
            // The test clock exists only when the service is started for tests.
            {"test", "POST", "/test-clock", Via::None, false, false, {{"advance", "3600"}}},
        };
    }

    bool aliceStreamOpens() {
        EventStreamClient stream(port(), "/push/stream?token=" + device,
                                 {{"Authorization", "Token token=\"" + alice + "\""}});
        return stream.status() == 200;
    }

    std::string fill(std::string text) const {
        const std::pair<const char*, const std::string*> values[] = {
            {"{alice}", &alicePid},  {"{bob}", &bobPid},          {"{shout}", &shout},
            {"{comment}", &comment}, {"{message}", &message},     {"{device}", &device},
            {"{picture}", &picture}, {"{cardtoken}", &cardToken}, {"{social}", &socialToken}};
        for (const auto& [key, value] : values) {
            for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
                text.replace(at, std::string(key).size(), *value);
        }
        return text;
    }

    // The key an attempt sends, by how the route takes it; none for "no key".
    std::optional<std::string> keyFor(const Route& route, Attempt attempt) const {
        static const std::string malformed = "not-a-key/../\"" + std::string(60, 'Z');
        if (attempt == Attempt::NoKey)
            return std::nullopt;
        if (attempt == Attempt::MalformedKey)
            return malformed;
        switch (route.via) {
            case Via::SocialToken:
            case Via::Bearer:
                if (std::string(route.group) == "card")
                    return std::nullopt;  // a publishable key cannot be revoked or belong to a user
                return attempt == Attempt::RevokedKey ? std::optional(revokedSocialToken) : std::nullopt;
            case Via::DeviceCode:
                return attempt == Attempt::RevokedKey ? std::optional(usedDeviceCode) : std::nullopt;
            default:
                return attempt == Attempt::RevokedKey ? rita : mallory;
        }
    }

    Outcome run(const Route& route, const std::optional<std::string>& key) {
        Fields form;
        for (const auto& [k, v] : route.form)
            form.emplace_back(k, fill(v));
        Fields headers;
        std::string target = fill(route.target);
        if (route.via == Via::TokenHeader && !target.starts_with("/"))
            target = "/v2/" + target;
        if (key) {
            switch (route.via) {
                case Via::FormField:
                    form.emplace_back("authkey", *key);
                    break;
                case Via::SocialToken:
                    form.emplace_back("accesstoken", *key);
                    break;
                case Via::DeviceCode:
                    form.emplace_back("device_code", *key);
                    break;
                case Via::TokenHeader:
                    headers.emplace_back("Authorization", "Token token=\"" + *key + "\"");
                    break;
                case Via::Bearer:
                    headers.emplace_back("Authorization", "Bearer " + *key);
                    break;
                case Via::None:
                    break;
            }
        }
        Outcome out;
        if (std::string(route.group) == "push") {
            EventStreamClient stream(port(), target, headers);
            out.status = stream.status();
            return out;
        }
        HttpResult r;
        if (route.upload) {
            Multipart m = multipart(form, "file", drawDemoPicture(0, 3, "XX"));
            r = httpRequest(port(), route.method, target, m.contentType, m.body, headers);
        } else if (std::string(route.method) == "POST" || std::string(route.method) == "PUT") {
            r = httpRequest(port(), route.method, target, "application/x-www-form-urlencoded",
                            formEncode(form), headers);
        } else {
            r = httpRequest(port(), route.method, target, "", "", headers);
        }
        out.status = r.status;
        out.body = r.body;
        json::value v = parse(r.body);
        if (auto* o = v.if_object()) {
            for (const char* k : {"errorCode", "Code"}) {
                if (auto* c = o->if_contains(k); c && c->is_int64())
                    out.code = c->as_int64();
            }
        }
        return out;
    }

    static bool isV1(const Route& route) { return std::string(route.target).starts_with("/v1/"); }

    // Refused: a version 1 envelope with an error code, or an error status.
    bool isRefused(const Route& route, const Outcome& o) const {
        if (route.refused)
            return route.refused(o);
        if (isV1(route))
            return o.status != 200 || o.code != 0;
        if (std::string(route.group) == "social" && route.via == Via::DeviceCode)
            return o.status >= 400 || o.body.find("access_token") == std::string::npos;
        return o.status >= 400 || o.status == 0;
    }
};

TEST_F(AccessScan, EveryRouteRefusesMissingMalformedRevokedAndOtherUsersKeys) {
    std::printf("%-9s %-7s %-58s %-17s %s\n", "group", "method", "route", "attempt", "answer");
    int attempts = 0;
    for (const Route& route : routes()) {
        for (Attempt attempt :
             {Attempt::NoKey, Attempt::MalformedKey, Attempt::RevokedKey, Attempt::OtherUsersKey}) {
            if (route.via == Via::None && attempt != Attempt::NoKey)
                continue;  // takes no key
            if (attempt == Attempt::OtherUsersKey && !route.ownedByAlice)
                continue;
            const auto key = keyFor(route, attempt);
            if (attempt != Attempt::NoKey && !key)
                continue;  // no such key for this route
            const Outcome o = run(route, key);
            const bool refused = isRefused(route, o);
            const bool allowed = attempt == Attempt::NoKey && route.publicWithoutKey;
            std::string answer = std::to_string(o.status);
            if (o.code != 0)
                answer += " code " + std::to_string(o.code);
            answer += allowed ? (refused ? "  NOT ANSWERED" : "  allowed (public)")
                              : (refused ? "  refused" : "  ** NOT REFUSED **");
            std::printf("%-9s %-7s %-58s %-17s %s\n", route.group, route.method, route.target.c_str(),
                        name(attempt), answer.c_str());
            ++attempts;
            if (allowed) {
                EXPECT_FALSE(refused) << route.method << " " << route.target << ": " << o.body;
            } else {
                EXPECT_TRUE(refused) << route.method << " " << route.target << " with " << name(attempt)
                                     << ": " << o.status << " " << o.body;
            }
        }
    }
    std::printf("%d attempts\n", attempts);
    std::fflush(stdout);

    // Alice's things are all still there and hers.
    EXPECT_EQ(v2("GET", "shoutouts/" + shout, alice).status, 200);
    auto thread = v2("GET", "comments/forthread/" + shout, alice);
    EXPECT_NE(thread.body.find(comment), std::string::npos);
    auto conversation = v2("GET", "messages/conversations/" + bobPid, alice);
    EXPECT_NE(conversation.body.find(aliceSecretText), std::string::npos);
    auto card = v2("GET", "paymentcard", alice);
    EXPECT_EQ(card.status, 200);
    EXPECT_NE(card.body.find("4242"), std::string::npos);
    auto profile = service.call("getuserprofile", {{"authkey", alice}});
    EXPECT_NE(json::serialize(profile).find("friends"), std::string::npos);
    EXPECT_TRUE(aliceStreamOpens());
    // The code tried with a wrong password still waits.
    HttpResult poll = httpRequest(port(), "POST", "/social/device/token", "application/x-www-form-urlencoded",
                                  formEncode({{"device_code", pendingDeviceCode}}));
    EXPECT_NE(poll.body.find("authorization_pending"), std::string::npos) << poll.body;
}

}  // namespace
}  // namespace ridenear::service::test
