// The chat and the inbox against the reference service: a real program with
// a real SQLite file, over HTTP on loopback. Two people write to each other;
// each signs in on the app in turn (the other side's moves are made through
// the same screens, or straight against the service where a test only
// needs them to have happened).

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "../nearby/NearbyFixture.h"
#include "app/helpers/PayHelper.h"
#include "app/screens/messaging/ChatViewController.h"
#include "app/screens/messaging/InboxViewController.h"
#include "app/screens/payments/PayStartViewController.h"
#include "app/screens/profiles/PersonViewController.h"
#include "base/Localization.h"
#include "platform/linux/EventStreamPush.h"
#include "service/ServiceHarness.h"

namespace ridenear::app {
namespace {

using namespace testing;
namespace json = boost::json;

class MessagingEndToEndTest : public NearbyFixture {
  protected:
    MessagingEndToEndTest() {
        useService(baseUrl());
        // The service keeps the real time (its test clock moves only forward).
        services.loop().setWallTime(std::chrono::system_clock::now());
        anna.key = service.signUp("anna");
        bjorn.key = service.signUp("bjorn");
        anna.person = selfOf(anna.key);
        bjorn.person = selfOf(bjorn.key);
    }
    ~MessagingEndToEndTest() override { PayHelper::setLocale(""); }

    struct User {
        std::string key;
        Person person;
        std::string pid() const { return person.pid().value_or(""); }
    };

    std::string baseUrl() { return "http://127.0.0.1:" + std::to_string(service.process().port()); }

    Person selfOf(const std::string& key) {
        auto person = Person::fromJson(service.call("getuserself", {{"authkey", key}}).at("result"));
        EXPECT_TRUE(person);
        return person.value_or(Person{});
    }

    // The app of `user`, signed in, with the root screen in front.
    void launchAs(const User& user) {
        if (app) {
            closeApp();
            services.loop().runUntilIdle();
        }
        SessionStorage::setPerson(user.person);
        SessionStorage::setAuthKey(user.key);
        launch();
    }

    // A message written on the other phone, straight to the service.
    void write(const User& from, const User& to, const std::string& text) {
        auto r = service::test::httpRequest(
            service.process().port(), "POST", "/v2/messages", "application/x-www-form-urlencoded",
            service::test::formEncode({{"ToUserId", to.pid()}, {"Text", text}}),
            {{"Authorization", "Token token=\"" + from.key + "\""}});
        ASSERT_EQ(r.status, 201) << r.body;
    }
    void advanceServiceClock(int seconds) {
        auto r = service::test::httpRequest(service.process().port(), "POST", "/test-clock",
                                            "application/x-www-form-urlencoded",
                                            "advance=" + std::to_string(seconds));
        ASSERT_EQ(r.status, 200) << r.body;
    }

    // Opens the chat with `other` over the root screen, as a comment thread
    // or a profile does, and waits until it has loaded.
    std::shared_ptr<ChatViewController> openChatWith(const User& other) {
        auto chat = std::dynamic_pointer_cast<ChatViewController>(
            ui::Storyboard::named(kMainStoryboard)->instantiateViewControllerWithIdentifier(kChatScreen));
        EXPECT_TRUE(chat);
        if (!chat) {
            return nullptr;
        }
        chat->setUserPid(other.pid());
        navigation()->pushViewController(chat, true);
        driver.settle();
        waitForChat(*chat);
        return chat;
    }
    void waitForChat(ChatViewController& chat) {
        runUntil([&] {
            return chat.hasLoadedListAndUser() && !chat.isRetrievingMessages() && !chat.isPostingMessage();
        });
        driver.settle();
    }
    // The texts of the rows, top first, each marked with who wrote it.
    std::vector<std::string> rows(ChatViewController& chat) {
        std::vector<std::string> out;
        const int n = chat.tableViewNumberOfRowsInSection(*chat.tableView, 0);
        for (int r = 0; r < n; ++r) {
            const Message& m = chat.messageAtRow(r);
            out.push_back(std::string(chat.isMine(m) ? "me: " : "other: ") +
                          ChatViewController::buildMessageText(m));
        }
        return out;
    }
    void send(ChatViewController& chat, const std::string& text) {
        driver.clearText(*chat.textFieldMessage);
        ASSERT_TRUE(driver.typeText(*chat.textFieldMessage, text));
        ASSERT_TRUE(driver.tap(*chat.buttonSend));
        waitForChat(chat);
    }

    static std::shared_ptr<ui::ViewController> firstScreen(
        const std::shared_ptr<ui::ViewController>& screen) {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(screen);
        return nav && !nav->viewControllers().empty() ? nav->viewControllers().front() : screen;
    }

    std::shared_ptr<InboxViewController> openInbox() {
        EXPECT_TRUE(driver.tap(*root()->barButtonGotoInbox));
        driver.settle();
        auto inbox = std::dynamic_pointer_cast<InboxViewController>(navigation()->topViewController());
        EXPECT_TRUE(inbox);
        if (inbox) {
            runUntil([&] { return inbox->messages().has_value() && !inbox->isLoading(); });
        }
        return inbox;
    }

    service::test::ServiceFixture service{{"--test-clock", "--password-cost", "minimum"}};
    User anna;
    User bjorn;
};

TEST_F(MessagingEndToEndTest, AChatSendsMessagesOffersADealAndSeesItAcceptedByTheOtherSide) {
    launchAs(anna);
    auto chat = openChatWith(bjorn);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->title(), bjorn.person.realNameOrUsername().value_or(""));
    EXPECT_TRUE(rows(*chat).empty());
    EXPECT_EQ(chat->labelLastMessageCreatedAt->text(), "");
    // Nothing offered yet: a price can be offered, none answered. In a
    // region without payments the pay button never shows.
    EXPECT_TRUE(chat->buttonDealCompose->isEnabled());
    EXPECT_FALSE(chat->buttonDealYes->isEnabled());
    EXPECT_FALSE(chat->buttonDealNo->isEnabled());
    EXPECT_TRUE(chat->buttonPay->isHidden());
    EXPECT_FALSE(chat->buttonSend->isHidden());
    EXPECT_FALSE(chat->buttonSend->isEnabled());
    EXPECT_EQ(chat->buttonSend->titleForState(ui::ControlState::Normal).value_or(""), "SEND");

    send(*chat, "Hi Bjorn, are you driving to Lillestrøm?");
    send(*chat, "Around 8?");
    EXPECT_EQ(rows(*chat),
              (std::vector<std::string>{"me: Hi Bjorn, are you driving to Lillestrøm?", "me: Around 8?"}));
    EXPECT_EQ(chat->textFieldMessage->text(), "");
    EXPECT_NE(chat->labelLastMessageCreatedAt->text(), "");
    EXPECT_TRUE(chat->hasChangedConversation());

    // A mistyped price is explained and what was typed stays; nothing is sent.
    ASSERT_TRUE(driver.tap(*chat->buttonDealCompose));
    EXPECT_EQ(chat->textFieldMessage->text(), "DEAL ");
    EXPECT_EQ(chat->textFieldMessage->keyboardType(), ui::KeyboardType::DecimalPad);
    ASSERT_TRUE(driver.typeText(*chat->textFieldMessage, "0,5"));
    const int sentBefore = http->counts("other").started;
    ASSERT_TRUE(driver.tap(*chat->buttonSend));
    ASSERT_EQ(ui::openAlerts().size(), 1u);
    EXPECT_EQ(ui::openAlerts().front()->message().value_or(""),
              base::localized("chat_alert_text_deal_too_small"));
    ASSERT_TRUE(driver.pressAlertButton(0));
    driver.settle();
    EXPECT_EQ(chat->textFieldMessage->text(), "DEAL 0,5");
    EXPECT_EQ(http->counts("other").started, sentBefore);

    // The offer: the conversation is loaded again and shows it offered; an
    // open offer of one's own cannot be followed by another.
    driver.clearText(*chat->textFieldMessage);
    ASSERT_TRUE(driver.tap(*chat->buttonDealCompose));
    ASSERT_TRUE(driver.typeText(*chat->textFieldMessage, "150"));
    ASSERT_TRUE(driver.tap(*chat->buttonSend));
    waitForChat(*chat);
    ASSERT_EQ(rows(*chat).size(), 3u);
    EXPECT_EQ(rows(*chat).back(), "me: \U0001F4B0 150.00 NOK \U0001F63C");
    EXPECT_FALSE(chat->buttonDealCompose->isEnabled());
    EXPECT_FALSE(chat->buttonDealYes->isEnabled());
    EXPECT_EQ(chat->textFieldMessage->keyboardType(), ui::KeyboardType::Default);
    EXPECT_TRUE(ui::openAlerts().empty());

    // Bjorn, on his phone, sees the offer and accepts it with one tap.
    launchAs(bjorn);
    auto his = openChatWith(anna);
    ASSERT_TRUE(his);
    EXPECT_EQ(rows(*his).back(), "other: \U0001F4B0 150.00 NOK \U0001F63C");
    EXPECT_TRUE(his->buttonDealYes->isEnabled());
    EXPECT_TRUE(his->buttonDealNo->isEnabled());
    EXPECT_TRUE(his->buttonDealCompose->isEnabled());  // he may counter
    ASSERT_TRUE(driver.tap(*his->buttonDealYes));
    waitForChat(*his);
    EXPECT_EQ(rows(*his).back(), "me: OK");
    EXPECT_EQ(rows(*his)[2], "other: \U0001F44D 150.00 NOK \U0001F638");
    EXPECT_FALSE(his->buttonDealYes->isEnabled());

    // Anna sees it accepted the next time her chat loads (here: her message
    // push for the chat in front).
    launchAs(anna);
    chat = openChatWith(bjorn);
    ASSERT_TRUE(chat);
    EXPECT_EQ(rows(*chat),
              (std::vector<std::string>{"me: Hi Bjorn, are you driving to Lillestrøm?", "me: Around 8?",
                                        "me: \U0001F44D 150.00 NOK \U0001F638", "other: OK"}));
    EXPECT_TRUE(chat->buttonDealCompose->isEnabled());
    write(bjorn, anna, "See you at 8!");
    EXPECT_TRUE(chat->didReceiveMessagePush(bjorn.pid(), false, false));
    waitForChat(*chat);
    EXPECT_EQ(rows(*chat).back(), "other: See you at 8!");
    // A push about someone else is left to the caller.
    EXPECT_FALSE(chat->didReceiveMessagePush("someone-else", false, false));
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(MessagingEndToEndTest, AnUnansweredOfferTimesOutAndCanNoLongerBeAccepted) {
    write(bjorn, anna, "DEAL 99 eur");
    // Thirty minutes without an answer.
    advanceServiceClock(31 * 60);
    launchAs(anna);
    auto chat = openChatWith(bjorn);
    ASSERT_TRUE(chat);
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"other: \u231B 99.00 EUR \U0001F640"}));
    EXPECT_FALSE(chat->buttonDealYes->isEnabled());
    EXPECT_FALSE(chat->buttonDealNo->isEnabled());
    EXPECT_TRUE(chat->buttonDealCompose->isEnabled());

    // An offer still open can be declined; a new offer of his replaces it.
    write(bjorn, anna, "DEAL 80");
    write(bjorn, anna, "DEAL 70");
    chat->getMessages(false);
    waitForChat(*chat);
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"other: \u231B 99.00 EUR \U0001F640",
                                                     "other: \U0001F4A9 80.00 NOK \U0001F63E",
                                                     "other: \U0001F4B0 70.00 NOK \U0001F63C"}));
    ASSERT_TRUE(driver.tap(*chat->buttonDealNo));
    waitForChat(*chat);
    EXPECT_EQ(rows(*chat).back(), "me: NO");
    chat->getMessages(false);
    waitForChat(*chat);
    EXPECT_EQ(rows(*chat)[2], "other: \U0001F44E 70.00 NOK \U0001F63F");
}

TEST_F(MessagingEndToEndTest, WithPaymentsTheButtonsSwapAndPayOpensTheFlowByItsIdentifier) {
    PayHelper::setLocale("nb_NO");
    launchAs(anna);
    auto chat = openChatWith(bjorn);
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->buttonPay->isHidden());
    EXPECT_TRUE(chat->buttonSend->isHidden());
    ASSERT_TRUE(driver.typeText(*chat->textFieldMessage, "x"));
    EXPECT_TRUE(chat->buttonPay->isHidden());
    EXPECT_FALSE(chat->buttonSend->isHidden());
    ASSERT_TRUE(driver.deleteBackward(*chat->textFieldMessage));
    EXPECT_FALSE(chat->buttonPay->isHidden());

    // The payment flow opens over the chat, paying the other user.
    ASSERT_TRUE(driver.tap(*chat->buttonPay));
    driver.settle();
    auto presented = driver.presentedStack();
    ASSERT_EQ(presented.size(), 1u);
    auto start = std::dynamic_pointer_cast<PayStartViewController>(firstScreen(presented.back()));
    ASSERT_TRUE(start) << "the payment flow's first screen";
    ASSERT_TRUE(start->paymentInfo() && start->paymentInfo()->personToPayTo());
    EXPECT_EQ(start->paymentInfo()->personToPayTo()->pid(), bjorn.person.pid());
    EXPECT_EQ(start->paymentInfo()->currency(), std::optional<std::string>("NOK"));
}

TEST_F(MessagingEndToEndTest, TheInboxListsConversationsNewestFirstAndClearsTheUnreadMarker) {
    const std::string carlKey = service.signUp("carl");
    User carl{carlKey, selfOf(carlKey)};
    write(bjorn, anna, "Need a ride tomorrow?");
    write(anna, carl, "Thanks for the lift!");
    SessionStorage::setNumUnreadInbox(1);
    launchAs(anna);
    EXPECT_EQ(root()->barButtonGotoInbox->image().name(), "BarIcon_Inbox_Unread");

    auto inbox = openInbox();
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->title(), base::localized("inbox_title"));
    EXPECT_EQ(SessionStorage::getNumUnreadInbox(), 0);
    ASSERT_EQ(inbox->tableViewNumberOfRowsInSection(*inbox->tableView(), 0), 2);
    auto row = [&](int r) {
        auto cell = std::dynamic_pointer_cast<ConversationCell>(
            inbox->tableViewCellForRowAtIndexPath(*inbox->tableView(), {0, r}));
        return cell->labelName->text() + " | " + cell->labelMessage->text();
    };
    EXPECT_EQ(row(0), carl.person.realNameOrUsername().value_or("") + " | You: Thanks for the lift!");
    EXPECT_EQ(row(1), bjorn.person.realNameOrUsername().value_or("") + " | Need a ride tomorrow?");

    // A row opens its chat; an answer there reloads the list on the way back.
    ASSERT_TRUE(driver.selectRow(*inbox->tableView(), {0, 1}));
    driver.settle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation()->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->userPid(), bjorn.pid());
    waitForChat(*chat);
    send(*chat, "Yes please, at 9");
    ASSERT_TRUE(driver.tapBack());
    driver.settle();
    runUntil([&] { return !inbox->isLoading(); });
    EXPECT_EQ(row(0), bjorn.person.realNameOrUsername().value_or("") + " | You: Yes please, at 9");

    // Back on the root, the inbox button has lost its unread look.
    ASSERT_TRUE(driver.tapBack());
    driver.settle();
    EXPECT_EQ(root()->barButtonGotoInbox->image().name(), "BarIcon_Inbox");

    // A push that is not clicked while the inbox is in front reloads it; a
    // clicked one opens that chat without animation.
    inbox = openInbox();
    ASSERT_TRUE(inbox);
    write(carl, anna, "You're welcome");
    EXPECT_TRUE(inbox->didReceiveMessagePush(carl.pid(), false, false));
    runUntil([&] { return !inbox->isLoading(); });
    EXPECT_EQ(row(0), carl.person.realNameOrUsername().value_or("") + " | You're welcome");
    EXPECT_TRUE(inbox->didReceiveMessagePush(carl.pid(), true, false));
    driver.settle();
    chat = std::dynamic_pointer_cast<ChatViewController>(navigation()->topViewController());
    ASSERT_TRUE(chat);
    waitForChat(*chat);
    EXPECT_EQ(chat->title(), carl.person.realNameOrUsername().value_or(""));
    EXPECT_TRUE(alertTitles().empty());
}

// --- Push notifications ----------------------------------------------------------------------

std::string payload(const std::string& type, const std::string& ref, const std::string& alert = "bjorn: hi") {
    return "{\"type\":\"" + type + "\",\"ref\":\"" + ref + "\",\"aps\":{\"alert\":\"" + alert + "\"}}";
}

TEST_F(MessagingEndToEndTest, TheDeviceTokenIsUploadedAtSignInAndForgottenAtSignOut) {
    launchAs(anna);
    // The host's push service names the device.
    ui::Application::shared().deliverDeviceToken({0xab, 0x01, 0xff});
    runUntil([&] { return SessionStorage::getDeviceToken().has_value(); });
    EXPECT_EQ(app->pushDeviceToken(), std::optional<std::string>("ab01ff"));
    EXPECT_EQ(SessionStorage::getDeviceToken(), std::optional<std::string>("ab01ff"));
    // Registered with the service: its stream for the device opens for Anna.
    service::test::EventStreamClient stream(service.process().port(), "/push/stream?token=ab01ff",
                                            {{"Authorization", "Token token=\"" + anna.key + "\""}});
    EXPECT_EQ(stream.status(), 200);
    stream.close();
    // A fresh token that the service has is not sent again.
    const int uploads = http->counts("other").started;
    app->registerDeviceToken();
    EXPECT_EQ(http->counts("other").started, uploads);

    // Sign-out removes it from the service while the key is still sent.
    app->handleLogOut();
    runUntil([&] { return http->inFlight() == 0; });
    EXPECT_FALSE(SessionStorage::getDeviceToken());
    service::test::EventStreamClient gone(service.process().port(), "/push/stream?token=ab01ff",
                                          {{"Authorization", "Token token=\"" + anna.key + "\""}});
    EXPECT_EQ(gone.status(), 404);
    // Signed out, nothing is uploaded, and a sign-out without a session
    // (as a refused request causes) asks the service nothing.
    app->sendToken();
    app->handleLogOut();
    EXPECT_EQ(http->inFlight(), 0);
}

TEST_F(MessagingEndToEndTest, MessagePushesGoToTheChatInFrontOrToOneAlertThatOpensTheNewestSender) {
    const std::string carlKey = service.signUp("carl");
    User carl{carlKey, selfOf(carlKey)};
    launchAs(anna);
    // The root in front takes no message pushes: one alert for two pushes,
    // leading to the sender of the second; the inbox is marked unread.
    app->handleRemoteNotification(payload("Message", bjorn.pid()), ui::ApplicationState::Active);
    app->handleRemoteNotification(payload("Deal", carl.pid()), ui::ApplicationState::Active);
    ASSERT_EQ(ui::openAlerts().size(), 1u);
    EXPECT_EQ(ui::openAlerts().front()->title().value_or(""),
              base::localized("chat_alert_title_new_message"));
    EXPECT_EQ(SessionStorage::getNumUnreadInbox(), 1);
    EXPECT_EQ(root()->barButtonGotoInbox->image().name(), "BarIcon_Inbox_Unread");
    ASSERT_TRUE(driver.pressAlertButton(1));
    driver.settle();
    auto presented = driver.presentedStack();
    ASSERT_EQ(presented.size(), 1u);
    auto chat = std::dynamic_pointer_cast<ChatViewController>(firstScreen(presented.back()));
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->userPid(), carl.pid());
    waitForChat(*chat);
    // Opened on its own, the chat closes with its close button.
    EXPECT_EQ(chat->navigationItem().leftBarButtonItem(), chat->barButtonDismiss);

    // The chat in front takes a push from its partner itself: no alert.
    write(carl, anna, "Are you there?");
    app->handleRemoteNotification(payload("Message", carl.pid()), ui::ApplicationState::Active);
    waitForChat(*chat);
    EXPECT_TRUE(ui::openAlerts().empty());
    EXPECT_EQ(rows(*chat).back(), "other: Are you there?");
    // A tapped notification about someone else switches the chat to him.
    write(bjorn, anna, "Hello from Bjorn");
    app->handleRemoteNotification(payload("Message", bjorn.pid()), ui::ApplicationState::Inactive);
    waitForChat(*chat);
    EXPECT_EQ(chat->userPid(), bjorn.pid());
    EXPECT_EQ(chat->title(), bjorn.person.realNameOrUsername().value_or(""));
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"other: Hello from Bjorn"}));
    EXPECT_TRUE(ui::openAlerts().empty());
}

TEST_F(MessagingEndToEndTest, ATappedPushOpensTheChatThroughTheInboxAndBadPayloadsAreIgnored) {
    launchAs(anna);
    auto inbox = openInbox();
    ASSERT_TRUE(inbox);
    write(bjorn, anna, "Tapped from the lock screen");
    app->handleRemoteNotification(payload("Message", bjorn.pid()), ui::ApplicationState::Inactive);
    driver.settle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation()->topViewController());
    ASSERT_TRUE(chat);
    waitForChat(*chat);
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"other: Tapped from the lock screen"}));
    EXPECT_TRUE(driver.presentedStack().empty());

    // In the background a message push only marks the inbox; a comment push changes nothing.
    SessionStorage::setNumUnreadInbox(0);
    app->handleRemoteNotification(payload("Comment", "user/" + bjorn.pid()),
                                  ui::ApplicationState::Background);
    EXPECT_EQ(SessionStorage::getNumUnreadInbox(), 0);
    app->handleRemoteNotification(payload("Message", bjorn.pid()), ui::ApplicationState::Background);
    EXPECT_EQ(SessionStorage::getNumUnreadInbox(), 1);

    // Unknown types, missing or malformed references and broken payloads
    // are logged and ignored.
    const std::string bad[] = {payload("Party", bjorn.pid()),
                               payload("Message", ""),
                               payload("Message", "a b/../x"),
                               "{\"type\":\"Message\",\"ref\":42}",
                               "not json",
                               "[1,2]"};
    for (const std::string& p : bad) {
        SCOPED_TRACE(p);
        app->handleRemoteNotification(p, ui::ApplicationState::Active);
        EXPECT_TRUE(ui::openAlerts().empty());
        EXPECT_TRUE(driver.presentedStack().empty());
    }
    EXPECT_TRUE(logs.contains("Unknown type Party"));
    EXPECT_TRUE(logs.contains("Thread reference was empty in push message"));
    EXPECT_EQ(navigation()->topViewController(), chat);
}

// --- Push on Linux: the service's event stream ------------------------------------------------

TEST_F(MessagingEndToEndTest, TheEventStreamDeliversEachPayloadOnceAcrossAReconnect) {
    auto push = std::make_shared<platform::native::EventStreamPush>(
        services.services().mainLoop, services.services().preferences, baseUrl());
    std::optional<std::vector<std::uint8_t>> bytes;
    push->registerDevice([&](std::optional<std::vector<std::uint8_t>> token, std::string) { bytes = token; });
    runUntil([&] { return bytes.has_value(); });
    std::string token;
    for (std::uint8_t b : *bytes) {
        static const char* digits = "0123456789abcdef";
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    // The same token every time for this installation.
    std::optional<std::vector<std::uint8_t>> again;
    push->registerDevice([&](std::optional<std::vector<std::uint8_t>> t, std::string) { again = t; });
    runUntil([&] { return again.has_value(); });
    EXPECT_EQ(again, bytes);
    auto r = service::test::httpRequest(service.process().port(), "POST", "/v2/push/apple",
                                        "application/x-www-form-urlencoded", "DeviceToken=" + token,
                                        {{"Authorization", "Token token=\"" + anna.key + "\""}});
    ASSERT_EQ(r.status, 201) << r.body;

    std::vector<std::string> alerts;
    push->receive(anna.key, [&](const std::string& payload) {
        alerts.push_back(std::string(json::parse(payload).at("aps").at("alert").as_string()));
    });
    // The service keeps what comes before the stream is open.
    write(bjorn, anna, "one");
    runUntil([&] { return alerts.size() == 1; });

    // A second stream for the device ends the app's; what comes meanwhile
    // reaches the app once it is back (by the id of the last event it got),
    // and nothing it had already comes twice.
    {
        service::test::EventStreamClient other(service.process().port(), "/push/stream?token=" + token,
                                               {{"Authorization", "Token token=\"" + anna.key + "\""}});
        ASSERT_EQ(other.status(), 200);
        write(bjorn, anna, "two");
        EXPECT_NE(other.nextData().find("two"), std::string::npos);
    }
    runUntil([&] { return alerts.size() == 2; });
    EXPECT_GE(push->connections(), 2);
    write(bjorn, anna, "three");
    runUntil([&] { return alerts.size() == 3; });
    const std::string name = bjorn.person.realNameOrUsername().value_or("");
    EXPECT_EQ(alerts, (std::vector<std::string>{name + ": one", name + ": two", name + ": three"}));

    // Stopped, nothing more is handed over.
    push->receive(std::nullopt, nullptr);
    write(bjorn, anna, "four");
    services.loop().runUntilIdle();
    EXPECT_EQ(alerts.size(), 3u);
}

TEST_F(MessagingEndToEndTest, AMessageReachesTheSignedInAppOverTheStreamAndRaisesTheAlert) {
    launchAs(anna);
    app->setPushService(std::make_shared<platform::native::EventStreamPush>(
        services.services().mainLoop, services.services().preferences, baseUrl()));
    app->registerForPush();
    runUntil([&] { return SessionStorage::getDeviceToken().has_value(); });
    EXPECT_EQ(SessionStorage::getDeviceToken(), app->pushDeviceToken());
    // Give the stream its first connection before the message goes out.
    runUntil([&] { return http->inFlight() == 0; });
    write(bjorn, anna, "Are you still driving tonight?");
    runUntil([&] { return !ui::openAlerts().empty(); });
    EXPECT_EQ(ui::openAlerts().front()->title().value_or(""),
              base::localized("chat_alert_title_new_message"));
    EXPECT_EQ(SessionStorage::getNumUnreadInbox(), 1);
    ASSERT_TRUE(driver.pressAlertButton(1));
    driver.settle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(firstScreen(driver.presentedStack().back()));
    ASSERT_TRUE(chat);
    waitForChat(*chat);
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"other: Are you still driving tonight?"}));
    app->handleLogOut();
    runUntil([&] { return http->inFlight() == 0; });
}

TEST_F(MessagingEndToEndTest, WhileTheWindowIsAwayAPushShowsOutsideTheAppAndOpensItsChatWhenActivated) {
    launchAs(anna);
    std::vector<std::pair<std::string, std::string>> shown;
    app->setPushPresenter([&](const std::string& payload, const std::optional<std::string>& text) {
        shown.emplace_back(payload, text.value_or(""));
        return true;
    });
    app->setPushService(std::make_shared<platform::native::EventStreamPush>(
        services.services().mainLoop, services.services().preferences, baseUrl()));
    app->registerForPush();
    runUntil([&] { return SessionStorage::getDeviceToken().has_value(); });
    write(bjorn, anna, "Leaving in 5");
    runUntil([&] { return shown.size() == 1; });
    EXPECT_EQ(shown.front().second, bjorn.person.realNameOrUsername().value_or("") + ": Leaving in 5");
    EXPECT_TRUE(ui::openAlerts().empty());
    // As on a phone with the app away: one more on the badge, and the inbox
    // is marked unread.
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 1);
    EXPECT_EQ(SessionStorage::getNumUnreadInbox(), 1);
    write(bjorn, anna, "Or in 10");
    runUntil([&] { return shown.size() == 2; });
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 2);
    // Activating the notification routes the push as a tapped one.
    app->handleRemoteNotification(shown.front().first, ui::ApplicationState::Inactive);
    driver.settle();
    ASSERT_EQ(driver.presentedStack().size(), 1u);
    auto chat = std::dynamic_pointer_cast<ChatViewController>(firstScreen(driver.presentedStack().back()));
    ASSERT_TRUE(chat);
    waitForChat(*chat);
    EXPECT_EQ(rows(*chat), (std::vector<std::string>{"other: Leaving in 5", "other: Or in 10"}));
    app->handleLogOut();
    runUntil([&] { return http->inFlight() == 0; });
}

TEST_F(MessagingEndToEndTest, AUserPushOffersTheProfileOnceAndATappedOneOpensIt) {
    launchAs(anna);
    const std::string news = "bjorn is available for rides now";
    app->handleRemoteNotification(payload("User", bjorn.pid(), news), ui::ApplicationState::Active);
    // A second one while the alert is open is dropped.
    app->handleRemoteNotification(payload("User", "someone-else", "other news"),
                                  ui::ApplicationState::Active);
    ASSERT_EQ(ui::openAlerts().size(), 1u);
    EXPECT_EQ(ui::openAlerts().front()->title().value_or(""), news);
    ASSERT_TRUE(driver.pressAlertButton(1));
    driver.settle();
    ASSERT_EQ(driver.presentedStack().size(), 1u);
    auto person =
        std::dynamic_pointer_cast<PersonViewController>(firstScreen(driver.presentedStack().back()));
    ASSERT_TRUE(person);
    EXPECT_EQ(person->pid(), bjorn.pid());
    runUntil([&] { return http->inFlight() == 0; });
}

}  // namespace
}  // namespace ridenear::app
