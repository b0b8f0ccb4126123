#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/HttpServer.h"
#include "service/storage/Storage.h"

namespace ridenear::service {

// The card processor's token endpoint, played locally: the app sends the
// card there (never to the version 2 resources) and saves only the token.
constexpr std::string_view kCardTokenPath = "/cardprocessor/v1/tokens";

// The brand of a card number by its leading digits ("Visa", "MasterCard",
// "American Express", "Discover", or "Unknown").
std::string cardBrand(std::string_view digits);
bool luhnValid(std::string_view digits);

// POST with form fields card[number], card[exp_month], card[exp_year],
// card[cvc] and "Authorization: Bearer <publishable key>". Issues a token
// (kept with the brand and last four digits only) or answers
// the processor's error shape {"error": {"type", "code", "message", "param"}}.
HttpResponse handleCardToken(const HttpRequest& request, storage::Storage& storage,
                             const std::string& publishableKey, std::int64_t now);

}  // namespace ridenear::service
