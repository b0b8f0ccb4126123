/*
 * Payment storage on PostgreSQL: a user's card with its PIN hash and retry count, one-use card
 * tokens, payments, and the idempotency keys that point at payments. Each method runs one bound
 * statement on the unit of work's connection c_, so it joins whatever transaction that unit holds.
 * keepKey takes the id that add returned, and byKey joins the key back to that payment, so a
 * repeated request with the same key finds the payment made the first time.
 */
#include "service/storage/PgStorage.h"

namespace ridenear::service::storage {

// Reads the one row keyed by user_id. Returns nullopt when the user has no card.
std::optional<Card> PgPayments::card(std::int64_t userId) {
    auto r =
        c_.exec("SELECT brand, last_four, pin_hash, pin_retries_left FROM payment_cards WHERE user_id = $1",
                {userId});
    if (r.empty())
        return std::nullopt;
    return Card{r.text(0, 0), r.text(0, 1), r.text(0, 2), r.integer(0, 3)};
}

// Upsert on user_id, so a user holds at most one card row. Saving again replaces the brand, last
// four digits, PIN hash and retry count together.
void PgPayments::saveCard(std::int64_t userId, const CardToken& card, const std::string& pinHash,
                          std::int64_t pinRetries, std::int64_t now) {
    c_.exec(
        "INSERT INTO payment_cards (user_id, brand, last_four, pin_hash, pin_retries_left, updated_at) "
        "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (user_id) DO UPDATE SET brand = excluded.brand, "
        "last_four = excluded.last_four, pin_hash = excluded.pin_hash, "
        "pin_retries_left = excluded.pin_retries_left, updated_at = excluded.updated_at",
        {userId, card.brand, card.lastFour, pinHash, pinRetries, now});
}

// Decrements inside the database rather than writing back a value read earlier, so two wrong PINs
// at the same moment each count. A user without a card row changes nothing.
void PgPayments::countWrongPin(std::int64_t userId) {
    c_.exec("UPDATE payment_cards SET pin_retries_left = pin_retries_left - 1 WHERE user_id = $1", {userId});
}

void PgPayments::resetPinRetries(std::int64_t userId, std::int64_t pinRetries) {
    c_.exec("UPDATE payment_cards SET pin_retries_left = $1 WHERE user_id = $2", {pinRetries, userId});
}

// The token is stored with used_at NULL, which is the state takeToken looks for.
void PgPayments::addToken(const std::string& token, const CardToken& card, std::int64_t createdAt) {
    c_.exec("INSERT INTO card_tokens (token, brand, last_four, created_at) VALUES ($1, $2, $3, $4)",
            {token, card.brand, card.lastFour, createdAt});
}

std::optional<CardToken> PgPayments::takeToken(const std::string& token, std::int64_t now) {
    // In one statement, so that of two instances taking the same token at
    // once only one gets it.
    auto r = c_.exec(
        "UPDATE card_tokens SET used_at = $1 WHERE token = $2 AND used_at IS NULL RETURNING brand, last_four",
        {now, token});
    if (r.empty())
        return std::nullopt;
    return CardToken{r.text(0, 0), r.text(0, 1)};
}

std::int64_t PgPayments::add(const Payment& p) {
    // In a savepoint: a taken reference throws and leaves the unit of work
    // usable, as it does on SQLite.
    return c_.guarded([&] {
        return c_
            .exec(
                "INSERT INTO payments (reference, from_id, to_id, amount, currency, created_at) "
                "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
                {p.reference, p.fromId, p.toId, p.amount, p.currency, p.createdAt})
            .integer(0, 0);
    });
}

// Keys belong to a sender: the same key sent by another user finds nothing. Returns nullopt when
// this sender has not used the key.
std::optional<Payment> PgPayments::byKey(std::int64_t fromId, const std::string& key) {
    auto r = c_.exec(
        "SELECT p.id, p.reference, p.from_id, p.to_id, p.amount, p.currency, p.created_at FROM payment_keys "
        "k "
        "JOIN payments p ON p.id = k.payment_id WHERE k.from_id = $1 AND k.idempotency_key = $2",
        {fromId, key});
    if (r.empty())
        return std::nullopt;
    return Payment{r.integer(0, 0), r.text(0, 1), r.integer(0, 2), r.integer(0, 3),
                   r.text(0, 4),    r.text(0, 5), r.integer(0, 6)};
}

// paymentId is the id returned by add for the payment this key now stands for.
void PgPayments::keepKey(std::int64_t fromId, const std::string& key, std::int64_t paymentId) {
    c_.exec("INSERT INTO payment_keys (from_id, idempotency_key, payment_id) VALUES ($1, $2, $3)",
            {fromId, key, paymentId});
}

}  // namespace ridenear::service::storage
