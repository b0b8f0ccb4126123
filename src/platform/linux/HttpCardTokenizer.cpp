/*
 * Exchanges card details for a processor token with one form POST and turns the answer into either
 * a token or a readable error. fromSettings builds the endpoint and the key, createToken encodes
 * and sends the card and zeroes its own copies, and interpret maps each HTTP result to exactly one
 * of token or message.
 */
#include "platform/linux/HttpCardTokenizer.h"

#include <boost/json.hpp>

namespace ridenear::platform::native {

namespace {

// Writes zeros through a volatile pointer so the stores are not dropped even though the string is
// cleared right after; the capacity is kept.
void wipe(std::string& s) {
    for (char& c : s) {
        volatile char* p = &c;
        *p = 0;
    }
    s.clear();
}

}  // namespace

HttpCardTokenizer::Options HttpCardTokenizer::Options::fromSettings(const base::Settings& settings) {
    Options o;
    std::string base = settings.getString("service.baseUrl");
    // Trailing slashes are dropped so the default path is joined with exactly one slash; with no
    // base URL the default endpoint is empty.
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    o.endpoint =
        settings.getString("payments.tokenEndpoint", base.empty() ? "" : base + "/cardprocessor/v1/tokens");
    o.publishableKey = settings.getString("payments.publishableKey");
    return o;
}

HttpCardTokenizer::HttpCardTokenizer(std::shared_ptr<HttpClient> http, Options options)
    : http_(std::move(http)), options_(std::move(options)) {}

std::pair<std::optional<std::string>, std::optional<std::string>> HttpCardTokenizer::interpret(
    const HttpResult& result) {
    const std::string fallback = "The card could not be checked. Please try again.";
    if (!result.ok()) {
        // A transport failure uses the client's description, or the fallback when that description
        // is empty.
        return {std::nullopt, result.error->description.empty() ? fallback : result.error->description};
    }
    boost::system::error_code ec;
    const boost::json::value body = boost::json::parse(result.response.body, ec);
    const boost::json::object* object = ec ? nullptr : body.if_object();
    // A token is taken only from a 200 answer with a nonempty string "id"; any other answer falls
    // through to the error message.
    if (object != nullptr && result.response.status == 200) {
        if (const auto* id = object->if_contains("id");
            id != nullptr && id->is_string() && !id->as_string().empty()) {
            return {std::string(id->as_string()), std::nullopt};
        }
    }
    if (object != nullptr) {
        if (const auto* error = object->if_contains("error"); error != nullptr && error->is_object()) {
            if (const auto* message = error->as_object().if_contains("message");
                message != nullptr && message->is_string() && !message->as_string().empty()) {
                return {std::nullopt, std::string(message->as_string())};
            }
        }
    }
    return {std::nullopt, fallback};
}

base::Cancellable HttpCardTokenizer::createToken(CardDetails card, Completion completion) {
    HttpRequest request;
    request.method = "POST";
    request.url = options_.endpoint;
    request.headers.emplace_back("Authorization", "Bearer " + options_.publishableKey);
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    FormFields fields{{"card[number]", card.number},
                      {"card[exp_month]", std::to_string(card.expMonth)},
                      {"card[exp_year]", std::to_string(card.expYear)},
                      {"card[cvc]", card.cvc}};
    request.body = formEncode(fields);
    // The encoded body still holds the card, but the field copies and the card passed by value are
    // zeroed before the request is started.
    for (auto& [name, value] : fields) {
        wipe(value);
    }
    wipe(card.number);
    wipe(card.cvc);
    return http_->start(std::move(request), [completion = std::move(completion)](HttpResult result) {
        auto [token, error] = interpret(result);
        // The answer is interpreted even when completion is empty.
        if (completion) {
            completion(std::move(token), std::move(error));
        }
    });
}

}  // namespace ridenear::platform::native
