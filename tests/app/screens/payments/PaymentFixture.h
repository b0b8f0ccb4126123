#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../driver/DriverFixture.h"
#include "app/screens/payments/PayAuthorizeViewController.h"
#include "app/screens/payments/PayConfirmViewController.h"
#include "app/screens/payments/PayEnterCardDetailsViewController.h"
#include "app/screens/payments/PaySelectAmountViewController.h"
#include "app/screens/payments/PayShowReceiptViewController.h"
#include "app/screens/payments/PayStartViewController.h"
#include "app/screens/payments/PaymentScreens.h"
#include "app/screens/payments/PaymentViews.h"
#include "platform/linux/HttpCardTokenizer.h"
#include "render/ScreenRenderer.h"
#include "ui/Containers.h"

namespace ridenear::app::testing {

// The real HTTP client, except that the answers of the next `loseAnswers`
// payment requests are lost on the way back: the request reaches the
// service (and pays), the app sees the connection drop.
class AnswerLosingHttpClient final : public platform::HttpClient {
  public:
    explicit AnswerLosingHttpClient(std::shared_ptr<platform::HttpClient> inner) : inner_(std::move(inner)) {}

    base::Cancellable start(platform::HttpRequest request, Completion completion,
                            Progress progress) override {
        const bool isPayment = request.method == "POST" && request.url.ends_with("/v2/payments");
        if (isPayment) {
            ++payments;
            for (const auto& [name, value] : request.headers) {
                if (name == "Idempotency-Key") {
                    lastPaymentKey = value;
                }
            }
        }
        const bool lose = isPayment && loseAnswers > 0;
        if (lose) {
            --loseAnswers;
        }
        return inner_->start(
            std::move(request),
            [lose, completion = std::move(completion)](platform::HttpResult result) {
                if (lose) {
                    result =
                        platform::HttpResult{{},
                                             platform::HttpError{platform::url_error::kNetworkConnectionLost,
                                                                 "The network connection was lost."}};
                }
                completion(std::move(result));
            },
            std::move(progress));
    }
    void startAndWait(platform::HttpRequest request, Completion completion) override {
        inner_->startAndWait(std::move(request), std::move(completion));
    }

    int loseAnswers = 0;
    int payments = 0;
    std::string lastPaymentKey;

  private:
    std::shared_ptr<platform::HttpClient> inner_;
};

// A screen of the app that opens the payment flow as the chat and the
// profile do: it registers "showPay" and hands over a PaymentInfo.
class PayOpener : public ui::ViewController {
  public:
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) override {
        if (segue.identifier() == kShowPay) {
            payments::handOn(segue, info);
        }
    }
    std::shared_ptr<PaymentInfo> info;
};

// The app against the real reference service, signed in as a payer, with a
// driver to pay.
class PaymentFixture : public DriverFixture {
  protected:
    PaymentFixture() {
        if (const char* dir = std::getenv("RIDENEAR_SHOTS_DIR"); dir != nullptr && *dir != 0) {
            shotsDir = dir;
            renderer = std::make_unique<render::ScreenRenderer>();
            renderer->install();
        }
        losing = std::make_shared<AnswerLosingHttpClient>(services.services().httpClient);
        services.services().httpClient = losing;
        services.services().cardTokenizer = std::make_shared<platform::native::HttpCardTokenizer>(
            losing,
            platform::native::HttpCardTokenizer::Options{
                "http://127.0.0.1:" + std::to_string(service.process().port()) + "/cardprocessor/v1/tokens",
                "pk_test_ridenear_local"});
        services.reinstall();
        payer = signUp("payer");
        driverAccount = signUp("driverdan");
        storeSession(payer);
        launchAt();
    }

    // Opens the flow to pay the driver, as the chat does.
    void openFlow() {
        opener = std::make_shared<PayOpener>();
        opener->info = std::make_shared<PaymentInfo>(driverAccount.person);
        opener->info->setCurrency(std::string("NOK"));
        navigation()->pushViewController(opener, false);
        driver.settle();
        opener->addSegue(showPaySegue());
        opener->performSegueWithIdentifier(kShowPay, nullptr);
        finishExchanges();
    }
    std::shared_ptr<ui::NavigationController> flow() {
        auto stack = driver.presentedStack();
        return stack.empty() ? nullptr : std::dynamic_pointer_cast<ui::NavigationController>(stack.back());
    }
    template <typename Screen>
    std::shared_ptr<Screen> top() {
        auto nav = flow();
        return nav ? std::dynamic_pointer_cast<Screen>(nav->topViewController()) : nullptr;
    }
    void typePin(const std::string& digits) {
        auto pin = top<PayAuthorizeViewController>();
        ASSERT_TRUE(pin);
        ASSERT_TRUE(driver.typeText(*pin->textCode, digits));
        driver.advance(0.2);
        finishExchanges();
    }
    void enterAmount(const std::string& text) {
        auto amount = top<PaySelectAmountViewController>();
        ASSERT_TRUE(amount);
        ASSERT_TRUE(driver.typeText(*amount->textAmount, text));
        driver.advance(0.05);
        ASSERT_TRUE(driver.tap(*amount->barButtonNext));
        driver.settle();
    }
    // Slides the coin all the way (in a few moves) and lets go.
    void slideToPay() {
        auto confirm = top<PayConfirmViewController>();
        ASSERT_TRUE(confirm);
        ASSERT_TRUE(driver.drag(*confirm->panCoin, {{80, 0}, {80, 0}, {80, 0}, {80, 0}}));
        finishExchanges();
    }
    void closeAlerts() {
        while (driver.topAlert()) {
            ASSERT_TRUE(driver.pressAlertButton(0));
            driver.settle();
        }
    }

    // The card a payer stored before (tokenised by the card processor
    // stand-in, saved with the PIN over the wire, as the app does).
    void storeCard(const Account& account, const std::string& pin) {
        const unsigned short port = service.process().port();
        auto token = service::test::httpRequest(
            port, "POST", "/cardprocessor/v1/tokens", "application/x-www-form-urlencoded",
            service::test::formEncode({{"card[number]", "4242424242424242"},
                                       {"card[exp_month]", "12"},
                                       {"card[exp_year]", "2099"},
                                       {"card[cvc]", "123"}}),
            {{"Authorization", "Bearer pk_test_ridenear_local"}});
        ASSERT_EQ(token.status, 200) << token.body;
        const std::string id(boost::json::parse(token.body).as_object().at("id").as_string());
        auto saved =
            service::test::httpRequest(port, "PUT", "/v2/paymentcard", "application/x-www-form-urlencoded",
                                       service::test::formEncode({{"Token", id}, {"PinCode", pin}}),
                                       {{"Authorization", "Token token=\"" + account.key + "\""}});
        ASSERT_EQ(saved.status, 200) << saved.body;
    }
    // The payment messages between payer and driver, as the service has them.
    int paymentsMade() {
        auto r = service::test::httpRequest(service.process().port(), "GET",
                                            "/v2/messages/conversations/" + *driverAccount.person.pid(), "",
                                            "", {{"Authorization", "Token token=\"" + payer.key + "\""}});
        EXPECT_EQ(r.status, 200) << r.body;
        int n = 0;
        const boost::json::value messages = boost::json::parse(r.body);
        for (const auto& m : messages.as_array()) {
            if (m.as_object().at("MessageType").as_string() == "Pay") {
                ++n;
            }
        }
        return n;
    }

    // With RIDENEAR_SHOTS_DIR set, the window as a PNG there (to look at).
    void shot(const std::string& name) {
        if (!renderer) {
            return;
        }
        std::string error;
        EXPECT_TRUE(renderer->writePng(*window, 2, std::filesystem::path(shotsDir) / name, error)) << error;
    }

    std::string shotsDir;
    std::unique_ptr<render::ScreenRenderer> renderer;
    std::shared_ptr<AnswerLosingHttpClient> losing;
    Account payer;
    Account driverAccount;
    std::shared_ptr<PayOpener> opener;
};

}  // namespace ridenear::app::testing
