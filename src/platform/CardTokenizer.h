#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/Cancellable.h"

namespace ridenear::platform {

// A card as the card processor takes it. It holds the card number: it is
// never logged or stored, and is wiped once it has been sent.
struct CardDetails {
    std::string number;  // digits only
    int expMonth = 0;
    int expYear = 0;  // four digits
    std::string cvc;
};

// Turns a card into the card processor's token, so that the card itself
// never reaches the app's own service.
class CardTokenizer {
  public:
    // Either the token's identifier or a readable description of what went
    // wrong; on the main loop.
    using Completion =
        std::function<void(std::optional<std::string> tokenId, std::optional<std::string> errorDescription)>;
    virtual ~CardTokenizer() = default;
    [[nodiscard]] virtual base::Cancellable createToken(CardDetails card, Completion completion) = 0;
};

}  // namespace ridenear::platform
