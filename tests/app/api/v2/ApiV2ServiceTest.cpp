#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <string>

#include "ApiV2Fixture.h"

namespace ridenear::app {
namespace {

using test::Fields;
using test::ScriptedReply;
using testing::ApiV2Fixture;

ScriptedReply reply(int status, std::string body, std::string contentType = "application/json") {
    ScriptedReply r = ScriptedReply::json(std::move(body), status);
    r.contentType = std::move(contentType);
    return r;
}

class ApiV2ServiceTest : public ApiV2Fixture {
  protected:
    // Runs one plain list operation against `answer` and returns whether it succeeded.
    bool inbox(ScriptedReply answer, std::optional<std::vector<Message>>* out = nullptr) {
        server.enqueue(std::move(answer));
        bool called = false;
        bool ok = false;
        auto getMessageInboxWithResponseCall =
            api->getMessageInboxWithResponse([&](bool success, std::optional<std::vector<Message>> result) {
                events.push_back(std::string("callback:") + (success ? "true" : "false"));
                ok = success;
                if (out != nullptr) {
                    *out = std::move(result);
                }
                called = true;
            });
        finish(called);
        return ok;
    }
};

// --- Set-up and authorisation ---

TEST_F(ApiV2ServiceTest, RequestsGoBelowV2WithJsonAcceptAndTheTokenHeader) {
    EXPECT_EQ(api->baseUrl(), server.url("/v2/"));
    api->setAuthorizationToken("k3y-42");
    const std::string header = *api->authorizationHeader();
    EXPECT_EQ(header, "Token token=\"k3y-42\"");
    EXPECT_EQ(header.size(), std::string("k3y-42").size() + 14);

    EXPECT_TRUE(inbox(reply(200, "[]")));
    auto sent = lastRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/v2/messages/inbox");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.header("Authorization"), "Token token=\"k3y-42\"");

    api->clearAuthorizationToken();
    EXPECT_FALSE(api->authorizationHeader());
    EXPECT_TRUE(inbox(reply(200, "[]")));
    EXPECT_FALSE(lastRequest().header("Authorization"));
}

TEST_F(ApiV2ServiceTest, KeyWithLineBreakIsNeverSent) {
    api->setAuthorizationToken("good");
    api->setAuthorizationToken("evil\r\nX-Admin: yes");
    EXPECT_FALSE(api->authorizationHeader());
    EXPECT_TRUE(inbox(reply(200, "[]")));
    EXPECT_FALSE(lastRequest().header("Authorization"));
    EXPECT_FALSE(lastRequest().header("X-Admin"));
    EXPECT_FALSE(logs.contains("evil"));
}

// --- Failure classification ---

TEST_F(ApiV2ServiceTest, FailuresReachTheDelegateOnceByKind) {
    struct Case {
        const char* name;
        ScriptedReply answer;
        std::string delegateEvent;
    };
    auto closed = ScriptedReply::of(ScriptedReply::Kind::CloseBeforeAnswer);
    const Case cases[] = {
        {"401 client body", reply(401, R"({"Code":10,"Message":"x"})"), "client:10:x:401"},
        {"403 client body", reply(403, R"({"Code":30102,"Message":"Sign in"})"), "client:30102:Sign in:403"},
        {"500 server body",
         reply(500,
               R"({"Message":"Oops","ExceptionMessage":"boom","ExceptionType":"NRE","StackTrace":"at A"})"),
         "server:Oops:NRE:500"},
        {"404 empty", reply(404, ""), "error:URLErrorDomain:-1011"},
        {"404 html", reply(404, "<html>Not found</html>", "text/html"), "error:URLErrorDomain:-1011"},
        // An error body is read whatever type it is labelled with.
        {"400 client body labelled text/plain",
         reply(400, R"({"Code":20036,"Message":"Too little"})", "text/plain; charset=utf-8"),
         "client:20036:Too little:400"},
        {"404 client body labelled text/html", reply(404, R"({"Code":20004,"Message":"Gone"})", "text/html"),
         "client:20004:Gone:404"},
        {"500 server body labelled text/plain",
         reply(500, R"({"Message":"Down","ExceptionType":"Timeout"})", "text/plain"), "server:Down:Timeout:500"},
        {"400 object without keys", reply(400, R"({"error":"bad"})"), "error:URLErrorDomain:-1011"},
        {"400 broken json", reply(400, R"({"Code":)"), "error:URLErrorDomain:-1011"},
        {"503 client-shaped body", reply(503, R"({"Code":5})"), "error:URLErrorDomain:-1011"},
        {"302", reply(302, ""), "error:URLErrorDomain:-1011"},
        {"200 html", reply(200, "<html></html>", "text/html"), "error:URLErrorDomain:-1016"},
        {"200 broken json", reply(200, "[{"), "error:ridenear.ResourceMapping:1002"},
        {"200 not a record", reply(200, "\"hello\""), "error:ridenear.ResourceMapping:1001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        EXPECT_FALSE(inbox(c.answer));
        EXPECT_EQ(events, (std::vector<std::string>{"callback:false", c.delegateEvent}));
    }
    // No answer at all (a client may retry on a fresh connection, so every
    // connection is closed).
    events.clear();
    server.setDefaultReply(closed);
    EXPECT_FALSE(inbox(closed));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].rfind("error:URLErrorDomain:-", 0), 0u) << events[1];
}

TEST_F(ApiV2ServiceTest, HandleErrorReturnsTheClientCodeAndStatusZeroWithoutAnswer) {
    server.setDefaultReply(ScriptedReply::of(ScriptedReply::Kind::CloseBeforeAnswer));
    bool called = false;
    std::int32_t status = -1;
    std::optional<std::string> text;
    auto getShoutoutCall = api->getShoutout("s1", [&](bool ok, std::optional<std::string> errorText,
                                                      std::int32_t httpStatus, std::optional<Shoutout>) {
        EXPECT_FALSE(ok);
        status = httpStatus;
        text = errorText;
        called = true;
        return true;
    });
    finish(called);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->empty());
    EXPECT_TRUE(events.empty());  // handled by the caller

    HttpExchange exchange{"GET", "x", "http://127.0.0.1/v2/x", platform::HttpResponse{}};
    exchange.response->status = 401;
    ApiV2Error error;
    auto client = std::make_shared<ClientError>();
    client->setCode(10);
    client->setMessage("x");
    error.errorRecords.push_back(client);
    EXPECT_EQ(api->handleError(exchange, error), 10);
    EXPECT_EQ(ApiV2Service::getErrorText(exchange, error), "x");
    auto server5 = std::make_shared<ServerError>();
    error.errorRecords = {server5};
    EXPECT_EQ(api->handleError(exchange, error), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"client:10:x:401", "server:<none>:<none>:401"}));
}

TEST_F(ApiV2ServiceTest, WithoutDelegateAFailureIsOnlyLogged) {
    api->setDelegate({});
    EXPECT_FALSE(inbox(reply(500, R"({"Message":"Oops"})")));
    EXPECT_EQ(events, (std::vector<std::string>{"callback:false"}));
    EXPECT_TRUE(logs.contains(
        "*** A request error occured in ApiV2Server. Set up delegate to receive error messages."));

    // A delegate that has gone away counts as none.
    {
        auto shortLived = std::make_shared<testing::RecordingV2Delegate>(events);
        api->setDelegate(shortLived);
    }
    events.clear();
    EXPECT_FALSE(inbox(reply(404, "")));
    EXPECT_EQ(events, (std::vector<std::string>{"callback:false"}));
}

// --- Shoutouts ---

TEST_F(ApiV2ServiceTest, SearchSendsFixedPointQueryAndMapsShoutoutsAndAdverts) {
    server.enqueue(reply(200, R"([
        {"Pid":"a","ShoutoutType":"PICTURE","Details":{"PictureUrl":"p","NavigationUrl":"n"},
         "User":{"Pid":"u1","NumComments":0,"Vehicle":{"Make":"Volvo"}}},
        {"Pid":"b","ShoutoutType":"text","Description":"To Bergen","Distance":2.5,"NumComments":4,
         "CreatedAt":"2014-05-17T08:30:00Z"}])"));
    bool called = false;
    std::optional<std::vector<Shoutout>> found;
    auto searchNearbyShoutoutsByLatCall = api->searchNearbyShoutoutsByLat(
        59.5f, 10.25f, 50.0f, [&](bool ok, std::optional<std::vector<Shoutout>> r) {
            EXPECT_TRUE(ok);
            found = std::move(r);
            called = true;
        });
    finish(called);
    EXPECT_EQ(lastRequest().target,
              "/v2/shoutouts/search/geocircle?lat=59.500000&lon=10.250000&radius=50.000000");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_TRUE((*found)[0].isAd());
    EXPECT_EQ((*found)[0].ad()->navigationUrl(), "n");
    EXPECT_EQ((*found)[0].user()->vehicle()->make(), "Volvo");
    EXPECT_FALSE((*found)[1].isAd());
    EXPECT_EQ((*found)[1].numComments(), 4);
    EXPECT_TRUE((*found)[1].createdAt());
    EXPECT_TRUE(events.empty());
}

TEST_F(ApiV2ServiceTest, CreateShoutoutSendsItsFourFieldsAndAnEmptyAnswerIsNoResult) {
    server.enqueue(reply(201, ""));
    bool called = false;
    auto createShoutoutWithLocationNameCall = api->createShoutoutWithLocationName(
        "Oslo S", 59.5f, 10.25f, "To Bergen & back", [&](bool ok, auto r) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(r);
            called = true;
        });
    finish(called);
    auto sent = lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v2/shoutouts");
    EXPECT_EQ(sent.header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0), 0u);
    EXPECT_EQ(sent.formFields(), (Fields{{"Description", "To Bergen & back"},
                                         {"LocationName", "Oslo S"},
                                         {"LocationLat", "59.5"},
                                         {"LocationLon", "10.25"}}));
    EXPECT_TRUE(logs.contains("**** Response array was empty for createShoutout"));
    EXPECT_TRUE(events.empty());

    server.enqueue(reply(201, R"({"Pid":"new","Description":"To Bergen & back","ShoutoutType":"text"})"));
    called = false;
    auto createShoutoutWithLocationNameCall2 = api->createShoutoutWithLocationName(
        "Oslo S", 59.5f, 10.25f, "To Bergen & back", [&](bool ok, std::optional<Shoutout> r) {
            EXPECT_TRUE(ok);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->pid(), "new");
            // A new record: what was sent but not answered is not there.
            EXPECT_FALSE(r->locationName());
            called = true;
        });
    finish(called);
}

TEST_F(ApiV2ServiceTest, GetShoutoutStatusFormLetsTheCallerClaimTheFailure) {
    for (bool handled : {true, false}) {
        SCOPED_TRACE(handled);
        events.clear();
        server.enqueue(reply(410, R"({"Code":20010,"Message":"The shoutout is gone"})"));
        bool called = false;
        auto getShoutoutCall2 = api->getShoutout(
            "s/1", [&](bool ok, std::optional<std::string> text, std::int32_t status, auto r) {
                events.push_back("callback");
                EXPECT_FALSE(ok);
                EXPECT_EQ(text, "The shoutout is gone");
                EXPECT_EQ(status, 410);
                EXPECT_FALSE(r);
                called = true;
                return handled;
            });
        finish(called);
        EXPECT_EQ(lastRequest().target, "/v2/shoutouts/s%2F1");
        if (handled) {
            EXPECT_EQ(events, (std::vector<std::string>{"callback"}));
        } else {
            EXPECT_EQ(events,
                      (std::vector<std::string>{"callback", "client:20010:The shoutout is gone:410"}));
        }
    }

    // An empty answer: callback (false, nothing, status), its answer ignored, no delegate.
    events.clear();
    server.enqueue(reply(200, "[]"));
    bool called = false;
    auto getShoutoutCall3 =
        api->getShoutout("s1", [&](bool ok, std::optional<std::string> text, std::int32_t status, auto r) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(text);
            EXPECT_EQ(status, 200);
            EXPECT_FALSE(r);
            called = true;
            return false;
        });
    finish(called);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(logs.contains("**** Response array was empty for getShoutout"));
}

TEST_F(ApiV2ServiceTest, ADroppedHandleEndsTheExchangeAndNobodyHearsOfItWhileADetachedOneRunsToItsEnd) {
    // Dropped while the service has not answered: the connection is closed.
    server.enqueue(ScriptedReply::of(ScriptedReply::Kind::Hang));
    bool called = false;
    {
        auto search =
            api->searchNearbyShoutoutsByLat(59.5f, 10.25f, 50.0f, [&](bool, auto) { called = true; });
        ASSERT_TRUE(server.waitForRequests(1));
    }
    ASSERT_TRUE(server.waitForConnectionsClosed(1));

    // Dropped when the answer, a failure, already waits on the loop: neither
    // the callback nor the error delegate runs.
    server.enqueue(reply(500, R"({"Message":"Locked"})"));
    auto deletion = api->deleteShoutout("s1", [&](bool) { called = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loop().pendingTasks() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(loop().pendingTasks(), 1u);
    deletion = {};
    loop().runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(events.empty());

    // Detached: the failure goes its usual way.
    server.enqueue(reply(500, R"({"Message":"Locked"})"));
    auto detached = api->deleteShoutout("s1", [&](bool ok) {
        events.push_back(ok ? "callback:true" : "callback:false");
        called = true;
    });
    detached.detach();
    finish(called);
    EXPECT_EQ(events, (std::vector<std::string>{"callback:false", "server:Locked:<none>:500"}));
}

TEST_F(ApiV2ServiceTest, DeletesEscapeTheIdAsOneSegmentAndExpect204) {
    struct Case {
        std::function<void(ApiV2Service&, ApiV2Service::DeleteCallback)> call;
        const char* target;
    };
    const Case cases[] = {
        {[](ApiV2Service& a, auto cb) { a.deleteShoutout("a/b?c%d", std::move(cb)).detach(); },
         "/v2/shoutouts/a%2Fb%3Fc%25d"},
        {[](ApiV2Service& a, auto cb) { a.deleteComment("c 1", std::move(cb)).detach(); },
         "/v2/comments/c%201"},
        {[](ApiV2Service& a, auto cb) { a.deleteMessage("m-1", std::move(cb)).detach(); },
         "/v2/messages/m-1"},
        {[](ApiV2Service& a, auto cb) { a.unregisterPush("0a1b2c", std::move(cb)).detach(); },
         "/v2/push/apple/0a1b2c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ScriptedReply noContent = reply(204, "");
        server.enqueue(noContent);
        bool called = false;
        c.call(*api, [&](bool ok) {
            EXPECT_TRUE(ok);
            called = true;
        });
        finish(called);
        EXPECT_EQ(lastRequest().method, "DELETE");
        EXPECT_EQ(lastRequest().target, c.target);
    }
    EXPECT_TRUE(events.empty());

    server.enqueue(reply(500, R"({"Message":"Locked"})"));
    bool called = false;
    auto deleteCommentCall = api->deleteComment("c1", [&](bool ok) {
        events.push_back(ok ? "callback:true" : "callback:false");
        called = true;
    });
    finish(called);
    EXPECT_EQ(events, (std::vector<std::string>{"callback:false", "server:Locked:<none>:500"}));
}

// --- Comments ---

TEST_F(ApiV2ServiceTest, CommentPostIsTwoFieldsAndAnEmptyAnswerReturnsTheSentComment) {
    server.enqueue(reply(201, ""));
    bool called = false;
    std::optional<Comment> result;
    auto createCommentForThreadCall =
        api->createCommentForThread("7", "See you at 5", [&](bool ok, std::optional<Comment> r) {
            EXPECT_TRUE(ok);
            result = std::move(r);
            called = true;
        });
    finish(called);
    EXPECT_EQ(lastRequest().formFields(), (Fields{{"Message", "See you at 5"}, {"ThreadPid", "7"}}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->threadPid(), "7");
    EXPECT_EQ(result->message(), "See you at 5");
    EXPECT_FALSE(result->pid());
    EXPECT_FALSE(result->user());
    EXPECT_FALSE(result->createdAt());

    // An answer is written over the sent comment.
    server.enqueue(reply(201, R"({"Pid":"c9","User":{"Pid":"u1","NumComments":0}})"));
    called = false;
    auto createCommentForThreadCall2 =
        api->createCommentForThread("7", "Again", [&](bool ok, std::optional<Comment> r) {
            EXPECT_TRUE(ok);
            result = std::move(r);
            called = true;
        });
    finish(called);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pid(), "c9");
    EXPECT_EQ(result->message(), "Again");
    EXPECT_EQ(result->user()->pid(), "u1");
}

TEST_F(ApiV2ServiceTest, CommentsForThreadAreReadAsComments) {
    server.enqueue(
        reply(200, R"([{"Pid":"c1","ThreadPid":"42","Message":"Hi"},{"Pid":"c2","Message":"Yo"}])"));
    bool called = false;
    std::optional<std::vector<Comment>> comments;
    auto getCommentsForThreadCall =
        api->getCommentsForThread("42",
                                  [&](bool ok, std::optional<std::string> text, std::int32_t status,
                                      std::optional<std::vector<Comment>> r) -> bool {
                                      EXPECT_TRUE(ok);
                                      EXPECT_FALSE(text);
                                      EXPECT_EQ(status, 200);
                                      comments = std::move(r);
                                      called = true;
                                      return false;
                                  });
    finish(called);
    EXPECT_EQ(lastRequest().target, "/v2/comments/forthread/42");
    ASSERT_TRUE(comments);
    ASSERT_EQ(comments->size(), 2u);
    EXPECT_EQ((*comments)[1].message(), "Yo");
}

// --- Messages ---

TEST_F(ApiV2ServiceTest, ConversationReadsDealDetailsTheInboxDoesNot) {
    const std::string answer = R"([
        {"Id":"m1","MessageType":"Deal","Text":"DEAL 50","Details":{"Id":"d1","State":"Offered","Amount":50,
         "Currency":{"Code":"NOK"}}},
        {"Id":"m2","MessageType":"deal","Details":{"Id":"d2"}},
        {"Id":"m3","MessageType":"Pay","Details":{"Amount":"19.99","Reference":"R1"}}])";
    server.enqueue(reply(200, answer));
    bool called = false;
    std::optional<std::vector<Message>> conversation;
    auto getConversationWithUserCall =
        api->getConversationWithUser("u2", [&](bool ok, std::optional<std::vector<Message>> r) {
            EXPECT_TRUE(ok);
            conversation = std::move(r);
            called = true;
        });
    finish(called);
    EXPECT_EQ(lastRequest().target, "/v2/messages/conversations/u2");
    ASSERT_TRUE(conversation);
    ASSERT_EQ(conversation->size(), 3u);
    const Message& deal = (*conversation)[0];
    EXPECT_EQ(deal.pid(), "m1");
    ASSERT_TRUE(deal.deal());
    EXPECT_EQ(deal.deal()->pid(), "d1");
    EXPECT_TRUE(deal.deal()->isOffered());
    EXPECT_EQ(*deal.deal()->amount(), base::Decimal(50));
    EXPECT_EQ(deal.deal()->currency()->code(), "NOK");
    EXPECT_FALSE((*conversation)[1].deal());
    EXPECT_FALSE((*conversation)[1].isDeal());
    ASSERT_TRUE((*conversation)[2].pay());
    EXPECT_EQ((*conversation)[2].pay()->amount()->toString(), "19.99");

    std::optional<std::vector<Message>> inboxMessages;
    EXPECT_TRUE(inbox(reply(200, answer), &inboxMessages));
    ASSERT_TRUE(inboxMessages);
    ASSERT_EQ(inboxMessages->size(), 3u);
    EXPECT_EQ((*inboxMessages)[0].pid(), "m1");
    EXPECT_TRUE((*inboxMessages)[0].isDeal());
    EXPECT_FALSE((*inboxMessages)[0].deal());
    EXPECT_FALSE((*inboxMessages)[2].pay());
}

TEST_F(ApiV2ServiceTest, SendMessageSendsRecipientAndTextAndAnEmptyAnswerIsNoResult) {
    server.enqueue(reply(201, ""));
    bool called = false;
    auto sendMessageCall = api->sendMessage("DEAL 50", "u2", [&](bool ok, std::optional<Message> r) {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(r);
        called = true;
    });
    finish(called);
    EXPECT_EQ(lastRequest().formFields(), (Fields{{"ToUserId", "u2"}, {"Text", "DEAL 50"}}));
    EXPECT_TRUE(logs.contains("**** Response array was empty for sendMessage"));
    EXPECT_TRUE(events.empty());

    server.enqueue(reply(201, R"({"Id":"m9","MessageType":"Deal","Details":{"Id":"d9","Amount":"50.00"}})"));
    called = false;
    auto sendMessageCall2 = api->sendMessage("DEAL 50", "u2", [&](bool ok, std::optional<Message> r) {
        EXPECT_TRUE(ok);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->deal()->amount()->toString(), "50.00");
        EXPECT_FALSE(r->toUserId());  // a new record, not the sent one
        called = true;
    });
    finish(called);
}

// --- Payments ---

TEST_F(ApiV2ServiceTest, PayDriverRefusedTellsTheDelegateFirstThenTheCallerTheCode) {
    // The code reaches the caller whatever type the error body is labelled with.
    for (const char* type : {"application/json", "text/plain; charset=utf-8", "text/html"}) {
        SCOPED_TRACE(type);
        events.clear();
        server.enqueue(reply(404, R"({"Code":20036,"Message":"The amount is too high"})", type));
        bool called = false;
        auto payDriverCall = api->payDriver(
            "u2", *base::Decimal::fromString("120.50"), "NOK", 1234,
            [&](bool ok, std::int32_t code, std::optional<Payment> r) {
                events.push_back("callback:" + std::to_string(ok) + ":" + std::to_string(code));
                EXPECT_FALSE(r);
                called = true;
            });
        finish(called);
        EXPECT_EQ(lastRequest().path, "/v2/payments");
        EXPECT_EQ(lastRequest().formFields(), (Fields{{"RecipientPid", "u2"},
                                                      {"Amount", "120.50"},
                                                      {"CurrencyCode", "NOK"},
                                                      {"PinCode", "1234"}}));
        EXPECT_EQ(events,
                  (std::vector<std::string>{"client:20036:The amount is too high:404", "callback:0:20036"}));
    }

    // Other failures give code 0, still after the delegate.
    events.clear();
    server.enqueue(reply(500, R"({"Message":"Down"})"));
    bool called = false;
    auto payDriverCall2 = api->payDriver(
        "u2", base::Decimal(5), "NOK", 1, [&](bool ok, std::int32_t code, std::optional<Payment>) {
            events.push_back("callback:" + std::to_string(ok) + ":" + std::to_string(code));
            called = true;
        });
    finish(called);
    EXPECT_EQ(events, (std::vector<std::string>{"server:Down:<none>:500", "callback:0:0"}));
}

TEST_F(ApiV2ServiceTest, PayDriverReceiptIsTheSentPaymentWithTheAnswerWrittenOver) {
    server.enqueue(reply(201, R"({"Amount":120.5,"Reference":"R-77","CreatedAt":"2014-05-17T08:30:00Z",
        "Recipient":{"Pid":"u2","FirstName":"Ola","NumComments":0},"Currency":{"Code":"NOK","Name":"Krone"}})"));
    bool called = false;
    auto payDriverCall3 = api->payDriver("u2", *base::Decimal::fromString("120.50"), "NOK", 1234,
                                         [&](bool ok, std::int32_t code, std::optional<Payment> r) {
                                             EXPECT_TRUE(ok);
                                             EXPECT_EQ(code, 0);
                                             ASSERT_TRUE(r);
                                             EXPECT_EQ(r->amount()->toString(), "120.5");
                                             EXPECT_EQ(r->reference(), "R-77");
                                             EXPECT_EQ(r->recipient()->firstName(), "Ola");
                                             EXPECT_EQ(r->currency()->name(), "Krone");
                                             EXPECT_EQ(r->recipientPid(), "u2");  // kept from what was sent
                                             EXPECT_EQ(r->pinCode(), 1234);
                                             called = true;
                                         });
    finish(called);
}

TEST_F(ApiV2ServiceTest, APaymentThatWentThroughIsNeverReportedFailedForItsRecipient) {
    struct Case {
        const char* name;
        const char* recipient;  // the JSON of the answer's "Recipient"
        bool hasRecipient;
    };
    const Case cases[] = {
        {"nulls in the recipient", R"({"Pid":"u2","IsDriver":null,"NumComments":null})", true},
        {"a recipient that does not map", R"({"Pid":7,"IsDriver":"yes"})", false},
        {"a recipient that is not an object", R"("u2")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        server.enqueue(reply(201, std::string(R"({"Amount":"120.50","Reference":"R-78","Recipient":)") +
                                      c.recipient + R"(,"Currency":{"Code":"NOK"}})"));
        bool called = false;
        auto payDriverCall4 = api->payDriver("u2", *base::Decimal::fromString("120.50"), "NOK", 1234,
                                             [&](bool ok, std::int32_t code, std::optional<Payment> r) {
                                                 called = true;
                                                 EXPECT_TRUE(ok);
                                                 EXPECT_EQ(code, 0);
                                                 ASSERT_TRUE(r);
                                                 EXPECT_EQ(r->reference(), "R-78");
                                                 EXPECT_EQ(r->currency()->code(), "NOK");
                                                 EXPECT_EQ(r->recipient().has_value(), c.hasRecipient);
                                                 if (r->recipient()) {
                                                     EXPECT_EQ(r->recipient()->pid(), "u2");
                                                     EXPECT_FALSE(r->recipient()->isDriver());
                                                     EXPECT_EQ(r->recipient()->numComments(), 0);
                                                 }
                                             });
        finish(called);
        EXPECT_TRUE(events.empty()) << events.front();
    }
}

TEST_F(ApiV2ServiceTest, CheckPinSendsOneFieldAndSaveCardSendsTokenAndPin) {
    server.enqueue(reply(200, R"({"PinCorrect":false,"NumRetriesLeft":2})"));
    bool called = false;
    auto checkPinCall = api->checkPin(123, [&](bool ok, std::optional<PinCheck> r) {
        EXPECT_TRUE(ok);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->pinCorrect());
        EXPECT_EQ(r->numRetriesLeft(), 2);
        called = true;
    });
    finish(called);
    EXPECT_EQ(lastRequest().method, "POST");
    EXPECT_EQ(lastRequest().path, "/v2/paymentcard/checkpin");
    EXPECT_EQ(lastRequest().body, "PinCode=123");

    server.enqueue(reply(200, R"({"LastFour":"4242","Brand":"Visa"})"));
    called = false;
    auto savePaymentCardCall =
        api->savePaymentCard("tok_abc", 42, [&](bool ok, std::optional<PaymentCard> r) {
            EXPECT_TRUE(ok);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->lastFour(), "4242");
            called = true;
        });
    finish(called);
    EXPECT_EQ(lastRequest().method, "PUT");
    EXPECT_EQ(lastRequest().path, "/v2/paymentcard");
    EXPECT_EQ(lastRequest().formFields(), (Fields{{"Token", "tok_abc"}, {"PinCode", "42"}}));

    // The stored card answered empty: no record, no delegate call.
    server.enqueue(reply(200, ""));
    called = false;
    auto savePaymentCardCall2 =
        api->savePaymentCard("tok_abc", 42, [&](bool ok, std::optional<PaymentCard> r) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(r);
            called = true;
        });
    finish(called);
    EXPECT_TRUE(logs.contains("**** Response array was empty for savePaymentCard"));

    server.enqueue(reply(200, R"({"LastFour":"0005","Brand":"Amex"})"));
    called = false;
    auto getPaymentCardWithResponseCall =
        api->getPaymentCardWithResponse([&](bool ok, std::optional<PaymentCard> r) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(r->brand(), "Amex");
            called = true;
        });
    finish(called);
    EXPECT_EQ(lastRequest().target, "/v2/paymentcard");
    EXPECT_TRUE(events.empty());
}

// --- Statistics, currencies, push ---

TEST_F(ApiV2ServiceTest, StatisticsAndCurrencies) {
    server.enqueue(reply(200, R"({"NumUsers":120,"NumNewUsers":4,"NumInactiveDrivers":9})"));
    bool called = false;
    auto getUserStatisticsByLatCall =
        api->getUserStatisticsByLat(59.91f, -10.5f, [&](bool ok, std::optional<Statistics> r) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(r->numInactiveDrivers(), 9);
            called = true;
        });
    finish(called);
    EXPECT_EQ(lastRequest().target, "/v2/statistics/users?lat=59.910000&lon=-10.500000");

    server.enqueue(reply(200, R"([{"Code":"NOK","Name":"Krone"},{"Code":"EUR"}])"));
    called = false;
    auto getCurrenciesWithResponseCall =
        api->getCurrenciesWithResponse([&](bool ok, std::optional<std::vector<Currency>> r) {
            EXPECT_TRUE(ok);
            ASSERT_EQ(r->size(), 2u);
            EXPECT_EQ((*r)[1].code(), "EUR");
            called = true;
        });
    finish(called);
    EXPECT_EQ(lastRequest().target, "/v2/currencies");
}

TEST_F(ApiV2ServiceTest, RegisterPushHandsBackTheTokenOfTheAnswer) {
    struct Case {
        ScriptedReply answer;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {reply(200, R"({"DeviceToken":"echoed"})"), "echoed"},
        {reply(201, ""), "0a1b2c3d"},
        {reply(200, R"({"Other":1})"), "0a1b2c3d"},
    };
    for (const auto& c : cases) {
        server.enqueue(c.answer);
        bool called = false;
        auto registerPushCall = api->registerPush("0a1b2c3d", [&](bool ok, std::optional<std::string> token) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(token, c.token);
            called = true;
        });
        finish(called);
        EXPECT_EQ(lastRequest().path, "/v2/push/apple");
        EXPECT_EQ(lastRequest().formFields(), (Fields{{"DeviceToken", "0a1b2c3d"}}));
    }
}

// --- Diagnostics ---

TEST_F(ApiV2ServiceTest, DiagnosticOperationsReportFailuresOnly) {
    struct Case {
        base::Cancellable (ApiV2Service::*call)();
        const char* method;
        const char* target;
    };
    const Case cases[] = {
        {&ApiV2Service::testPing, "GET", "/v2/test/ping"},
        {&ApiV2Service::testGet, "GET", "/v2/test/get/9876tf"},
        {&ApiV2Service::testPost, "POST", "/v2/test/create"},
        {&ApiV2Service::testDelete, "DELETE", "/v2/test/delete"},
        {&ApiV2Service::testGone, "GET", "/v2/test/get/gone"},
        {&ApiV2Service::testClientError, "GET", "/v2/test/error/client"},
        {&ApiV2Service::testServerError, "GET", "/v2/test/error/server"},
        {&ApiV2Service::testNeedsAuthentication, "GET", "/v2/test/error/auth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        events.clear();
        server.enqueue(reply(c.method == std::string("DELETE") ? 204 : 200, ""));
        const std::size_t before = server.requestCount();
        auto quiet = (api.get()->*c.call)();
        ASSERT_TRUE(server.waitForRequests(before + 1));
        EXPECT_EQ(lastRequest().method, c.method);
        EXPECT_EQ(lastRequest().target, c.target);
        EXPECT_EQ(lastRequest().body, "");
        server.enqueue(reply(401, R"({"Code":1,"Message":"No"})"));
        auto failing = (api.get()->*c.call)();
        ASSERT_TRUE(loop().runUntil([&] { return !events.empty(); }, std::chrono::seconds(20)));
        loop().runUntilIdle();
        EXPECT_EQ(events, (std::vector<std::string>{"client:1:No:401"}));
    }
}

}  // namespace
}  // namespace ridenear::app
