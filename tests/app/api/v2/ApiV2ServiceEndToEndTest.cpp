// The version 2 client against the reference service: every operation over
// HTTP on loopback to the real program with a real SQLite file, so that
// what the client sends is what the service reads, and what the service
// answers is what the client maps.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <thread>

#include "ApiV2Fixture.h"
#include "service/ServiceHarness.h"
#include "support/TempDir.h"

namespace ridenear::app {
namespace {

using testing::ApiV2Fixture;

class ApiV2ServiceEndToEndTest : public ApiV2Fixture {
  protected:
    ApiV2ServiceEndToEndTest() {
        api = std::make_unique<ApiV2Service>("http://127.0.0.1:" + std::to_string(service.process().port()));
        api->setDelegate(delegate);
        loop().setWallTime(std::chrono::system_clock::now());
    }

    // Starts one operation and runs the loop until its callback has run.
    template <class Start>
    void await(Start start) {
        bool done = false;
        // The call's handle, kept until it has answered.
        auto call = start(done);
        finish(done);
    }

    // Signs a new user up and makes the client send his key.
    std::string signInAs(const std::string& name) {
        const std::string key = service.signUp(name);
        api->setAuthorizationToken(key);
        return key;
    }
    std::string pidOf(const std::string& key) {
        auto self = service.call("getuserself", {{"authkey", key}});
        return std::string(self.at("result").as_object().at("Pid").as_string());
    }

    std::optional<Shoutout> createShoutout(const std::string& text, float lat, float lon) {
        std::optional<Shoutout> created;
        await([&](bool& done) {
            return api->createShoutoutWithLocationName("Oslo S", lat, lon, text,
                                                       [&](bool ok, std::optional<Shoutout> s) {
                                                           EXPECT_TRUE(ok);
                                                           created = std::move(s);
                                                           done = true;
                                                       });
        });
        return created;
    }
    std::vector<Shoutout> search(float lat, float lon, float radius) {
        std::vector<Shoutout> found;
        await([&](bool& done) {
            return api->searchNearbyShoutoutsByLat(lat, lon, radius,
                                                   [&](bool ok, std::optional<std::vector<Shoutout>> list) {
                                                       EXPECT_TRUE(ok);
                                                       found = list.value_or(std::vector<Shoutout>{});
                                                       done = true;
                                                   });
        });
        return found;
    }
    bool remove(base::Cancellable (ApiV2Service::*op)(const std::string&, ApiV2Service::DeleteCallback),
                const std::string& pid) {
        bool success = false;
        await([&](bool& done) {
            return (api.get()->*op)(pid, [&](bool ok) {
                success = ok;
                done = true;
            });
        });
        return success;
    }
    // A card token from the card processor, as the card entry screen gets one.
    std::string cardToken() {
        auto r = service::test::httpRequest(service.process().port(), "POST", "/cardprocessor/v1/tokens",
                                            "application/x-www-form-urlencoded",
                                            service::test::formEncode({{"card[number]", "4242424242424242"},
                                                                       {"card[exp_month]", "12"},
                                                                       {"card[exp_year]", "2099"},
                                                                       {"card[cvc]", "123"}}),
                                            {{"Authorization", "Bearer pk_test_ridenear_local"}});
        EXPECT_EQ(r.status, 200) << r.body;
        return std::string(boost::json::parse(r.body).as_object().at("id").as_string());
    }

    service::test::ServiceFixture service;
};

TEST_F(ApiV2ServiceEndToEndTest, ShoutoutsAreCreatedFoundReadAndDeleted) {
    signInAs("alice");
    // A position next to the equator and the prime meridian: its small
    // numbers travel in plain decimal both ways.
    const auto created = createShoutout("Need a ride to the airport", 0.00001f, -0.00002f);
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->pid());
    EXPECT_EQ(created->description(), "Need a ride to the airport");
    EXPECT_EQ(created->locationName(), "Oslo S");
    EXPECT_NEAR(created->locationLat(), 0.00001, 1e-9);
    EXPECT_NEAR(created->locationLon(), -0.00002, 1e-9);
    EXPECT_TRUE(created->createdAt());
    ASSERT_TRUE(created->user());
    EXPECT_EQ(created->user()->username(), "alice");
    EXPECT_FALSE(created->isAd());

    ASSERT_TRUE(createShoutout("From Bergen", 60.39f, 5.32f));
    const auto found = search(0.0f, 0.0f, 50.0f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid(), created->pid());
    EXPECT_LT(found[0].distance(), 0.01);
    ASSERT_TRUE(found[0].user());
    EXPECT_EQ(found[0].user()->username(), "alice");

    await([&](bool& done) {
        return api->getShoutout(*created->pid(), [&](bool ok, std::optional<std::string> error,
                                                     std::int32_t status, std::optional<Shoutout> s) {
            EXPECT_TRUE(ok);
            EXPECT_FALSE(error);
            EXPECT_EQ(status, 200);
            EXPECT_TRUE(s && s->pid() == created->pid());
            done = true;
            return false;
        });
    });

    EXPECT_TRUE(remove(&ApiV2Service::deleteShoutout, *created->pid()));
    // Gone: the comment thread claims the failure and says so itself.
    await([&](bool& done) {
        return api->getShoutout(*created->pid(), [&](bool ok, std::optional<std::string> error,
                                                     std::int32_t status, std::optional<Shoutout> s) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(error && !error->empty());
            EXPECT_EQ(status, 410);
            EXPECT_FALSE(s);
            done = true;
            return true;
        });
    });
    EXPECT_TRUE(search(0.0f, 0.0f, 50.0f).empty());
    EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(ApiV2ServiceEndToEndTest, CommentThreadsOfShoutoutsAndUsers) {
    const std::string alice = signInAs("alice");
    const auto shoutout = createShoutout("Anyone going north?", 59.91f, 10.75f);
    ASSERT_TRUE(shoutout && shoutout->pid());
    // The thread of a shoutout and the thread of a user, each by its bare pid.
    for (const std::string& thread : {*shoutout->pid(), pidOf(alice)}) {
        SCOPED_TRACE(thread);
        std::optional<Comment> posted;
        await([&](bool& done) {
            return api->createCommentForThread(thread, "Yes, tomorrow æøå",
                                               [&](bool ok, std::optional<Comment> c) {
                                                   EXPECT_TRUE(ok);
                                                   posted = std::move(c);
                                                   done = true;
                                               });
        });
        ASSERT_TRUE(posted && posted->pid());
        EXPECT_EQ(posted->message(), "Yes, tomorrow æøå");
        EXPECT_EQ(posted->threadPid(), thread);
        ASSERT_TRUE(posted->user());
        EXPECT_EQ(posted->user()->username(), "alice");

        std::vector<Comment> thread1;
        await([&](bool& done) {
            return api->getCommentsForThread(thread,
                                             [&](bool ok, std::optional<std::string>, std::int32_t status,
                                                 std::optional<std::vector<Comment>> list) {
                                                 EXPECT_TRUE(ok);
                                                 EXPECT_EQ(status, 200);
                                                 thread1 = list.value_or(std::vector<Comment>{});
                                                 done = true;
                                                 return false;
                                             });
        });
        ASSERT_EQ(thread1.size(), 1u);
        EXPECT_EQ(thread1[0].pid(), posted->pid());
        EXPECT_EQ(thread1[0].message(), "Yes, tomorrow æøå");

        EXPECT_TRUE(remove(&ApiV2Service::deleteComment, *posted->pid()));
    }
    EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(ApiV2ServiceEndToEndTest, MessagesDealsConversationsAndTheInbox) {
    const std::string bob = service.signUp("bob");
    const std::string bobPid = pidOf(bob);
    const std::string alice = signInAs("alice");

    auto send = [&](const std::string& text) {
        std::optional<Message> sent;
        await([&](bool& done) {
            return api->sendMessage(text, bobPid, [&](bool ok, std::optional<Message> m) {
                EXPECT_TRUE(ok);
                sent = std::move(m);
                done = true;
            });
        });
        return sent;
    };
    const auto hello = send("Hello Bob");
    ASSERT_TRUE(hello && hello->pid());
    EXPECT_EQ(hello->text(), "Hello Bob");
    EXPECT_EQ(hello->toUserId(), bobPid);
    EXPECT_FALSE(hello->isDeal());

    const auto offer = send("DEAL 150");
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->isDeal());
    ASSERT_TRUE(offer->deal());
    EXPECT_TRUE(offer->deal()->isOffered());
    EXPECT_EQ(offer->deal()->amount(), base::Decimal(150));
    ASSERT_TRUE(offer->deal()->currency());
    EXPECT_EQ(offer->deal()->currency()->code(), "NOK");

    std::vector<Message> conversation;
    await([&](bool& done) {
        return api->getConversationWithUser(bobPid, [&](bool ok, std::optional<std::vector<Message>> list) {
            EXPECT_TRUE(ok);
            conversation = list.value_or(std::vector<Message>{});
            done = true;
        });
    });
    ASSERT_EQ(conversation.size(), 2u);
    int deals = 0;
    for (const auto& m : conversation) {
        deals += m.deal() ? 1 : 0;
        ASSERT_TRUE(m.fromUser() && m.toUser());
        EXPECT_EQ(m.fromUser()->username(), "alice");
        EXPECT_EQ(m.toUser()->username(), "bob");
    }
    EXPECT_EQ(deals, 1);

    std::vector<Message> inbox;
    await([&](bool& done) {
        return api->getMessageInboxWithResponse([&](bool ok, std::optional<std::vector<Message>> list) {
            EXPECT_TRUE(ok);
            inbox = list.value_or(std::vector<Message>{});
            done = true;
        });
    });
    ASSERT_EQ(inbox.size(), 1u);  // the newest of the one conversation
    EXPECT_EQ(inbox[0].pid(), offer->pid());
    EXPECT_FALSE(inbox[0].deal());  // the inbox reads no details

    EXPECT_TRUE(remove(&ApiV2Service::deleteMessage, *hello->pid()));
    EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(ApiV2ServiceEndToEndTest, CardPinAndPayment) {
    const std::string bob = service.signUp("bob");
    const std::string bobPid = pidOf(bob);
    signInAs("alice");

    // No card yet: a client error that reaches the delegate.
    await([&](bool& done) {
        return api->getPaymentCardWithResponse([&](bool ok, std::optional<PaymentCard> card) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(card);
            done = true;
        });
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("client:20030:", 0), 0u) << events[0];
    events.clear();

    // A PIN with a leading zero travels as its number and is checked alike.
    await([&](bool& done) {
        return api->savePaymentCard(cardToken(), 420, [&](bool ok, std::optional<PaymentCard> card) {
            done = true;
            EXPECT_TRUE(ok);
            ASSERT_TRUE(card);
            EXPECT_EQ(card->lastFour(), "4242");
            EXPECT_TRUE(card->brand());
        });
    });
    for (auto [pin, correct] : {std::pair{1234, false}, std::pair{420, true}}) {
        await([&](bool& done) {
            return api->checkPin(pin, [&](bool ok, std::optional<PinCheck> check) {
                done = true;
                EXPECT_TRUE(ok);
                ASSERT_TRUE(check);
                EXPECT_EQ(check->pinCorrect(), correct) << pin;
                if (!correct) {
                    EXPECT_EQ(check->numRetriesLeft(), 2);
                }
            });
        });
    }

    // An amount below the smallest is refused with the code the amount
    // screen acts on.
    await([&](bool& done) {
        return api->payDriver(bobPid, *base::Decimal::fromString("0.50"), "NOK", 420,
                              [&](bool ok, std::int32_t code, std::optional<Payment> receipt) {
                                  EXPECT_FALSE(ok);
                                  EXPECT_EQ(code, 20036);
                                  EXPECT_FALSE(receipt);
                                  done = true;
                              });
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("client:20036:", 0), 0u) << events[0];
    events.clear();

    await([&](bool& done) {
        return api->payDriver(bobPid, *base::Decimal::fromString("125.50"), "EUR", 420,
                              [&](bool ok, std::int32_t code, std::optional<Payment> receipt) {
                                  done = true;
                                  EXPECT_TRUE(ok);
                                  EXPECT_EQ(code, 0);
                                  ASSERT_TRUE(receipt);
                                  ASSERT_TRUE(receipt->amount());
                                  EXPECT_EQ(receipt->amount()->toString(), "125.50");
                                  ASSERT_TRUE(receipt->currency());
                                  EXPECT_EQ(receipt->currency()->code(), "EUR");
                                  ASSERT_TRUE(receipt->recipient());
                                  EXPECT_EQ(receipt->recipient()->pid(), bobPid);
                                  EXPECT_TRUE(receipt->reference() && !receipt->reference()->empty());
                                  EXPECT_TRUE(receipt->createdAt());
                              });
    });

    // The payment is a message of the conversation, with its receipt.
    await([&](bool& done) {
        return api->getConversationWithUser(bobPid, [&](bool ok, std::optional<std::vector<Message>> list) {
            done = true;
            EXPECT_TRUE(ok);
            ASSERT_TRUE(list);
            ASSERT_EQ(list->size(), 1u);
            EXPECT_TRUE((*list)[0].isPay());
            ASSERT_TRUE((*list)[0].pay());
            EXPECT_EQ((*list)[0].pay()->amount()->toString(), "125.50");
        });
    });
    EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(ApiV2ServiceEndToEndTest, CurrenciesStatisticsAndPushRegistration) {
    const std::string alice = signInAs("alice");
    ASSERT_EQ(service::test::errorCode(service.call(
                  "updateuserprofile", {{"authkey", alice}, {"locationlat", "59.91"}, {"locationlon", "10.75"}})),
              0);

    await([&](bool& done) {
        return api->getCurrenciesWithResponse([&](bool ok, std::optional<std::vector<Currency>> list) {
            done = true;
            EXPECT_TRUE(ok);
            ASSERT_TRUE(list);
            bool nok = false;
            for (const auto& c : *list) {
                nok = nok || (c.code() == "NOK" && c.name());
            }
            EXPECT_TRUE(nok);
        });
    });
    await([&](bool& done) {
        return api->getUserStatisticsByLat(59.91f, 10.75f, [&](bool ok, std::optional<Statistics> stats) {
            done = true;
            EXPECT_TRUE(ok);
            ASSERT_TRUE(stats);
            EXPECT_EQ(stats->numUsers(), 1);
            EXPECT_EQ(stats->numNewUsers(), 1);
        });
    });
    await([&](bool& done) {
        return api->registerPush("ab12cd34", [&](bool ok, std::optional<std::string> token) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(token, "ab12cd34");
            done = true;
        });
    });
    EXPECT_TRUE(remove(&ApiV2Service::unregisterPush, "ab12cd34"));
    EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(ApiV2ServiceEndToEndTest, DiagnosticsAndAKeyTheServiceDoesNotKnow) {
    // The diagnostics call nobody back: the service's request log shows that
    // the quiet ones reached their resources and were answered with success.
    auto testPingCall = api->testPing();
    auto testGetCall = api->testGet();
    auto testPostCall = api->testPost();
    auto testDeleteCall = api->testDelete();
    const std::vector<std::string> answered = {"GET /v2/test/ping 200", "GET /v2/test/get/9876tf 200",
                                               "POST /v2/test/create 201", "DELETE /v2/test/delete 204"};
    auto allAnswered = [&] {
        const std::string log = ridenear::test::readFile(service.logFile());
        for (const auto& line : answered) {
            if (log.find(line) == std::string::npos) {
                return false;
            }
        }
        return true;
    };
    // The log is written by another process: polled, with a generous bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!allAnswered() && std::chrono::steady_clock::now() < deadline) {
        loop().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(allAnswered()) << ridenear::test::readFile(service.logFile());
    loop().runUntilIdle();
    EXPECT_TRUE(events.empty()) << events.front();

    // The failing ones reach the delegate once each, by kind.
    const std::vector<std::pair<base::Cancellable (ApiV2Service::*)(), std::string>> failing = {
        {&ApiV2Service::testGone, "client:20006:"},
        {&ApiV2Service::testClientError, "client:20009:"},
        {&ApiV2Service::testServerError, "server:"},
        {&ApiV2Service::testNeedsAuthentication, "client:20001:"},
    };
    for (const auto& [op, prefix] : failing) {
        SCOPED_TRACE(prefix);
        events.clear();
        auto call = (api.get()->*op)();
        ASSERT_TRUE(loop().runUntil([&] { return !events.empty(); }, std::chrono::seconds(20)));
        loop().runUntilIdle();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].rfind(prefix, 0), 0u) << events[0];
    }
    EXPECT_EQ(server.requests().size(), 0u);  // nothing went to the scripted server

    // A key the service does not know: 401 with a client error body.
    events.clear();
    api->setAuthorizationToken("not-a-key");
    await([&](bool& done) {
        return api->getMessageInboxWithResponse([&](bool ok, std::optional<std::vector<Message>>) {
            EXPECT_FALSE(ok);
            done = true;
        });
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("client:20001:", 0), 0u) << events[0];
    EXPECT_NE(events[0].find(":401"), std::string::npos) << events[0];
}

}  // namespace
}  // namespace ridenear::app
