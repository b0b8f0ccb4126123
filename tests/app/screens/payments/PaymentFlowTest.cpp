// The payment flow against the reference service: the PIN, the amount, the
// coin, the receipt and its retry; the flow's state and region rules.

#include <gtest/gtest.h>

#include <filesystem>

#include "PaymentFixture.h"
#include "app/helpers/CardEntry.h"
#include "app/helpers/PayHelper.h"
#include "base/AmountFormat.h"
#include "base/Localization.h"

namespace ridenear::app {
namespace {

using namespace testing;
using Receipt = PayShowReceiptViewController;

base::Decimal dec(const char* text) {
    return *base::Decimal::fromString(text);
}

TEST(PaymentInfoRules, AmountsAreReadAndWrittenExactlyInTheFlowsLocale) {
    const struct {
        const char* locale;
        const char* typed;
        std::optional<const char*> amount;
        const char* formatted;
    } cases[] = {
        {"nb_NO", "150", "150", "150"},       {"nb_NO", "12,5", "12.5", "12,50"},
        {"nb_NO", "100,00", "100", "100"},    {"nb_NO", "12345,67", "12345.67", "12345,67"},  // no grouping
        {"nb_NO", "12.5", std::nullopt, ""},  // not this locale's separator
        {"nb_NO", "1,2,3", std::nullopt, ""}, {"en_US", "12.5", "12.5", "12.50"},
        {"en_US", "0.1", "0.1", "0.10"},      {"en_US", "abc", std::nullopt, ""},
        {"en_US", "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        PaymentInfo info(c.typed, c.locale);
        if (!c.amount) {
            EXPECT_FALSE(info.amount()) << c.locale << " " << c.typed;
            EXPECT_FALSE(info.hasAmountAboveZero());
            continue;
        }
        ASSERT_TRUE(info.amount()) << c.locale << " " << c.typed;
        EXPECT_EQ(*info.amount(), dec(*c.amount)) << c.typed;
        EXPECT_EQ(info.amountFormatted(), c.formatted) << c.locale << " " << c.typed;
    }
    // Three decimals are cut, not rounded; an exact value never passes
    // through a double (0.1 + 0.2 stays 0.30).
    PaymentInfo nb("", "nb_NO");
    nb.setAmount(dec("99.999"));
    EXPECT_EQ(nb.amountFormatted(), "99,99");
    nb.setAmount(dec("12.345"));
    EXPECT_EQ(nb.amountFormatted(), "12,34");
    nb.setAmount(dec("0.30"));
    EXPECT_EQ(nb.amountFormatted(), "0,30");
    nb.setAmount(dec("9999999999999.99"));
    EXPECT_EQ(nb.amountFormatted(), "9999999999999,99");
    EXPECT_EQ(PaymentInfo().pinCode(), kPinCodeNone);
    // The receipt-style currency text through ICU.
    EXPECT_EQ(base::formatCurrencyAmount(dec("1250.5"), "NOK", "en_US"), "NOK\u00a01,250.50");
}

TEST(PayHelperRules, PaymentsAreOfferedInNorwayAndDenmarkInTheirCurrencies) {
    const struct {
        const char* locale;
        bool available;
        const char* currency;
    } cases[] = {
        {"nb_NO", true, "NOK"}, {"da_DK", true, "DKK"},  {"da_dk", true, "DKK"},
        {"en_DK", true, "DKK"}, {"sv_SE", false, "NOK"}, {"en_US", false, "NOK"},
        {"en", true, "NOK"},    {"", true, "NOK"},       {"nb_NO@currency=SEK", true, "NOK"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PayHelper::isPayAvailableForRegion(c.locale), c.available) << c.locale;
        EXPECT_EQ(PayHelper::getCurrencyFromLocale(c.locale), c.currency) << c.locale;
    }
}

TEST(PaymentScreenTexts, EveryKeyThePaymentScreensUseIsWrittenInEnglishAndNorwegian) {
    namespace fs = std::filesystem;
    const fs::path resources(RIDENEAR_RESOURCE_DIR);
    const auto en = base::Localization::load(resources / "strings", "en");
    const auto nb = base::Localization::load(resources / "strings", "nb");
    for (const char* key : {"payment_authorize_title",
                            "payment_authorize_label_caption",
                            "payment_enter_new_pin_title",
                            "payment_enter_new_pin_label_caption",
                            "payment_confirm_new_pin_title",
                            "payment_confirm_new_pin_label_caption",
                            "payment_select_amount_title",
                            "payment_select_amount_button_next",
                            "payment_confirm_title",
                            "payment_confirm_label_is_payed_to",
                            "payment_confirm_label_slide_to_pay",
                            "payment_receipt_title",
                            "payment_receipt_label_caption_amount",
                            "payment_receipt_label_caption_recipient",
                            "payment_receipt_label_status_success",
                            "payment_receipt_label_status_failure",
                            "payment_receipt_button_dismiss",
                            "payment_receipt_button_retry",
                            "payment_enter_credit_card_title",
                            "payment_enter_credit_card_label_caption",
                            "payment_enter_credit_card_button_next",
                            "payment_enter_credit_card_placeholder_card_number",
                            "payment_enter_credit_card_placeholder_expiration_date",
                            "payment_enter_credit_card_placeholder_cvc",
                            "payment_help_cvc_button_ok",
                            "generic_alert_button_close"}) {
        EXPECT_FALSE(en->text(key).empty()) << key;
        EXPECT_FALSE(nb->text(key).empty()) << key;
    }
    EXPECT_EQ(en->plural("payment_authorize_label_num_tries_left", 2), "%d tries left");
    EXPECT_FALSE(nb->plural("payment_authorize_label_num_tries_left", 1).empty());
}

class PaymentFlow : public PaymentFixture {};

TEST_F(PaymentFlow, APayerWithACardAuthorisesTypesAnAmountSlidesAndSeesTheReceipt) {
    storeCard(payer, "2468");
    openFlow();
    auto pin = top<PayAuthorizeViewController>();
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->pinAction(), PinAction::Authorize);
    EXPECT_EQ(pin->title(), "Pay");
    EXPECT_EQ(pin->labelTitle->text(), "ENTER YOUR PAYMENT PIN");
    shot("pay-pin.png");

    // A wrong PIN: the boxes empty, the tries left are shown.
    typePin("1357");
    EXPECT_EQ(top<PayAuthorizeViewController>(), pin);
    EXPECT_EQ(pin->labelInfo->text(), "2 tries left");
    EXPECT_EQ(pin->labelPinDigitOne->text(), "-");
    shot("pay-pin-wrong.png");
    EXPECT_EQ(pin->paymentInfo()->pinCode(), kPinCodeNone);

    // Digits only, at most four; a fifth is ignored.
    ASSERT_TRUE(driver.typeText(*pin->textCode, "2a4"));
    EXPECT_EQ(pin->textCode->text(), "24");
    EXPECT_EQ(pin->labelPinDigitTwo->text(), "\u25CF");
    EXPECT_EQ(pin->labelPinDigitThree->text(), "-");
    shot("pay-pin-two-digits.png");
    typePin("68");
    auto amount = top<PaySelectAmountViewController>();
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->paymentInfo()->pinCode(), 2468);
    EXPECT_EQ(amount->labelCurrency->text(), "NOK");

    // The amount: the locale's separator once, two decimals at most.
    EXPECT_FALSE(amount->barButtonNext->isEnabled());
    ASSERT_TRUE(driver.typeText(*amount->textAmount, "0"));
    driver.advance(0.05);
    EXPECT_FALSE(amount->barButtonNext->isEnabled());
    ASSERT_TRUE(driver.typeText(*amount->textAmount, "150.505,x"));
    EXPECT_EQ(amount->textAmount->text(), "0150.50");
    shot("pay-amount.png");
    ASSERT_TRUE(driver.clearText(*amount->textAmount));
    enterAmount("150.5");
    auto confirm = top<PayConfirmViewController>();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->labelAmount->text(), "150.50");
    EXPECT_EQ(confirm->labelCurrency->text(), "NOK");
    EXPECT_EQ(confirm->labelUsername->text(), "driverdan");
    EXPECT_EQ(paymentsMade(), 0);
    shot("pay-confirm.png");

    slideToPay();
    auto receipt = top<Receipt>();
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->paymentState(), Receipt::PaymentState::Succeeded);
    EXPECT_FALSE(receipt->viewReceipt->isHidden());
    EXPECT_TRUE(receipt->buttonRetry->isHidden());
    EXPECT_EQ(receipt->labelStatus->text(), "PAYMENT COMPLETE");
    EXPECT_EQ(receipt->labelAmount->text(), "150.50");
    EXPECT_EQ(receipt->labelCurrency->text(), "NOK");
    EXPECT_EQ(receipt->labelReceiverUsername->text(), "driverdan");
    EXPECT_TRUE(receipt->labelReference->text().starts_with("RN-")) << receipt->labelReference->text();
    EXPECT_FALSE(receipt->labelDate->text().empty());
    EXPECT_EQ(paymentsMade(), 1);
    EXPECT_EQ(losing->lastPaymentKey.size(), 32u);
    shot("pay-receipt.png");

    // The coin cannot pay twice; the receipt does not pay again when it
    // shows again; dismiss closes the whole flow.
    EXPECT_FALSE(confirm->panCoin->isEnabled());
    receipt->viewWillAppear(false);
    finishExchanges();
    EXPECT_EQ(paymentsMade(), 1);
    ASSERT_TRUE(driver.tap(*receipt->buttonDismiss));
    driver.settle();
    EXPECT_FALSE(flow());
    EXPECT_EQ(losing->payments, 1);
}

TEST_F(PaymentFlow, ALostAnswerOffersRetryAndTheRetryDoesNotPayTwice) {
    storeCard(payer, "1111");
    openFlow();
    typePin("1111");
    enterAmount("75");
    losing->loseAnswers = 1;
    slideToPay();
    closeAlerts();
    auto receipt = top<Receipt>();
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->paymentState(), Receipt::PaymentState::Failed);
    EXPECT_FALSE(receipt->failedAmount());
    EXPECT_FALSE(receipt->buttonRetry->isHidden());
    EXPECT_EQ(receipt->labelStatus->text(), "PAYMENT FAILED");
    EXPECT_TRUE(receipt->viewReceipt->isHidden());
    shot("pay-receipt-failed.png");
    const std::string firstKey = losing->lastPaymentKey;
    // The service did take it.
    EXPECT_EQ(paymentsMade(), 1);

    ASSERT_TRUE(driver.tap(*receipt->buttonRetry));
    EXPECT_FALSE(receipt->buttonDismiss->isEnabled());  // while paying
    finishExchanges();
    EXPECT_EQ(receipt->paymentState(), Receipt::PaymentState::Succeeded);
    EXPECT_EQ(receipt->labelAmount->text(), "75");
    EXPECT_EQ(losing->payments, 2);
    EXPECT_EQ(losing->lastPaymentKey, firstKey);
    EXPECT_EQ(paymentsMade(), 1);
}

TEST_F(PaymentFlow, AnAmountTheServiceRefusesLeadsBackToANewAmount) {
    storeCard(payer, "1111");
    openFlow();
    typePin("1111");
    for (const char* typed : {"0.50", "10000.01"}) {
        enterAmount(typed);
        slideToPay();
        closeAlerts();
        auto receipt = top<Receipt>();
        ASSERT_TRUE(receipt) << typed;
        EXPECT_EQ(receipt->paymentState(), Receipt::PaymentState::Failed) << typed;
        EXPECT_TRUE(receipt->failedAmount()) << typed;
        ASSERT_TRUE(driver.tap(*receipt->buttonRetry));
        driver.settle();
        auto amount = top<PaySelectAmountViewController>();
        ASSERT_TRUE(amount) << typed;
        EXPECT_FALSE(amount->paymentInfo()->amount());
        EXPECT_FALSE(amount->paymentInfo()->paymentKey());
        EXPECT_EQ(amount->paymentInfo()->pinCode(), 1111);
    }
    enterAmount("10000");
    slideToPay();
    EXPECT_EQ(top<Receipt>()->paymentState(), Receipt::PaymentState::Succeeded);
    EXPECT_EQ(top<Receipt>()->labelAmount->text(), "10000");
    EXPECT_EQ(paymentsMade(), 1);
}

TEST_F(PaymentFlow, ThreeWrongPinsLeadToChoosingANewPin) {
    storeCard(payer, "1111");
    openFlow();
    auto pin = top<PayAuthorizeViewController>();
    typePin("2222");
    closeAlerts();
    EXPECT_EQ(pin->labelInfo->text(), "2 tries left");
    typePin("2222");
    EXPECT_EQ(pin->labelInfo->text(), "1 try left");
    ASSERT_TRUE(driver.typeText(*pin->textCode, "2222"));
    driver.advance(0.1);
    finishExchanges();
    EXPECT_EQ(pin->labelInfo->text(), "0 tries left");
    EXPECT_TRUE(pin->isLeaving());
    // Typing meanwhile is ignored.
    driver.typeText(*pin->textCode, "9");
    EXPECT_EQ(pin->textCode->text(), "");
    driver.advance(0.3);
    driver.settle();
    auto fresh = top<PayAuthorizeViewController>();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, pin);
    EXPECT_EQ(fresh->pinAction(), PinAction::EnterNewPin);
    EXPECT_EQ(fresh->title(), "New PIN");
}

TEST_F(PaymentFlow, AFirstTimePayerChoosesAndConfirmsANewPin) {
    openFlow();
    auto enter = top<PayAuthorizeViewController>();
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->pinAction(), PinAction::EnterNewPin);
    EXPECT_TRUE(driver.openAlerts().empty());  // no card is no error
    typePin("0042");
    auto confirm = top<PayAuthorizeViewController>();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->pinAction(), PinAction::ConfirmNewPin);
    shot("pay-confirm-new-pin.png");
    EXPECT_EQ(confirm->paymentInfo()->pinCode(), 42);
    EXPECT_FALSE(confirm->navigationItem().leftBarButtonItem());
    // Another PIN: shaken, cleared, the first is still expected.
    typePin("0043");
    EXPECT_EQ(top<PayAuthorizeViewController>(), confirm);
    EXPECT_EQ(confirm->textCode->text(), "");
    EXPECT_EQ(confirm->paymentInfo()->pinCode(), 42);
}

TEST(CardEntryRules, NumbersAreGroupedCheckedAndTypedByBrand) {
    const struct {
        const char* typed;
        CardType type;
        const char* grouped;
        bool valid;
    } cases[] = {
        {"4242424242424242", CardType::Visa, "4242 4242 4242 4242", true},
        {"4242424242424241", CardType::Visa, "4242 4242 4242 4241", false},  // Luhn
        {"5555-5555-5555-4444", CardType::MasterCard, "5555 5555 5555 4444", true},
        {"2223003122003222", CardType::MasterCard, "2223 0031 2200 3222", true},
        {"378282246310005", CardType::AmericanExpress, "3782 822463 10005", true},
        {"30569309025904", CardType::DinersClub, "3056 930902 5904", true},
        {"6011111111111117", CardType::Discover, "6011 1111 1111 1117", true},
        {"3530111333300000", CardType::JCB, "3530 1113 3330 0000", true},
        {"42424", CardType::Visa, "4242 4", false},
    };
    for (const auto& c : cases) {
        auto n = CardNumber::parse(c.typed);
        ASSERT_TRUE(n) << c.typed;
        EXPECT_EQ(n->type(), c.type) << c.typed;
        EXPECT_EQ(n->formatted(), c.grouped) << c.typed;
        EXPECT_EQ(n->isValid(), c.valid) << c.typed;
    }
    EXPECT_EQ(CardNumber::parse("4242")->formatted(true), "4242 ");
    EXPECT_FALSE(CardNumber::parse("42424242424242424")->isPartiallyValid());  // a 17th digit
    EXPECT_FALSE(CardNumber::parse("3782822463100051")->isPartiallyValid());   // 16 for American Express
    EXPECT_FALSE(CardNumber::parse("4242x"));

    // Expiry: month first, then the year; not before this month.
    EXPECT_FALSE(CardExpiry::parse("13")->isPartiallyValid());
    EXPECT_FALSE(CardExpiry::parse("2")->isPartiallyValid());
    EXPECT_EQ(CardExpiry::parse("05")->formatted(true), "05/");
    EXPECT_EQ(CardExpiry::parse("0527")->formatted(), "05/27");
    EXPECT_TRUE(CardExpiry::parse("05/27")->isValidDate(2026, 12));
    EXPECT_TRUE(CardExpiry::parse("12/26")->isValidDate(2026, 12));
    EXPECT_FALSE(CardExpiry::parse("11/26")->isValidDate(2026, 12));
    EXPECT_TRUE(CardExpiry::parse("11/2027")->isValidDate(2026, 12));
    EXPECT_FALSE(CardExpiry::parse("00/27")->isPartiallyValid());

    // Security codes: four digits for American Express, three for the rest.
    EXPECT_TRUE(CardCvc::parse("1234")->isValid(CardType::AmericanExpress));
    EXPECT_FALSE(CardCvc::parse("1234")->isPartiallyValid(CardType::Visa));
    EXPECT_TRUE(CardCvc::parse("123")->isValid(CardType::Visa));
    EXPECT_FALSE(CardCvc::parse("123")->isValid(CardType::AmericanExpress));
}

TEST_F(PaymentFlow, AFirstTimePayerSetsAPinEntersACardPaysAndTheSecondPaymentUsesThem) {
    openFlow();
    typePin("1357");
    typePin("1357");
    auto card = top<PayEnterCardDetailsViewController>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->paymentInfo()->pinCode(), 1357);
    EXPECT_FALSE(card->barButtonNext->isEnabled());

    ASSERT_TRUE(driver.typeText(*card->textCardNumber, "4242424242424241"));
    EXPECT_EQ(card->textCardNumber->text(), "4242 4242 4242 4241");
    EXPECT_TRUE(card->textCardNumber->isFirstResponder());  // a wrong check digit keeps the focus
    driver.deleteBackward(*card->textCardNumber);
    EXPECT_EQ(card->textCardNumber->text(), "4242 4242 4242 424");
    ASSERT_TRUE(driver.typeText(*card->textCardNumber, "27"));  // the 17th digit is refused
    EXPECT_EQ(card->textCardNumber->text(), "4242 4242 4242 4242");
    EXPECT_TRUE(card->textExpiry->isFirstResponder());
    ASSERT_TRUE(driver.typeText(*card->textExpiry, "1399"));  // no month 13
    EXPECT_EQ(card->textExpiry->text(), "1");
    ASSERT_TRUE(driver.typeText(*card->textExpiry, "299"));
    EXPECT_EQ(card->textExpiry->text(), "12/99");
    EXPECT_TRUE(card->textCvc->isFirstResponder());
    ASSERT_TRUE(driver.typeText(*card->textCvc, "1234"));
    EXPECT_EQ(card->textCvc->text(), "123");
    EXPECT_TRUE(card->barButtonNext->isEnabled());
    shot("pay-card.png");

    ASSERT_TRUE(driver.tap(*card->barButtonNext));
    finishExchanges();
    auto amount = top<PaySelectAmountViewController>();
    ASSERT_TRUE(amount);
    // The card is gone from the screen once tokenised.
    EXPECT_EQ(card->textCardNumber->text(), "");
    EXPECT_EQ(card->textCvc->text(), "");
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find("4242424242424242"), std::string::npos) << line;
    }
    enterAmount("42");
    slideToPay();
    ASSERT_TRUE(top<Receipt>());
    EXPECT_EQ(top<Receipt>()->paymentState(), Receipt::PaymentState::Succeeded);
    ASSERT_TRUE(driver.tap(*top<Receipt>()->buttonDismiss));
    driver.settle();

    // Again: the stored card and the PIN.
    openFlow();
    auto pin = top<PayAuthorizeViewController>();
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->pinAction(), PinAction::Authorize);
    typePin("1357");
    enterAmount("58");
    slideToPay();
    EXPECT_EQ(top<Receipt>()->paymentState(), Receipt::PaymentState::Succeeded);
    EXPECT_EQ(paymentsMade(), 2);
}

TEST_F(PaymentFlow, ACardTheProcessorRefusesShowsItsMessageAndNextComesBack) {
    openFlow();
    typePin("1111");
    typePin("1111");
    auto card = top<PayEnterCardDetailsViewController>();
    ASSERT_TRUE(card);
    // A publishable key the processor does not know: it answers with its error.
    services.services().cardTokenizer = std::make_shared<platform::native::HttpCardTokenizer>(
        losing,
        platform::native::HttpCardTokenizer::Options{
            "http://127.0.0.1:" + std::to_string(service.process().port()) + "/cardprocessor/v1/tokens",
            "pk_wrong"});
    services.reinstall();
    ASSERT_TRUE(driver.typeText(*card->textCardNumber, "4242424242424242"));
    ASSERT_TRUE(driver.typeText(*card->textExpiry, "1299"));
    ASSERT_TRUE(driver.typeText(*card->textCvc, "123"));
    ASSERT_TRUE(driver.tap(*card->barButtonNext));
    EXPECT_FALSE(card->barButtonNext->isEnabled());
    finishExchanges();
    ASSERT_TRUE(driver.topAlert());
    EXPECT_FALSE(driver.topAlert()->title().value_or("").empty());
    closeAlerts();
    EXPECT_TRUE(card->barButtonNext->isEnabled());
    EXPECT_EQ(top<PayEnterCardDetailsViewController>(), card);
}

TEST_F(PaymentFlow, TheCoinRollsBackUnlessReleasedAtTheEnd) {
    storeCard(payer, "1111");
    openFlow();
    typePin("1111");
    enterAmount("20");
    auto confirm = top<PayConfirmViewController>();
    ASSERT_TRUE(confirm);
    const double rest = confirm->minX();
    const double end = confirm->maxX();
    EXPECT_DOUBLE_EQ(rest, 45);
    EXPECT_DOUBLE_EQ(end, 320 - 45);

    // Half way: the label is 37.5 % opaque; from 0.8 of the way on, gone.
    ASSERT_TRUE(confirm->panCoin->begin());
    confirm->panCoin->moveBy({end / 2 - rest, 0});
    EXPECT_NEAR(confirm->labelSlideToPay->alpha(), 0.375, 1e-6);
    shot("pay-confirm-half-way.png");
    confirm->panCoin->moveBy({end * 0.8 - end / 2, 0});
    EXPECT_NEAR(confirm->labelSlideToPay->alpha(), 0, 1e-6);
    // One point short of the end, released: it rolls back in 0.15 s.
    confirm->panCoin->moveBy({end - 1 - end * 0.8, 0});
    ASSERT_TRUE(confirm->panCoin->end());
    EXPECT_TRUE(confirm->displayLink());
    driver.advance(0.2);
    EXPECT_DOUBLE_EQ(confirm->viewCoin->center().x, rest);
    EXPECT_DOUBLE_EQ(confirm->labelSlideToPay->alpha(), 1);
    EXPECT_FALSE(confirm->displayLink());
    EXPECT_EQ(top<PayConfirmViewController>(), confirm);
    EXPECT_EQ(paymentsMade(), 0);
    // The star turned by the distance over the radius.
    EXPECT_DOUBLE_EQ(confirm->getAngleFromPosition(rest + 30), 1.0);
}

}  // namespace
}  // namespace ridenear::app
