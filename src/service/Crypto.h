#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ridenear::service {

// Cost of the Argon2id password hash. "interactive" is libsodium's advice for
// sign-in; "minimum" is its smallest allowed cost (for tests and demo data).
struct PasswordCost {
    unsigned long long opsLimit;
    std::size_t memLimit;
    static PasswordCost interactive();
    static PasswordCost minimum();
    // "interactive" or "minimum"; absent for any other text.
    static std::optional<PasswordCost> named(std::string_view name);
};

// Must be called once before any other function here; false when libsodium
// cannot start.
bool initCrypto();

// The Argon2id hash string (algorithm, cost and salt inside). Throws
// std::runtime_error when memory is short.
std::string hashPassword(std::string_view password, const PasswordCost& cost);
bool verifyPassword(const std::string& hash, std::string_view password);

// A random number from 0 to n - 1 (n > 0), evenly spread.
std::uint32_t randomBelow(std::uint32_t n);
// n random bytes as lower-case hex.
std::string randomHex(std::size_t bytes);
// Bytes as lower-case hex.
std::string toHex(std::string_view bytes);
// A new auth key: 32 random bytes as 64 hex digits.
std::string newAuthKey();
// The form in which an auth key is stored (BLAKE2b, 32 bytes).
std::string hashAuthKey(std::string_view key);

}  // namespace ridenear::service
