/*
 * Checks card details posted as a form and issues a token for them. handleCardToken first checks
 * the method, the bearer key and the form body. It then strips the number and validates it by
 * length and luhnValid, checks the expiry month and year against now, and checks the CVC length
 * chosen by cardBrand. Only then does it store a random token with the brand and last four digits
 * in a write transaction and return it as JSON. Every rejection goes through processorError.
 */
#include "service/CardProcessor.h"

#include <boost/json.hpp>
#include <ctime>

#include "service/Crypto.h"
#include "service/Form.h"
#include "service/Text.h"

namespace ridenear::service {

namespace json = boost::json;

namespace {

// Builds the body {"error":{type, message, code?, param?}}; a null code or param leaves that key
// out, and logNote carries the code when there is one.
HttpResponse processorError(int status, const char* type, const char* code, const std::string& message,
                            const char* param) {
    HttpResponse r;
    r.status = status;
    json::object e{{"type", type}, {"message", message}};
    if (code)
        e["code"] = code;
    if (param)
        e["param"] = param;
    r.body = json::serialize(json::object{{"error", std::move(e)}});
    r.logNote = code ? std::string("card error ") + code : std::string("card request refused");
    return r;
}

// An empty string fails here, so an empty number or CVC is always rejected.
bool allDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool luhnValid(std::string_view digits) {
    if (!allDigits(digits))
        return false;
    int sum = 0;
    bool twice = false;
    // Walks from the rightmost digit and doubles every second digit, folding results above 9. For
    // example "79927398713" sums to 70 and passes.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

std::string cardBrand(std::string_view n) {
    if (!allDigits(n))
        return "Unknown";
    // Yields -1 when the number is shorter than len, so short numbers fall outside every range
    // below.
    auto prefix = [&](std::size_t len) {
        return n.size() >= len ? std::stoi(std::string(n.substr(0, len))) : -1;
    };
    // Visa is tested first, so any number with a leading 4 is Visa.
    if (n.starts_with("4"))
        return "Visa";
    // For example "2221…" gives prefix(4) = 2221, so it is MasterCard even though prefix(2) = 22.
    if ((prefix(2) >= 51 && prefix(2) <= 55) || (prefix(4) >= 2221 && prefix(4) <= 2720))
        return "MasterCard";
    if (n.starts_with("34") || n.starts_with("37"))
        return "American Express";
    if (n.starts_with("6011") || n.starts_with("65"))
        return "Discover";
    return "Unknown";
}

HttpResponse handleCardToken(const HttpRequest& request, storage::Storage& storage, const std::string& publishableKey,
                             std::int64_t now) {
    if (request.method != "POST") {
        HttpResponse r = processorError(405, "invalid_request_error", nullptr, "Use POST.", nullptr);
        r.headers.emplace_back("Allow", "POST");
        return r;
    }
    // The header must equal "Bearer " plus the key exactly, with no trimming or case folding.
    if (request.authorization != "Bearer " + publishableKey) {
        return processorError(401, "invalid_request_error", nullptr, "Invalid API Key provided.", nullptr);
    }
    std::string error;
    auto form = parseForm(request.contentType, request.body, error);
    if (!form)
        return processorError(400, "invalid_request_error", nullptr, "The request body is not a form.",
                              nullptr);
    auto get = [&](const char* name) {
        const std::string* v = form->field(name);
        return v ? *v : std::string();
    };
    std::string number;
    // Only spaces and dashes are dropped; any other separator stays and makes luhnValid fail.
    for (char ch : get("card[number]")) {
        if (ch != ' ' && ch != '-')
            number += ch;
    }
    std::string cvc = get("card[cvc]");
    auto month = parseInteger(get("card[exp_month]"));
    auto year = parseInteger(get("card[exp_year]"));
    if (number.size() < 12 || number.size() > 19 || !luhnValid(number))
        return processorError(402, "card_error", "incorrect_number", "Your card number is incorrect.",
                              "number");
    if (!month || *month < 1 || *month > 12)
        return processorError(402, "card_error", "invalid_expiry_month",
                              "Your card's expiration month is invalid.", "exp_month");
    if (!year || *year < 0 || *year > 9999)
        return processorError(402, "card_error", "invalid_expiry_year",
                              "Your card's expiration year is invalid.", "exp_year");
    // Years below 100 are read as 20xx, so 27 becomes 2027.
    std::int64_t fullYear = *year < 100 ? 2000 + *year : *year;
    std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // Compares months counted from year zero, so a card stays valid through its expiry month. With
    // now in March 2025, 3/2025 gives 24302, equal to nowMonths, and is accepted, while 2/2025
    // gives 24301 and is refused.
    std::int64_t nowMonths = (tm.tm_year + 1900) * 12LL + tm.tm_mon;
    if (fullYear * 12 + (*month - 1) < nowMonths)
        return processorError(402, "card_error", "expired_card", "Your card has expired.", "exp_month");
    std::string brand = cardBrand(number);
    // American Express needs a four-digit CVC; every other brand, Unknown included, needs three.
    std::size_t cvcLength = brand == "American Express" ? 4 : 3;
    if (!allDigits(cvc) || cvc.size() != cvcLength)
        return processorError(402, "card_error", "invalid_cvc", "Your card's security code is invalid.",
                              "cvc");

    std::string token = "tok_" + randomHex(12);
    // The number is known to hold at least 12 digits here, so this substring is always in range.
    std::string lastFour = number.substr(number.size() - 4);
    // The token is kept with only its brand and last four digits, and the response is built only
    // after commit returns.
    auto work = storage.begin(storage::Access::Write);
    work->payments().addToken(token, {brand, lastFour}, now);
    work->commit();
    HttpResponse r;
    r.body = json::serialize(json::object{
        {"id", token},
        {"object", "token"},
        {"type", "card"},
        {"created", now},
        {"livemode", false},
        {"used", false},
        {"card", json::object{
                     {"brand", brand}, {"last4", lastFour}, {"exp_month", *month}, {"exp_year", fullYear}}}});
    r.logNote = "card token issued";
    return r;
}

}  // namespace ridenear::service
