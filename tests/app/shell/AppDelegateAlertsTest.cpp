// How failures and service alerts reach the user: alerts, the network
// banner and the forced sign-out.

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "platform/HttpClient.h"

namespace ridenear::app {
namespace {

using testing::ShellFixture;

class AppDelegateAlertsTest : public ShellFixture {
  protected:
    void SetUp() override { launch(); }

    // The one open alert; fails when there is not exactly one.
    std::shared_ptr<ui::AlertView> onlyAlert() const {
        // EXPECT_EQ records a wrong count but carries on. An empty list yields nullptr, so the
        // caller's ASSERT_TRUE ends the case rather than dereferencing nothing. With several
        // alerts open, the last one is returned.
        auto open = alerts();
        EXPECT_EQ(open.size(), 1u);
        return open.empty() ? nullptr : open.back();
    }
    // Expected titles go through the same localization lookup the app uses, so the tests follow
    // the string table rather than fixed text.
    static std::string api() { return base::localized("generic_alert_title_error_api"); }
    static std::string loggedOut() { return base::localized("generic_alert_title_logged_out"); }

    // Sets only the code and the message; the HTTP status is passed separately to
    // didFailWithClientError, which decides on both.
    static ClientError clientError(std::int64_t code, std::string message) {
        ClientError e;
        e.setCode(code);
        e.setMessage(std::move(message));
        return e;
    }
    // The URL-error domain matters: OtherVersionTwoFailures shows that the same code in another
    // domain is not treated as network trouble.
    static ApiV2Error urlError(int code, std::string description) {
        ApiV2Error e;
        e.domain = ApiV2Error::kUrlErrorDomain;
        e.code = code;
        e.description = std::move(description);
        return e;
    }
};

// Two identical calls leave two open alerts, so repeats are not merged or dropped.
TEST_F(AppDelegateAlertsTest, EveryAlertHasOneCloseButtonAndIsShownAgainWhenRepeated) {
    app->alert(std::string("Title"), std::string("Message"));
    app->alert(std::string("Title"), std::string("Message"));
    auto open = alerts();
    // ASSERT rather than EXPECT, so the loop never runs over a wrong number of alerts.
    ASSERT_EQ(open.size(), 2u);
    for (const auto& a : open) {
        EXPECT_EQ(a->title(), "Title");
        EXPECT_EQ(a->message(), "Message");
        EXPECT_EQ(a->buttonTitles(), (std::vector<std::string>{"Close"}));
        EXPECT_EQ(a->cancelButtonIndex(), 0);
        EXPECT_EQ(a->delegate(), nullptr);
        EXPECT_TRUE(a->isVisible());
    }
}

TEST_F(AppDelegateAlertsTest, ServiceAlertsUpTo74CharactersAreTitles) {
    // The byte length and the character count of this sequence differ, so the cases can tell which
    // of the two the 74 limit counts.
    const std::string oslo = "\xc3\xb8";  // one character, two bytes
    struct Case {
        std::string text;
        bool title;
    };
    // 74 copies make 148 bytes but only 74 characters, which must still become a title; one more
    // copy makes 75 characters and a message.
    std::string seventyFourWide;
    for (int i = 0; i < 74; ++i) {
        seventyFourWide += oslo;
    }
    // The empty string falls on the title side: zero characters is within the limit, so the alert
    // has an empty title and no message.
    const Case cases[] = {
        {std::string(74, 'a'), true},
        {std::string(75, 'a'), false},
        {seventyFourWide, true},          // counted in characters, not bytes
        {seventyFourWide + oslo, false},  // 75
        {"", true},
    };
    // Each case must leave exactly one alert. closeAlerts at the end of the loop empties the list,
    // so the next case's onlyAlert does not see this one.
    for (const auto& c : cases) {
        app->didAlert(c.text);
        auto alert = onlyAlert();
        ASSERT_TRUE(alert);
        if (c.title) {
            EXPECT_EQ(alert->title(), c.text);
            EXPECT_EQ(alert->message(), std::nullopt);
        } else {
            EXPECT_EQ(alert->title(), std::nullopt);
            EXPECT_EQ(alert->message(), c.text);
        }
        closeAlerts();
    }
}

TEST_F(AppDelegateAlertsTest, VersionOneErrorCodes) {
    struct Case {
        std::int32_t code;
        std::optional<std::string> title;
        std::optional<std::string> message;
    };
    // The split is at 30000. At 1 and 29999 the generic API title is used, with the server text as
    // the message. At 30000, 30101 and 30103 the server text is the title and there is no message.
    // 30102 is absent because it signs out, as the next test shows.
    const Case cases[] = {
        {29999, api(), "Database on fire"},        {1, api(), "Database on fire"},
        {30000, "Database on fire", std::nullopt}, {30101, "Database on fire", std::nullopt},
        {30103, "Database on fire", std::nullopt},
    };
    for (const auto& c : cases) {
        // The log is cleared each round, so the log check below sees only this code's output.
        logs.clear();
        app->didFailRequest(c.code, std::string("Database on fire"));
        auto alert = onlyAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), c.title) << c.code;
        EXPECT_EQ(alert->message(), c.message) << c.code;
        // Technical errors are logged; the ones written for the user are not.
        EXPECT_EQ(logs.contains("Error when calling API: " + std::to_string(c.code) + " = Database on fire"),
                  c.code < 30000);
        closeAlerts();
    }
    // No code on either side of 30000 triggers a sign-out.
    EXPECT_EQ(didLogOutCount, 0);
}

TEST_F(AppDelegateAlertsTest, AnInvalidKeySignsOutAndSaysSoOnlyWhenSignedIn) {
    signIn(false);
    // Signed in with a password session, 30102 clears the stored session, drops the version 2
    // authorization header and runs the sign-out once.
    app->didFailRequest(30102, std::string("Invalid auth key"));
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_EQ(app->apiV2()->authorizationHeader(), std::nullopt);
    EXPECT_EQ(didLogOutCount, 1);
    auto alert = onlyAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), loggedOut());
    EXPECT_EQ(alert->message(), std::nullopt);
    closeAlerts();

    // Signed out already: signed out again (harmless), without an alert.
    app->didFailRequest(30102, std::string("Invalid auth key"));
    // Without a session the sign-out still runs, so the count reaches 2. Only the alert depends on
    // there having been a session to end.
    EXPECT_EQ(didLogOutCount, 2);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(AppDelegateAlertsTest, TenOfflineFailuresInOneSecondShowOneBannerAndALaterOneAnother) {
    // Nothing listens on this port: every version 1 call fails to connect.
    const std::string closed = server.url("");
    // The URL is taken before the server stops, which leaves an address with no listener. Calls
    // then fail to connect rather than receiving an HTTP status.
    server.stop();
    services.settings().set("service.baseUrl", closed);
    int answered = 0;
    // All ten calls are in flight together, so their failures land in one burst.
    for (int i = 0; i < 10; ++i) {
        app->api()
            ->getLanguages([&](const ApiRequestStatus& status, auto) {
                EXPECT_TRUE(status.isNetworkError());
                ++answered;
                return false;
            })
            .detach();
    }
    // The banner count means something only after all ten callbacks have run.
    runUntil([&] { return answered == 10; });
    // A network failure gives a banner, never an alert, and failures during the rest period add
    // none. Ten failures therefore give exactly one banner.
    ASSERT_EQ(banners().size(), 1u);
    EXPECT_TRUE(alerts().empty());
    auto banner = banners()[0];
    EXPECT_EQ(banner->title(), base::localized("generic_alert_title_error_network"));
    EXPECT_FALSE(banner->title().empty());
    EXPECT_EQ(banner->detail(), "");
    EXPECT_TRUE(banner->image().isNull());
    EXPECT_EQ(banner->backgroundImage().name(), "ToastBackground.png");
    EXPECT_EQ(banner->titleColor(), ui::Color::whiteColor());
    EXPECT_EQ(banner->detailColor(), ui::Color::whiteColor());
    EXPECT_EQ(banner->superview().get(), app->window().get());

    // The banner hides itself after two seconds.
    driver.advance(1.9);
    EXPECT_TRUE(banner->isShowing());
    driver.advance(0.2);
    EXPECT_FALSE(banner->isShowing());
    EXPECT_TRUE(banners().empty());

    // 1.9 + 0.2 + 1.9 = 4.0 s since the burst, past the three-second rest, so the next failure
    // shows a new banner.
    driver.advance(1.9);  // four seconds after the burst
    auto languages = app->api()->getLanguages([&](const ApiRequestStatus&, auto) {
        ++answered;
        return false;
    });
    runUntil([&] { return answered == 11; });
    EXPECT_EQ(banners().size(), 1u);
}

TEST_F(AppDelegateAlertsTest, TheBannerRestsForThreeSeconds) {
    app->didFailNetwork(true);
    // At 2.5 s the first banner has already hidden after two seconds. It is still within three
    // seconds of being shown, though, so no second banner appears.
    driver.advance(2.5);
    app->didFailNetwork(false);
    EXPECT_TRUE(banners().empty());  // the first has hidden, no second one yet
    driver.advance(0.5);
    // 2.5 + 0.5 = 3.0 s since the first banner. The suppressed call at 2.5 s did not restart the
    // rest period, and exactly three seconds is enough.
    app->didFailNetwork(false);  // three seconds exactly: shown again
    EXPECT_EQ(banners().size(), 1u);

    // The clock set back by a minute: the last banner lies more than three
    // seconds away, if in the future.
    driver.advance(2.5);
    // Moving the wall clock back 60 s puts the last banner 57.5 s in the future. A new banner
    // still shows, so the gap is judged by its size and not only forward in time.
    services.loop().setWallTime(services.loop().now() - std::chrono::seconds(60));
    app->didFailNetwork(false);
    EXPECT_EQ(banners().size(), 1u);
}

TEST_F(AppDelegateAlertsTest, VersionTwoClientErrors) {
    struct Case {
        std::int32_t status;
        std::int64_t code;
        bool signsOut;
        std::optional<std::string> title;
        std::optional<std::string> message;
    };
    // 401 and 403 sign out whatever the code. For other statuses the split is at 20000: below it
    // the generic title is used and the code is logged; at 20000 or above the message becomes the
    // title and nothing is logged.
    const Case cases[] = {
        {401, 10, true, std::nullopt, std::nullopt},
        {403, 25000, true, std::nullopt, std::nullopt},
        {402, 10, false, api(), "Payment refused"},
        {404, 19999, false, api(), "Payment refused"},
        {400, 20000, false, "Payment refused", std::nullopt},
        {409, 20001, false, "Payment refused", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new sign-in each round, because the sign-out cases end the session. `before` lets the
        // count check look only at this case.
        signIn(false);
        const int before = didLogOutCount;
        logs.clear();
        app->didFailWithClientError(clientError(c.code, "Payment refused"), c.status);
        EXPECT_EQ(SessionStorage::hasSession(), !c.signsOut) << c.status;
        EXPECT_EQ(didLogOutCount, before + (c.signsOut ? 1 : 0)) << c.status;
        auto alert = onlyAlert();
        ASSERT_TRUE(alert);
        // On sign-out the server's message is not shown; the logged-out title replaces it.
        if (c.signsOut) {
            EXPECT_EQ(alert->title(), loggedOut());
            EXPECT_EQ(alert->message(), std::nullopt);
        } else {
            EXPECT_EQ(alert->title(), c.title) << c.status;
            EXPECT_EQ(alert->message(), c.message) << c.status;
            EXPECT_EQ(logs.contains("Client error when calling REST API: " + std::to_string(c.code)),
                      c.code < 20000);
        }
        closeAlerts();
    }
}

TEST_F(AppDelegateAlertsTest, AServerErrorIsLoggedInFullAndShowsItsMessage) {
    ServerError e;
    e.setMessage(std::string("Try again later"));
    e.setExceptionType(std::string("NullPointer"));
    e.setExceptionMessage(std::string("x was null"));
    e.setStackTrace(std::string("at Foo.bar"));
    // Status 200 is included because the handling does not depend on the status: all three give
    // the same alert and the same log.
    for (int status : {500, 503, 200}) {
        logs.clear();
        app->didFailWithServerError(e, status);
        auto alert = onlyAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), api());
        EXPECT_EQ(alert->message(), "Try again later");
        // Five log lines in a fixed order: a header, then each field prefixed with its name.
        EXPECT_EQ(logs.lines(),
                  (std::vector<std::string>{"Server error when calling REST API:", "message: Try again later",
                                            "exceptionType: NullPointer", "exceptionMessage: x was null",
                                            "stackTrace: at Foo.bar"}));
        closeAlerts();
    }
}

TEST_F(AppDelegateAlertsTest, OtherVersionTwoFailures) {
    // A time-out is network trouble: the banner, no alert.
    app->didFailWithError(urlError(platform::url_error::kTimedOut, "The request timed out."));
    // A time-out in the URL domain shows the banner and no alert, but it is still logged with its
    // description.
    EXPECT_EQ(banners().size(), 1u);
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(logs.contains("Error when calling REST API: The request timed out."));

    // A bad server answer is not: an alert with the description.
    app->didFailWithError(urlError(platform::url_error::kBadServerResponse, "The server sent a bad answer."));
    auto alert = onlyAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), std::nullopt);
    EXPECT_EQ(alert->message(), "The server sent a bad answer.");
    closeAlerts();

    // A network code in another domain is not network trouble.
    ApiV2Error mapping;
    mapping.domain = ApiV2Error::kMappingErrorDomain;
    // Same number as the time-out, but in the mapping domain: an alert. The banner count stays at
    // 1 because the earlier banner is still up; the clock has not moved.
    mapping.code = platform::url_error::kTimedOut;
    mapping.description = "Unmappable";
    app->didFailWithError(mapping);
    EXPECT_EQ(onlyAlert()->message(), "Unmappable");
    EXPECT_EQ(banners().size(), 1u);
}

// The version 2 client's failures over real HTTP reach these rules.
TEST_F(AppDelegateAlertsTest, VersionTwoAnswersOverHttp) {
    signIn(false);
    // A client error body with 404 does not sign out.
    server.enqueue(test::ScriptedReply::json(R"({"Code":20404,"Message":"Gone fishing"})", 404));
    auto gone = app->apiV2()->testGone();
    // The reply arrives asynchronously, so the loop runs until the alert appears.
    runUntil([&] { return !alerts().empty(); });
    EXPECT_EQ(onlyAlert()->title(), "Gone fishing");
    EXPECT_TRUE(SessionStorage::hasSession());
    closeAlerts();
    // The key went along.
    EXPECT_EQ(server.requests().back().header("Authorization"),
              std::string("Token token=\"") + kAuthKey + "\"");

    // A 401 without an error body is no client error: reported, not signed out.
    server.enqueue(test::ScriptedReply::json("", 401));
    // With an empty body there is no client error to parse. The failure takes the other-error
    // path, an alert with no title, and the session stays despite the 401.
    auto unauthorised = app->apiV2()->testNeedsAuthentication();
    runUntil([&] { return !alerts().empty(); });
    EXPECT_EQ(onlyAlert()->title(), std::nullopt);
    EXPECT_TRUE(SessionStorage::hasSession());
    closeAlerts();

    // A 401 with one signs out.
    server.enqueue(test::ScriptedReply::json(R"({"Code":10,"Message":"Please sign in."})", 401));
    // The test waits on the sign-out count rather than the alert list, because the sign-out is
    // what this reply must cause.
    auto signingOut = app->apiV2()->testNeedsAuthentication();
    runUntil([&] { return didLogOutCount == 1; });
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_EQ(onlyAlert()->title(), loggedOut());
    // Every request here carried the key; none of it may reach the log.
    expectNoSecretsLogged();
}

}  // namespace
}  // namespace ridenear::app
