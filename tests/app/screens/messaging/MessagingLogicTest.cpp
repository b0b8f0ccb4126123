// The chat's and the payment helper's rules that need no service: reading a
// typed deal offer, the texts of deal messages, payment amounts and where
// paying is offered.

#include <gtest/gtest.h>

#include "app/helpers/PayHelper.h"
#include "app/screens/messaging/ChatViewController.h"
#include "app/screens/payments/PaymentInfo.h"

namespace ridenear::app {
namespace {

using Problem = DealOffer::Problem;

// Each typed text must be recognised as an offer (ASSERT_TRUE below), and then either pass or
// carry exactly one problem. The rows mark the edges that were checked. A comma reads as a decimal
// point, so "150,50" keeps both digits as 150.50. Up to two decimals pass, while "1.234" and a
// bare "12." do not. 1 and 10000 are inside the range, and 0.99 and 10000.01 just outside it.
// "eur" comes back upper-cased, and a trailing word or a four-letter code makes the whole offer
// unreadable.
TEST(DealOfferTest, ATypedOfferIsReadAsTheServiceReadsItAndAMistypedPriceIsNamed) {
    struct Case {
        const char* text;
        Problem problem;
        // An absent amount is compared as "", so a case with a problem but no readable number
        // expects "".
        const char* amount;    // "" for none
        const char* currency;  // "" for none
    };
    const Case cases[] = {
        {"DEAL 150", Problem::None, "150", ""},
        {"DEAL 150.5", Problem::None, "150.5", ""},
        {"DEAL 150,50", Problem::None, "150.50", ""},
        {"DEAL   99 eur ", Problem::None, "99", "EUR"},
        {"DEAL 1", Problem::None, "1", ""},
        {"DEAL 10000", Problem::None, "10000", ""},
        {"DEAL ", Problem::NotANumber, "", ""},
        {"DEAL abc", Problem::NotANumber, "", ""},
        {"DEAL 1.234", Problem::NotANumber, "", ""},
        {"DEAL 12.", Problem::NotANumber, "", ""},
        {"DEAL 1e3", Problem::NotANumber, "", ""},
        {"DEAL 12 EUR more", Problem::NotANumber, "", ""},
        {"DEAL 12 EURO", Problem::NotANumber, "", ""},
        {"DEAL 99999999999999999999", Problem::NotANumber, "", ""},
        {"DEAL -5", Problem::Negative, "-5", ""},
        {"DEAL 0", Problem::Zero, "0", ""},
        {"DEAL 0,00", Problem::Zero, "0.00", ""},
        {"DEAL 0.99", Problem::TooSmall, "0.99", ""},
        {"DEAL 10000.01", Problem::TooLarge, "10000.01", ""},
    };
    // SCOPED_TRACE labels any failure with the offending text, because all cases share one loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto offer = DealOffer::parse(c.text);
        // Every text in the table starts with "DEAL " and so must yield an offer, even one with a
        // problem. Only the second loop expects no offer at all.
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->problem, c.problem);
        // The amount keeps the digits as typed (after the comma becomes a point), so "0,00" is
        // "0.00" rather than "0".
        EXPECT_EQ(offer->amount ? offer->amount->toString() : "", c.amount);
        EXPECT_EQ(offer->currency.value_or(""), c.currency);
        // An offer without a problem has no text key to show, and every problem has one.
        EXPECT_EQ(DealOffer::problemTextKey(offer->problem).empty(), c.problem == Problem::None);
    }
    // Texts that are no offer at all go out as they are.
    for (const char* text : {"Hello", "deal 150", "DEAL150", " DEAL 150", "OK"}) {
        // Offers are recognised only with the upper-case word, a single space and no leading
        // blank. Anything else is not parsed and is sent as an ordinary message.
        EXPECT_FALSE(DealOffer::parse(text)) << text;
    }
}

// Builds a message of type "Deal" for 150.00 NOK in the given state. Its own text "DEAL 150"
// differs from the deal's amount, so the tests can tell which one was shown.
Message dealMessage(const std::optional<std::string>& state) {
    Deal deal;
    deal.setAmount(base::Decimal::fromString("150.00"));
    Currency currency;
    currency.setCode("NOK");
    deal.setCurrency(currency);
    deal.setState(state);
    Message message;
    message.setText("DEAL 150");
    message.setMessageType("Deal");
    message.setDeal(deal);
    return message;
}

// The leading symbol and the trailing face depend only on the deal's state. The middle is always
// the deal's own amount and currency code, not the message text.
TEST(ChatMessageTextTest, ADealReadsAsSymbolAmountCurrencyAndFaceOfItsState) {
    // A missing state and an unknown one ("Haggling") both fall back to the pair that "Offered"
    // gets. "cancelled" is written in lower case here and still gets its own pair.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"Offered", "\U0001F4B0 150.00 NOK \U0001F63C"},   {"TimedOut", "\u231B 150.00 NOK \U0001F640"},
        {"cancelled", "\U0001F4A9 150.00 NOK \U0001F63E"}, {"Accepted", "\U0001F44D 150.00 NOK \U0001F638"},
        {"Declined", "\U0001F44E 150.00 NOK \U0001F63F"},  {std::nullopt, "\U0001F4B0 150.00 NOK \U0001F63C"},
        {"Haggling", "\U0001F4B0 150.00 NOK \U0001F63C"},
    };
    for (const auto& [state, text] : cases) {
        SCOPED_TRACE(state.value_or("(none)"));
        // buildMessageText is called on the class, without a controller, so the text can be
        // checked without any screen.
        EXPECT_EQ(ChatViewController::buildMessageText(dealMessage(state)), text);
    }
    // A plain message, and one whose type is "deal" in the wrong case, show their text.
    Message plain;
    plain.setText("See you at 8");
    EXPECT_EQ(ChatViewController::buildMessageText(plain), "See you at 8");
    // Keeps a real deal attached but lower-cases the type. The message type is matched
    // case-sensitively, so the raw "DEAL 150" text is shown instead of the deal.
    Message lower = dealMessage("Offered");
    lower.setMessageType("deal");
    EXPECT_EQ(ChatViewController::buildMessageText(lower), "DEAL 150");
}

// The locale only chooses the decimal separator, comma for nb_NO and point for en_US. The amount
// itself decides the shape.
TEST(PaymentInfoTest, AnAmountShowsWholeOrWithTwoDecimalsCutInTheLocalesNotation) {
    // "150.00" shows as "150" because a whole amount drops its decimals. "12.5" is padded to two
    // places. "12.345" is cut to "12,34" rather than rounded up. "10000.01" gets no thousands
    // separator.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"150", "nb_NO", "150"},      {"150.00", "nb_NO", "150"}, {"12.5", "nb_NO", "12,50"},
        {"12.345", "nb_NO", "12,34"}, {"12.5", "en_US", "12.50"}, {"10000.01", "en_US", "10000.01"},
        {"0.07", "en_US", "0.07"},
    };
    for (const auto& [amount, locale, shown] : cases) {
        SCOPED_TRACE(std::string(amount) + " " + locale);
        PaymentInfo info;
        info.setLocale(locale);
        // The locale is set before the amount, in the order a caller would fill the info.
        info.setAmount(base::Decimal::fromString(amount));
        EXPECT_EQ(info.amountFormatted(), shown);
    }
    // A default PaymentInfo has no amount, which formats as an empty text.
    EXPECT_EQ(PaymentInfo().amountFormatted(), "");
    // The default PIN code is the kPinCodeNone value.
    EXPECT_EQ(PaymentInfo().pinCode(), kPinCodeNone);
}

// isPayAvailableForRegion and getCurrencyFromLocale take the locale as an argument. The MyRegion
// and getCurrency variants read the locale stored by setLocale.
TEST(PayHelperTest, PayingIsOfferedInNorwayAndDenmarkInTheirCurrencies) {
    EXPECT_TRUE(PayHelper::isPayAvailableForRegion("nb_NO"));
    // The region is matched regardless of case, since "da_dk" passes like "da_DK".
    EXPECT_TRUE(PayHelper::isPayAvailableForRegion("da_dk"));
    // A bare language code with no region is also accepted.
    EXPECT_TRUE(PayHelper::isPayAvailableForRegion("en"));
    EXPECT_FALSE(PayHelper::isPayAvailableForRegion("sv_SE"));
    EXPECT_EQ(PayHelper::getCurrencyFromLocale("da_DK"), "DKK");
    // Every locale other than Danish, including an unsupported or empty one, falls back to NOK.
    EXPECT_EQ(PayHelper::getCurrencyFromLocale("sv_SE"), "NOK");
    EXPECT_EQ(PayHelper::getCurrencyFromLocale(""), "NOK");

    // setLocale is called on the class itself, so it sets state shared across the whole test
    // process.
    PayHelper::setLocale("da_DK");
    EXPECT_TRUE(PayHelper::isPayAvailableForMyRegion());
    EXPECT_EQ(PayHelper::getCurrency(), "DKK");
    PayHelper::setLocale("sv_SE");
    EXPECT_FALSE(PayHelper::isPayAvailableForMyRegion());
    EXPECT_EQ(PayHelper::getCurrency(), "NOK");
    // Resets the shared locale so that later tests do not run with Swedish paying rules.
    PayHelper::setLocale("");
}

}  // namespace
}  // namespace ridenear::app
