#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/Crypto.h"
#include "service/HttpServer.h"
#include "service/core/LoginThrottle.h"
#include "service/storage/Storage.h"

namespace ridenear::service {

struct SocialOptions {
    // How long a device code may wait for its approval.
    int deviceCodeSeconds = 600;
    // How often a device is told to ask whether its code was approved.
    int pollIntervalSeconds = 5;
    // How long an access token lasts.
    std::int64_t tokenSeconds = 60LL * 24 * 3600;
    PasswordCost passwordCost = PasswordCost::interactive();
};

// The account behind a valid access token, as far as the token's scopes
// show it.
struct SocialIdentity {
    std::int64_t accountId = 0;
    std::string id;  // the account's public id
    std::string name;
    std::optional<std::string> email;  // only with the "email" scope
    std::vector<std::string> scopes;
};

// The social-login stand-in: a tiny social network of its own (accounts with
// a name, an e-mail address, a password and friends) that hands out access
// tokens through the device-login flow:
//
//   POST /social/device/code    a device asks for a code pair
//   GET  /social/device         the page where the user approves or denies a code
//   POST /social/device/token   the device asks whether its code was approved
//   GET  /social/me             the account of a bearer token
//
// Device codes and tokens are stored only as hashes.
class SocialStandIn {
  public:
    // `now` is the service's clock; `publicUrl` where clients reach the
    // service (the verification address starts with it).
    // Wrong passwords on the approval page count in `throttle`, the
    // service's one sign-in throttle.
    SocialStandIn(storage::Storage& storage, SocialOptions options, std::function<std::int64_t()> now,
                  std::function<std::string()> publicUrl, core::LoginThrottle& throttle);
    ~SocialStandIn();
    SocialStandIn(const SocialStandIn&) = delete;
    SocialStandIn& operator=(const SocialStandIn&) = delete;

    // `request.path` starts with "/social/". Never throws.
    HttpResponse handle(const HttpRequest& request);

    // The account of an access token; absent when the token is unknown,
    // revoked or expired.
    std::optional<SocialIdentity> identify(storage::SocialStore& social, std::string_view accessToken,
                                           std::int64_t now);

    // For the command line; each throws std::invalid_argument with a
    // readable reason when refused.
    // Approves a waiting code for the account with this e-mail address,
    // creating it (without a password) when there is none and a name is
    // given. Returns the account's public id.
    std::string approve(const std::string& userCode, const std::string& email,
                        const std::optional<std::string>& name);
    void deny(const std::string& userCode);
    // Makes two accounts friends (both ways).
    void befriend(const std::string& email, const std::string& otherEmail);
    // Revokes every live token of an account; returns how many.
    int revoke(const std::string& email);

    // "ABCD-EFGH" or "abcdefgh" -> "ABCDEFGH"; empty when it is not a code.
    static std::string normalizeUserCode(std::string_view text);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ridenear::service
