/*
 * Wraps libsodium for the service: Argon2id password hashes at a chosen cost, uniform random
 * numbers, hex text and auth keys. initCrypto must succeed before anything else here runs. A new
 * auth key goes out as 64 hex digits, and hashAuthKey gives the raw 32-byte digest that is stored.
 */
#include "service/Crypto.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace ridenear::service {

PasswordCost PasswordCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}
PasswordCost PasswordCost::minimum() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}
std::optional<PasswordCost> PasswordCost::named(std::string_view name) {
    if (name == "interactive")
        return interactive();
    if (name == "minimum")
        return minimum();
    return std::nullopt;
}

bool initCrypto() {
    return sodium_init() >= 0;
}

std::string hashPassword(std::string_view password, const PasswordCost& cost) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.opsLimit, cost.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    // crypto_pwhash_str_alg writes a NUL-terminated string, so the copy stops at the terminator.
    return out;
}

bool verifyPassword(const std::string& hash, std::string_view password) {
    // The cost and salt are read back from the hash string. A wrong password or a malformed hash
    // both give false.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::uint32_t randomBelow(std::uint32_t n) {
    return randombytes_uniform(n);
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex also writes a terminating NUL, hence the extra byte; pop_back drops it. For
    // example, 32 bytes use a 65-byte buffer and give 64 digits.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

std::string toHex(std::string_view bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    hex.pop_back();
    return hex;
}

std::string newAuthKey() {
    return randomHex(32);
}

std::string hashAuthKey(std::string_view key) {
    unsigned char out[32];
    // Unkeyed, so the same key always gives the same digest and can be looked up.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                       nullptr, 0);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace ridenear::service
