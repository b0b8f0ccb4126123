/*
 * Keeps a user's saved card with its PIN hash and retry count, one-use card tokens, payments, and
 * idempotency keys that tie a sender's key to the payment it produced. takeToken reads a token and
 * then marks it used in a second statement. byKey and keepKey let a repeated request find the
 * payment made earlier instead of making another.
 */
#include "service/storage/SqliteStorage.h"

namespace ridenear::service::storage {

std::optional<Card> SqlitePayments::card(std::int64_t userId) {
    auto s = c_.prepare("SELECT brand, last_four, pin_hash, pin_retries_left FROM payment_cards WHERE user_id = ?1");
    s.bind(1, userId);
    if (!s.step())
        return std::nullopt;
    return Card{s.text(0), s.text(1), s.text(2), s.integer(3)};
}

void SqlitePayments::saveCard(std::int64_t userId, const CardToken& card, const std::string& pinHash,
                              std::int64_t pinRetries, std::int64_t now) {
    // INSERT OR REPLACE overwrites a row that clashes on a unique key, so saving a card again also
    // sets pin_retries_left back to pinRetries.
    c_.prepare(
          "INSERT OR REPLACE INTO payment_cards (user_id, brand, last_four, pin_hash, pin_retries_left, "
          "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, userId)
        .bind(2, card.brand)
        .bind(3, card.lastFour)
        .bind(4, pinHash)
        .bind(5, pinRetries)
        .bind(6, now)
        .run();
}

void SqlitePayments::countWrongPin(std::int64_t userId) {
    // The decrement happens inside the statement, with no read first; a user without a card row
    // changes nothing.
    c_.prepare("UPDATE payment_cards SET pin_retries_left = pin_retries_left - 1 WHERE user_id = ?1")
        .bind(1, userId)
        .run();
}

void SqlitePayments::resetPinRetries(std::int64_t userId, std::int64_t pinRetries) {
    c_.prepare("UPDATE payment_cards SET pin_retries_left = ?1 WHERE user_id = ?2")
        .bind(1, pinRetries)
        .bind(2, userId)
        .run();
}

void SqlitePayments::addToken(const std::string& token, const CardToken& card, std::int64_t createdAt) {
    c_.prepare("INSERT INTO card_tokens (token, brand, last_four, created_at) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, token)
        .bind(2, card.brand)
        .bind(3, card.lastFour)
        .bind(4, createdAt)
        .run();
}

std::optional<CardToken> SqlitePayments::takeToken(const std::string& token, std::int64_t now) {
    auto s = c_.prepare("SELECT brand, last_four FROM card_tokens WHERE token = ?1 AND used_at IS NULL");
    s.bind(1, token);
    if (!s.step())
        return std::nullopt;
    CardToken card{s.text(0), s.text(1)};
    // The read statement is reset before the update runs. Once used_at is set, the same token no
    // longer matches the query, so a second call returns nullopt.
    s.reset();
    c_.prepare("UPDATE card_tokens SET used_at = ?1 WHERE token = ?2").bind(1, now).bind(2, token).run();
    return card;
}

std::int64_t SqlitePayments::add(const Payment& p) {
    // p.id is not written; the new row's id comes from the connection afterwards.
    c_.prepare(
          "INSERT INTO payments (reference, from_id, to_id, amount, currency, created_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, p.reference)
        .bind(2, p.fromId)
        .bind(3, p.toId)
        .bind(4, p.amount)
        .bind(5, p.currency)
        .bind(6, p.createdAt)
        .run();
    return c_.lastInsertId();
}

std::optional<Payment> SqlitePayments::byKey(std::int64_t fromId, const std::string& key) {
    // Finds the payment that keepKey recorded for this sender and key.
    auto s = c_.prepare(
        "SELECT p.id, p.reference, p.from_id, p.to_id, p.amount, p.currency, p.created_at FROM payment_keys k "
        "JOIN payments p ON p.id = k.payment_id WHERE k.from_id = ?1 AND k.idempotency_key = ?2");
    s.bind(1, fromId).bind(2, key);
    if (!s.step())
        return std::nullopt;
    return Payment{s.integer(0), s.text(1), s.integer(2), s.integer(3), s.text(4), s.text(5), s.integer(6)};
}

void SqlitePayments::keepKey(std::int64_t fromId, const std::string& key, std::int64_t paymentId) {
    c_.prepare("INSERT INTO payment_keys (from_id, idempotency_key, payment_id) VALUES (?1, ?2, ?3)")
        .bind(1, fromId)
        .bind(2, key)
        .bind(3, paymentId)
        .run();
}

}  // namespace ridenear::service::storage
