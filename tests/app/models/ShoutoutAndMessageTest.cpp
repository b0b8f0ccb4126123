/*
 * Tests how the app's model records are read from JSON: shoutouts, messages with their deal or pay
 * details, deals, payment records, statistics, cards, comments and the persons nested in them.
 * Each test parses a JSON literal with boost::json and hands it to a record's fromJson or to one
 * of its mappings, then checks the accessors. A dynamic mapping also reads "Details" into a typed
 * part chosen by the record's type key, while a plain mapping reads the type but no details.
 * Nulls, missing keys and values of the wrong JSON kind are each tested for whether they read as
 * zero or fail the record.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

#include "app/models/Comment.h"
#include "app/models/Deal.h"
#include "app/models/Message.h"
#include "app/models/Payment.h"
#include "app/models/PaymentCard.h"
#include "app/models/Shoutout.h"
#include "app/models/Statistics.h"
#include "base/JsonMapping.h"

namespace ridenear::app {
namespace {

// R is only the expected record type: the mapping's result must convert to std::optional<R>.
// boost::json::parse throws on malformed text, so every literal passed here must be valid JSON;
// `why`, when given, receives the reason a read failed.
template <class R, class Mapping>
std::optional<R> readWith(const Mapping& mapping, const char* json, std::string* why = nullptr) {
    return mapping.read(boost::json::parse(json), why);
}

TEST(ShoutoutTest, DynamicMappingReadsAdvertDetailsOnlyForPictureTypeInAnyCase) {
    const auto& dyn = Shoutout::dynamicMapping();
    // "PICTURE" in capitals still yields an advert, and the nested "User" is read as the
    // shoutout's person.
    auto advert = readWith<Shoutout>(dyn, R"({"Pid":"a","ShoutoutType":"PICTURE","Distance":1.5,
        "Details":{"PictureUrl":"p","NavigationUrl":"n"},"User":{"Pid":"u","NumComments":2}})");
    ASSERT_TRUE(advert);
    EXPECT_TRUE(advert->isAd());
    EXPECT_EQ(advert->ad()->pictureUrl(), "p");
    EXPECT_EQ(advert->ad()->navigationUrl(), "n");
    // 1.5 is exact in a float, so the float comparison cannot drift.
    EXPECT_FLOAT_EQ(advert->getDistance(), 1.5f);
    ASSERT_NE(advert->getPerson(), nullptr);
    EXPECT_EQ(advert->getPerson()->pid(), "u");

    // A text shoutout ignores "Details", whatever it holds.
    auto text = readWith<Shoutout>(dyn, R"({"Pid":"b","ShoutoutType":"text","Description":"To Bergen",
        "Details":{"PictureUrl":"p"},"NumComments":3})");
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->isAd());
    EXPECT_EQ(text->getText(), "To Bergen");
    EXPECT_EQ(text->numComments(), 3);
    // No "User" key leaves the person null rather than failing the record.
    EXPECT_EQ(text->getPerson(), nullptr);

    // A picture type without details is no advert: the type is not consulted.
    auto bare = readWith<Shoutout>(dyn, R"({"Pid":"c","ShoutoutType":"picture"})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->isAd());

    // No type, or a type of the wrong JSON kind, reads a plain shoutout.
    auto untyped = readWith<Shoutout>(dyn, R"({"Pid":"d","Details":{"PictureUrl":"p"}})");
    ASSERT_TRUE(untyped);
    EXPECT_FALSE(untyped->isAd());
}

TEST(ShoutoutTest, NullNumbersReadAsZeroAndWrongTypesFailTheRecord) {
    // Every numeric key and the nested user are null, and the record still reads.
    auto s = Shoutout::fromJson(boost::json::parse(
        R"({"Pid":"a","LocationLat":null,"LocationLon":null,"Distance":null,"NumComments":null,"User":null})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->locationLat(), 0.0);
    EXPECT_EQ(s->numComments(), 0);
    EXPECT_FALSE(s->user());

    std::string why;
    // A number sent as the string "3" fails the whole shoutout, and the reason names the key that
    // broke.
    EXPECT_FALSE(Shoutout::fromJson(boost::json::parse(R"({"Pid":"a","NumComments":"3"})"), &why));
    EXPECT_NE(why.find("NumComments"), std::string::npos);
    // A nested user of the wrong shape takes the shoutout with it (a null
    // in it does not: see NestedPersonTest).
    EXPECT_FALSE(Shoutout::fromJson(boost::json::parse(R"({"Pid":"a","User":{"NumComments":"3"}})"), &why));
    EXPECT_NE(why.find("User"), std::string::npos);
}

TEST(MessageTest, DynamicMappingChoosesByExactType) {
    // Amount 50 is a JSON number and "CreatedAt" is an ISO 8601 UTC time; both are read into the
    // deal details.
    const char* deal = R"({"Id":"m1","MessageType":"Deal","Details":{"Id":"d1","State":"Offered","Amount":50,
        "Currency":{"Code":"NOK"},"CreatedAt":"2014-05-17T08:30:00Z"}})";
    auto m = readWith<Message>(Message::dynamicMapping(), deal);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pid(), "m1");
    EXPECT_TRUE(m->isDeal());
    ASSERT_TRUE(m->deal());
    EXPECT_EQ(m->deal()->pid(), "d1");
    EXPECT_TRUE(m->deal()->isOffered());
    EXPECT_EQ(m->deal()->amount()->toString(), "50");
    EXPECT_EQ(m->deal()->currency()->code(), "NOK");
    EXPECT_TRUE(m->deal()->createdAt());
    EXPECT_FALSE(m->pay());

    // The plain message mapping (the inbox) reads no details.
    auto plain = readWith<Message>(Message::jsonMapping(), deal);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->isDeal());
    EXPECT_FALSE(plain->deal());

    // The type must match exactly: "deal" in lower case reads neither as a deal nor its details.
    auto lower = readWith<Message>(Message::dynamicMapping(),
                                   R"({"Id":"m2","MessageType":"deal","Details":{"Id":"d1"}})");
    ASSERT_TRUE(lower);
    EXPECT_FALSE(lower->isDeal());
    EXPECT_FALSE(lower->deal());

    auto pay =
        readWith<Message>(Message::dynamicMapping(),
                          R"({"Id":"m3","MessageType":"Pay","Details":{"Amount":"120.50","Reference":"R-1",
                                 "Recipient":{"Pid":"u2","NumComments":0},"Currency":{"Code":"EUR"}}})");
    ASSERT_TRUE(pay);
    EXPECT_TRUE(pay->isPay());
    ASSERT_TRUE(pay->pay());
    EXPECT_EQ(pay->pay()->amount()->toString(), "120.50");
    EXPECT_EQ(pay->pay()->reference(), "R-1");
    EXPECT_EQ(pay->pay()->recipient()->pid(), "u2");
    EXPECT_EQ(pay->pay()->currency()->code(), "EUR");
    EXPECT_FALSE(pay->deal());
}

TEST(MessageTest, OtherUserIsSeenFromTheGivenPid) {
    Message m;
    Person from;
    from.setPid("me");
    Person to;
    to.setPid("you");
    m.setFromUser(from);
    m.setToUser(to);
    m.setFromUserId("me");
    m.setToUserId("you");
    // "me" is the sender's id, so the receiver is the other user; "you" gives the sender. With no
    // pid, or with the sender's id cleared, the sender is returned.
    EXPECT_EQ(m.getOtherUser("me")->pid(), "you");
    EXPECT_EQ(m.getOtherUser("you")->pid(), "me");
    EXPECT_EQ(m.getOtherUser(std::nullopt)->pid(), "me");
    m.setFromUserId(std::nullopt);
    EXPECT_EQ(m.getOtherUser(std::nullopt)->pid(), "me");
}

// Message types compare case-sensitively ("PAY" is not a pay), while deal states ignore case;
// "Canceled", an empty state and no state match no predicate.
TEST(MessageTest, TypePredicatesAreCaseSensitiveDealStatesAreNot) {
    Message m;
    EXPECT_FALSE(m.isDeal());
    EXPECT_FALSE(m.isPay());
    m.setMessageType("Pay");
    EXPECT_TRUE(m.isPay());
    m.setMessageType("PAY");
    EXPECT_FALSE(m.isPay());

    struct Case {
        std::optional<std::string> state;
        // 0 to 4 follow the order of the predicates in `got` below.
        int which;  // index of the predicate that holds; -1 none
    };
    const Case cases[] = {{"Offered", 0},   {"timedout", 1},  {"DECLINED", 2}, {"accepted", 3},
                          {"Cancelled", 4}, {"Canceled", -1}, {"", -1},        {std::nullopt, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.value_or("<absent>"));
        Deal d;
        d.setState(c.state);
        const bool got[] = {d.isOffered(), d.isTimedOut(), d.isDeclined(), d.isAccepted(), d.isCancelled()};
        for (int i = 0; i < 5; ++i) {
            // The streamed index shows which predicate disagreed when this fails.
            EXPECT_EQ(got[i], i == c.which) << i;
        }
    }
}

TEST(PaymentRecordsTest, SmallRecordsReadTheirKeysWithZeroForNullOrMissing) {
    // A missing "NumRetriesLeft" reads as 0.
    auto check = PinCheck::fromJson(boost::json::parse(R"({"PinCorrect":false})"));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->numRetriesLeft(), 0);
    // A null "PinCorrect" reads as false.
    check = PinCheck::fromJson(boost::json::parse(R"({"PinCorrect":null,"NumRetriesLeft":2})"));
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->pinCorrect());
    EXPECT_EQ(check->numRetriesLeft(), 2);

    auto stats = Statistics::fromJson(boost::json::parse(R"({"NumUsers":10,"NumNewUsers":null})"));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->numUsers(), 10);
    EXPECT_EQ(stats->numNewUsers(), 0);
    // A key absent from the JSON reads as 0, just as a null does.
    EXPECT_EQ(stats->numInactiveDrivers(), 0);

    auto card = PaymentCard::fromJson(boost::json::parse(R"({"LastFour":"4242","Brand":"Visa"})"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->lastFour(), "4242");

    // An amount is written back as the very text it was read as.
    auto payment = Payment::fromJson(boost::json::parse(R"({"Amount":19.99})"));
    ASSERT_TRUE(payment);
    // The number 19.99 is written back as the string "19.99", not as a re-formatted double.
    EXPECT_EQ(payment->toJson().at("Amount"), "19.99");
    // Text that is not a number fails the payment.
    EXPECT_FALSE(Payment::fromJson(boost::json::parse(R"({"Amount":"lots"})")));
}

TEST(CommentTest, ReadsItsKeysAndTheAuthor) {
    auto c = Comment::fromJson(boost::json::parse(
        R"({"Pid":"c1","ThreadPid":"7","Message":"Hi","CreatedAt":"2014-05-17T08:30:00Z",
            "User":{"Pid":"u1","NumComments":0,"Vehicle":{"Make":"Volvo"}}})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->threadPid(), "7");
    EXPECT_EQ(c->message(), "Hi");
    EXPECT_TRUE(c->createdAt());
    // The author's own nested vehicle is read along with him.
    EXPECT_EQ(c->user()->vehicle()->make(), "Volvo");
}

// A person nested in a version 2 record reads a null "IsDriver" or
// "NumComments" as false or 0, so that the shoutout, comment, message or
// receipt that holds him is not lost; a person read on his own still fails.
TEST(NestedPersonTest, NullsInANestedPersonKeepTheRecordThatHoldsHim) {
    // The same person text is spliced into every record below; read on its own, its nulls fail it.
    const std::string person = R"({"Pid":"u1","Username":"ola","IsDriver":null,"NumComments":null})";
    EXPECT_FALSE(Person::fromJson(boost::json::parse(person)));

    // ASSERT_TRUE here returns only from this lambda, so the caller's ASSERT on the record guards
    // against a null dereference.
    auto check = [](const std::optional<Person>& p) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p->pid(), "u1");
        EXPECT_EQ(p->username(), "ola");
        EXPECT_FALSE(p->isDriver());
        EXPECT_EQ(p->numComments(), 0);
    };
    std::string why;
    auto shoutout = Shoutout::dynamicMapping().read(boost::json::parse(R"({"Pid":"s1","User":)" + person + "}"), &why);
    ASSERT_TRUE(shoutout) << why;
    check(shoutout->user());

    auto comment = Comment::fromJson(boost::json::parse(R"({"Pid":"c1","User":)" + person + "}"), &why);
    ASSERT_TRUE(comment) << why;
    check(comment->user());

    // Text has no details, while Deal and Pay do; all three must keep the nested persons.
    for (const char* type : {"Text", "Deal", "Pay"}) {
        SCOPED_TRACE(type);
        auto message = Message::dynamicMapping().read(
            boost::json::parse(std::string(R"({"Id":"m1","MessageType":")") + type + R"(","FromUser":)" + person +
                               R"(,"ToUser":)" + person + "}"),
            &why);
        ASSERT_TRUE(message) << why;
        check(message->fromUser());
        check(message->toUser());
    }

    // Amount is a plain number here, with the recipient as the nested person.
    auto payment = Payment::fromJson(boost::json::parse(R"({"Amount":5,"Recipient":)" + person + "}"), &why);
    ASSERT_TRUE(payment) << why;
    check(payment->recipient());
}

}  // namespace
}  // namespace ridenear::app
