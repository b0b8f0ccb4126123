#pragma once

#include <memory>
#include <string>

#include "base/Settings.h"
#include "platform/CardTokenizer.h"
#include "platform/HttpClient.h"

namespace ridenear::platform::native {

// The card processor's token endpoint over the HTTP client: a form POST of
// card[number], card[exp_month], card[exp_year] and card[cvc] with the
// publishable key as bearer token; the answer's "id" is the token, an
// {"error": {"message"}} answer the readable failure. Nothing of the card
// is logged.
class HttpCardTokenizer final : public CardTokenizer {
  public:
    struct Options {
        std::string endpoint;
        std::string publishableKey;
        // "payments.tokenEndpoint" (default: the local service's stand-in,
        // "service.baseUrl" followed by "/cardprocessor/v1/tokens") and
        // "payments.publishableKey".
        static Options fromSettings(const base::Settings& settings);
    };

    HttpCardTokenizer(std::shared_ptr<HttpClient> http, Options options);

    base::Cancellable createToken(CardDetails card, Completion completion) override;

    // What an answer of the endpoint means: the token, or the description.
    static std::pair<std::optional<std::string>, std::optional<std::string>> interpret(
        const HttpResult& result);

  private:
    std::shared_ptr<HttpClient> http_;
    Options options_;
};

}  // namespace ridenear::platform::native
