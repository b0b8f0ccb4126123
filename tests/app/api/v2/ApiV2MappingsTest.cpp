/*
 * Tests the version 2 mapping helpers on their own, with no HTTP. findResponseRoute picks a
 * mapping kind from method, path and status. mapSuccessBody and mapErrorBody turn a parsed JSON
 * body into records or error objects for that kind, optionally merging onto the record that was
 * sent. requestFormFields and formText go the other way, turning a record into the form fields of
 * a request. The last test feeds a large randomly damaged answer through the success mapping and
 * checks that only broken elements are dropped, each with one log line.
 */
#include "app/api/v2/ApiV2Mappings.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstdlib>
#include <random>
#include <string>

#include "base/Log.h"

namespace ridenear::app {
namespace {

using K = ResponseMappingKind;

// A ":name" placeholder must take at least one character, so "comments/forthread/" and
// "users//comments" fail. A placeholder at the end of the pattern takes the rest of the path,
// slashes included. Literal text must match whole, so "shoutouts" rejects both "shoutout" and
// "shoutouts/1".
TEST(ApiV2PathTest, PlaceholdersTakeUpToTheNextLiteralOrTheRest) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"comments/forthread/:threadpid", "comments/forthread/1234", true},
        {"comments/forthread/:threadpid", "comments/forthread/", false},
        {"comments/forthread/:threadpid", "comments/forthread", false},
        {"shoutouts/search/:wildcard", "shoutouts/search/geocircle", true},
        {"shoutouts/:pid", "shoutouts/search/geocircle", true},  // slashes included at the end
        {"shoutouts/:pid", "shoutouts", false},
        {"shoutouts", "shoutouts", true},
        {"shoutouts", "shoutouts/1", false},
        {"shoutouts", "shoutout", false},
        {"users/:id/comments", "users/42/comments", true},
        {"users/:id/comments", "users/42/likes", false},
        {"users/:id/comments", "users//comments", false},
    };
    for (const auto& c : cases) {
        // Puts the pattern and path into any failure message, so a failing row in the loop can be
        // told apart from the others.
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
        EXPECT_EQ(pathMatchesPattern(c.pattern, c.path), c.matches);
    }
}

// Any 4xx gives ClientError and any 5xx gives ServerError, whatever the method and path. Other
// statuses need an exact row: DELETE with 204 maps to None but with 200 has no route, and 302 and
// 600 have none. A query string after the path, as in the geocircle search, still matches its row.
TEST(ApiV2RoutesTest, MethodPathAndStatusChooseTheMapping) {
    struct Case {
        const char* method;
        const char* path;
        int status;
        // An empty kind means findResponseRoute must return nullptr.
        std::optional<K> kind;  // absent: no route
    };
    const Case cases[] = {
        {"GET", "shoutouts/abc", 200, K::DynamicShoutout},
        {"GET", "shoutouts/search/geocircle?lat=59.500000&lon=10.250000&radius=50.000000", 200,
         K::DynamicShoutout},
        {"POST", "shoutouts", 201, K::DynamicShoutout},
        {"GET", "comments/forthread/42", 200, K::Comment},
        {"POST", "comments", 201, K::Comment},
        {"GET", "messages/inbox", 200, K::Message},
        {"GET", "messages/conversations/u2", 200, K::DynamicMessage},
        {"POST", "messages", 200, K::DynamicMessage},
        {"POST", "payments", 200, K::Payment},
        {"GET", "paymentcard", 200, K::PaymentCard},
        {"PUT", "paymentcard", 200, K::PaymentCard},
        {"POST", "paymentcard/checkpin", 200, K::PinCheck},
        {"POST", "push/apple", 200, K::PushRegistration},
        {"GET", "currencies", 200, K::Currency},
        {"GET", "statistics/users?lat=1.000000&lon=2.000000", 200, K::Statistics},
        {"DELETE", "shoutouts/abc", 204, K::None},
        {"DELETE", "shoutouts/abc", 200, std::nullopt},
        {"GET", "anything/at/all", 404, K::ClientError},
        {"PATCH", "x", 410, K::ClientError},
        {"DELETE", "comments/1", 500, K::ServerError},
        {"GET", "shoutouts/abc", 302, std::nullopt},
        {"GET", "shoutouts/abc", 600, std::nullopt},
        {"POST", "shoutouts/abc", 200, std::nullopt},
        {"GET", "test/ping", 200, std::nullopt},
        {"PUT", "payments", 200, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + std::to_string(c.status));
        const ResponseRoute* route = findResponseRoute(c.method, c.path, c.status);
        // ASSERT stops the case when route and expected kind disagree, so *c.kind below is read
        // only when the case names a kind.
        ASSERT_EQ(route != nullptr, c.kind.has_value());
        if (route != nullptr) {
            EXPECT_EQ(route->mapping, *c.kind);
        }
    }
    // Pins the table size: adding or removing a route means updating this count along with the
    // cases above.
    EXPECT_EQ(responseRoutes().size(), 18u);
}

// Each record type sends a fixed set of fields in a fixed order, whatever order the setters ran
// in. Fields outside that set, such as Pid and NumComments here, are dropped.
TEST(ApiV2RequestTest, SentRecordsBecomeTheirFormFieldsOnly) {
    Comment comment;
    comment.setThreadPid("7");
    comment.setMessage("Nice ride");
    comment.setPid("ignored");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(requestFormFields(comment, "POST"), (Fields{{"Message", "Nice ride"}, {"ThreadPid", "7"}}));

    Shoutout shoutout;
    shoutout.setDescription("To Bergen");
    shoutout.setLocationName("Oslo");
    // A float widened to double keeps the float's value; 59.5 and 10.25 are exact in a float, so
    // they go out as "59.5" and "10.25".
    shoutout.setLocationLat(static_cast<double>(59.5f));
    shoutout.setLocationLon(static_cast<double>(10.25f));
    shoutout.setNumComments(3);
    EXPECT_EQ(requestFormFields(shoutout, "POST"), (Fields{{"Description", "To Bergen"},
                                                           {"LocationName", "Oslo"},
                                                           {"LocationLat", "59.5"},
                                                           {"LocationLon", "10.25"}}));

    Payment payment;
    payment.setRecipientPid("u2");
    // The amount is a Decimal built from text, so its trailing zero survives as "120.50".
    payment.setAmount(base::Decimal::fromString("120.50"));
    payment.setCurrencyCode("NOK");
    payment.setPinCode(42);
    EXPECT_EQ(
        requestFormFields(payment, "POST"),
        (Fields{{"RecipientPid", "u2"}, {"Amount", "120.50"}, {"CurrencyCode", "NOK"}, {"PinCode", "42"}}));

    TokenizedPaymentCard card;
    card.setToken("tok_1");
    card.setPinCode(123);
    EXPECT_EQ(requestFormFields(card, "PUT"), (Fields{{"Token", "tok_1"}, {"PinCode", "123"}}));
    // The same card gives fields for PUT but no form at all for POST: the method decides whether a
    // record has a form.
    EXPECT_FALSE(requestFormFields(card, "POST"));

    Message message;
    message.setToUserId("u2");
    message.setText("DEAL 50");
    EXPECT_EQ(requestFormFields(message, "POST"), (Fields{{"ToUserId", "u2"}, {"Text", "DEAL 50"}}));

    // An absent field is left out rather than sent as a made-up value.
    Comment bare;
    bare.setThreadPid("7");
    EXPECT_EQ(requestFormFields(bare, "POST"), (Fields{{"ThreadPid", "7"}}));
    // A Statistics record has no POST form, so the result is empty rather than an empty field
    // list.
    EXPECT_FALSE(requestFormFields(Statistics(), "POST"));
}

// Numbers go out in plain decimal text, never with an exponent: the
// shortest digits that read back as the same double, written out in full.
TEST(ApiV2RequestTest, NumbersAreWrittenInPlainDecimal) {
    struct Case {
        double value;
        const char* text;
    };
    // The float 1e-5 widened to double is not 0.00001, so its shortest round-trip digits run long.
    // 1e21 is written as 22 digits with no exponent, and 50.0 as "50" with no fraction.
    const Case cases[] = {
        {static_cast<double>(1e-5f), "0.000009999999747378752"},
        {-0.00002, "-0.00002"},
        {1e-7, "0.0000001"},
        {static_cast<double>(59.9139f), "59.91389846801758"},
        {59.5, "59.5"},
        {50.0, "50"},
        {1e21, "1000000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formText(boost::json::value(c.value)), c.text) << c.text;
        // Reading the expected text back with strtod must give the exact same double, proving the
        // text loses nothing.
        EXPECT_EQ(std::strtod(c.text, nullptr), c.value) << c.text;
    }
    // Integers print as plain digits; a JSON null has no text at all.
    EXPECT_EQ(formText(boost::json::value(std::int64_t{-42})), "-42");
    EXPECT_EQ(formText(boost::json::value(nullptr)), std::nullopt);

    // So a shoutout near the equator sends its position as plain decimals.
    Shoutout shoutout;
    shoutout.setDescription("Here");
    shoutout.setLocationName("Null Island");
    // The float rounding of the latitude carries through into the sent field, exactly as in the
    // table above.
    shoutout.setLocationLat(static_cast<double>(1e-5f));
    shoutout.setLocationLon(-0.00002);
    using Fields = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(requestFormFields(shoutout, "POST"), (Fields{{"Description", "Here"},
                                                           {"LocationName", "Null Island"},
                                                           {"LocationLat", "0.000009999999747378752"},
                                                           {"LocationLon", "-0.00002"}}));
}

// "PICTURE" here and "Picture" in the damaged test both make an advert, whose Details object
// becomes ad(); the "text" element has no ad.
TEST(ApiV2BodyTest, MixedSearchAnswerMapsShoutoutsAndAdverts) {
    auto body = boost::json::parse(R"([
        {"Pid":"a","ShoutoutType":"PICTURE","Details":{"PictureUrl":"p","NavigationUrl":"n"}},
        {"Pid":"b","ShoutoutType":"text"}])");
    std::string why;
    // With no sent record each array element becomes a new record; why receives the reason if
    // mapping fails.
    auto records = mapSuccessBody(K::DynamicShoutout, body, nullptr, &why);
    ASSERT_TRUE(records) << why;
    ASSERT_EQ(records->size(), 2u);
    const auto& a = std::get<Shoutout>((*records)[0]);
    const auto& b = std::get<Shoutout>((*records)[1]);
    EXPECT_EQ(a.pid(), "a");
    ASSERT_TRUE(a.ad());
    EXPECT_EQ(a.ad()->pictureUrl(), "p");
    EXPECT_EQ(a.ad()->navigationUrl(), "n");
    EXPECT_EQ(b.pid(), "b");
    EXPECT_FALSE(b.ad());
}

// Given the sent record, the answer is merged onto a copy of it: Pid and CreatedAt come from the
// answer, ThreadPid and Message are kept from what was sent.
TEST(ApiV2BodyTest, AnswersMapOntoTheSentRecordOfTheirOwnType) {
    Comment sent;
    sent.setThreadPid("7");
    sent.setMessage("Hi");
    ResourceRecord record = sent;
    auto records =
        mapSuccessBody(K::Comment, boost::json::parse(R"({"Pid":"c9","CreatedAt":"2014-05-17T08:30:00Z"})"),
                       &record, nullptr);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    const auto& c = std::get<Comment>((*records)[0]);
    EXPECT_EQ(c.pid(), "c9");
    EXPECT_EQ(c.threadPid(), "7");
    EXPECT_EQ(c.message(), "Hi");
    EXPECT_TRUE(c.createdAt());

    // A bad answer leaves nothing half-written.
    std::string why;
    // A number where text is expected fails the whole mapping, and why names the offending key.
    EXPECT_FALSE(
        mapSuccessBody(K::Comment, boost::json::parse(R"({"Pid":"c9","Message":5})"), &record, &why));
    EXPECT_NE(why.find("Message"), std::string::npos);

    // Only some kinds merge onto the sent record: Comment, Payment and PushRegistration do, while
    // DynamicShoutout, DynamicMessage and PaymentCard do not with the records given here.
    EXPECT_TRUE(mapsOntoSentRecord(K::Comment, record));
    EXPECT_TRUE(mapsOntoSentRecord(K::Payment, ResourceRecord(Payment())));
    EXPECT_TRUE(mapsOntoSentRecord(K::PushRegistration, ResourceRecord(PushRegistration())));
    EXPECT_FALSE(mapsOntoSentRecord(K::DynamicShoutout, ResourceRecord(Shoutout())));
    EXPECT_FALSE(mapsOntoSentRecord(K::DynamicMessage, ResourceRecord(Message())));
    EXPECT_FALSE(mapsOntoSentRecord(K::PaymentCard, ResourceRecord(TokenizedPaymentCard())));
}

// A bare string, number, null or boolean is not a record and fails, as does an object whose Pid
// has the wrong type. An empty array is not an error: it succeeds with zero records.
TEST(ApiV2BodyTest, BodiesThatAreNotRecordsFail) {
    std::string why;
    for (const char* json : {"\"text\"", "42", "null", "true"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(mapSuccessBody(K::Comment, boost::json::parse(json), nullptr, &why));
    }
    EXPECT_FALSE(mapSuccessBody(K::Comment, boost::json::parse(R"({"Pid":7})"), nullptr, &why));
    auto empty = mapSuccessBody(K::Comment, boost::json::parse("[]"), nullptr, &why);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// A ClientError needs an integer Code; a ServerError carries message, exception type and stack
// trace.
TEST(ApiV2BodyTest, ErrorBodiesNeedTheirKeys) {
    auto one = mapErrorBody(K::ClientError, boost::json::parse(R"({"Code":20036,"Message":"Too much"})"));
    ASSERT_EQ(one.size(), 1u);
    // dynamic_cast checks that the kind chose the concrete error class, not just some error.
    const auto* client = dynamic_cast<const ClientError*>(one[0].get());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->code(), 20036);
    EXPECT_EQ(client->message(), "Too much");

    auto server = mapErrorBody(
        K::ServerError,
        boost::json::parse(
            R"({"Message":"Oops","ExceptionMessage":"NRE","ExceptionType":"System.NullReferenceException","StackTrace":"at X"})"));
    ASSERT_EQ(server.size(), 1u);
    const auto* s = dynamic_cast<const ServerError*>(server[0].get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->exceptionType(), "System.NullReferenceException");
    EXPECT_EQ(s->stackTrace(), "at X");

    // In a list, elements without a Code are skipped, so three entries give two errors and the
    // second has code 2.
    auto list = mapErrorBody(K::ClientError, boost::json::parse(R"([{"Code":1},{"Other":2},{"Code":2}])"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(dynamic_cast<const ClientError&>(*list[1]).code(), 2);

    // Bodies with no usable error (empty object, unknown keys, empty list, plain string, text
    // Code, null) all give an empty result instead of a failure.
    for (const char* json : {"{}", R"({"error":"x"})", "[]", "\"Not found\"", R"({"Code":"ten"})", "null"}) {
        SCOPED_TRACE(json);
        EXPECT_TRUE(mapErrorBody(K::ClientError, boost::json::parse(json)).empty());
    }
}

// 10,000 shoutouts and adverts with random missing, null and wrongly typed
// fields: every element either maps (the good ones all do) or is left out.
TEST(ApiV2BodyTest, DamagedSearchAnswerMapsWhatItCan) {
    // A fixed seed makes the same elements damaged on every run, so a failure can be reproduced.
    std::mt19937 rng(20141213);
    const std::vector<std::string> keys = {"Pid",          "Description", "LocationName", "LocationLat",
                                           "LocationLon",  "CreatedAt",   "Distance",     "NumComments",
                                           "ShoutoutType", "User",        "Details"};
    // Junk of every JSON type plus an impossible date and 1e300; some of it may still be accepted
    // for a given key, which is why damaged elements may map too.
    const std::vector<boost::json::value> junk = {
        nullptr,      true, 17, -3.5, "text", boost::json::array{1, 2}, boost::json::object{{"Pid", 5}},
        "2014-13-45", 1e300};
    boost::json::array answer;
    std::vector<bool> intact;
    for (int i = 0; i < 10000; ++i) {
        boost::json::object o{
            {"Pid", "s" + std::to_string(i)},
            {"Description", "Ride " + std::to_string(i)},
            {"LocationLat", 59.9},
            {"LocationLon", 10.7},
            {"CreatedAt", "2014-05-17T08:30:00Z"},
            {"Distance", 0.5},
            {"NumComments", i % 7},
            {"ShoutoutType", i % 3 == 0 ? "Picture" : "text"},
            {"User", boost::json::object{{"Pid", "u"}, {"NumComments", 1}, {"IsDriver", true}}},
            {"Details", boost::json::object{{"PictureUrl", "p"}}}};
        // About half the elements are damaged, each by one change to one key: erased, set to null,
        // or replaced with junk.
        const bool damage = rng() % 2 == 0;
        if (damage) {
            const auto& key = keys[rng() % keys.size()];
            switch (rng() % 3) {
                case 0:
                    o.erase(key);
                    break;
                case 1:
                    o[key] = nullptr;
                    break;
                default:
                    o[key] = junk[rng() % junk.size()];
            }
        }
        // After elements 999, 1999 and so on, a string goes in before the object: ten extra
        // entries, always marked not intact, so answer holds 10,010 elements.
        if (i % 1000 == 999) {
            answer.push_back("not an object");
            intact.push_back(false);
        }
        answer.push_back(std::move(o));
        intact.push_back(!damage);
    }
    base::ScopedLogCapture logs;
    std::string why;
    // Serializing and parsing again sends the array through JSON text, so values such as 1e300
    // reach the mapper as the parser would read them.
    auto records =
        mapSuccessBody(K::DynamicShoutout, boost::json::parse(boost::json::serialize(answer)), nullptr, &why);
    ASSERT_TRUE(records) << why;
    std::size_t intactCount = 0;
    for (bool b : intact) {
        intactCount += b ? 1 : 0;
    }
    // The lower bound says every intact element maps; the upper bound holds because the ten
    // strings can never map.
    EXPECT_GE(records->size(), intactCount);
    EXPECT_LT(records->size(), answer.size());
    // Each element left out must write exactly one log line, no more and no fewer.
    EXPECT_EQ(logs.lines().size(), answer.size() - records->size());
    // Every intact element is there, in answer order, adverts with their details.
    std::size_t next = 0;
    // next only moves forward, so this checks order as well as presence: an intact element
    // appearing before an earlier one would run next past the end.
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (!intact[i]) {
            continue;
        }
        // Entries marked intact are always objects, since the string entries were marked not
        // intact.
        const auto& o = answer[i].as_object();
        while (next < records->size() &&
               std::get<Shoutout>((*records)[next]).pid() != o.at("Pid").as_string()) {
            ++next;
        }
        ASSERT_LT(next, records->size()) << "element " << i << " is missing";
        // For intact elements ShoutoutType is "Picture" only when i is a multiple of three, and
        // exactly those must come back as adverts.
        EXPECT_EQ(std::get<Shoutout>((*records)[next]).isAd(), o.at("ShoutoutType") == "Picture");
    }
}

}  // namespace
}  // namespace ridenear::app
