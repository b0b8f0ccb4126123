/*
 * Reads and writes chat messages, and the price deals they carry, in PostgreSQL over the
 * connection c_. Every message query selects the same column list with the same joins, so
 * readMessage can read columns by fixed position; readAll and readOne turn a result into a list or
 * an optional. Deal rows are changed here too: offer creates one as Offered, and expireDeals,
 * cancelOffers and settle move it to another state.
 */
#include <algorithm>
#include <limits>

#include "service/storage/PgStorage.h"

namespace ridenear::service::storage {

namespace {

// The columns of a message; its users are joined as uf and ut.
#define RIDENEAR_PG_MESSAGE_COLUMNS                                                          \
    "m.id, m.pid, m.text, m.created_at, m.from_id, m.to_id, m.kind, uf.pid, ut.pid, "        \
    "d.pid, d.amount, d.currency, d.created_at, d.state, d.state_changed_at, d.expires_at, " \
    "p.reference, p.amount, p.currency, p.created_at, p.to_id, uf.record_version, ut.record_version "
// Both macros end in a space because they are pasted between string literals into one query text.
#define RIDENEAR_PG_MESSAGE_JOINS                                                    \
    "LEFT JOIN users uf ON uf.id = m.from_id LEFT JOIN users ut ON ut.id = m.to_id " \
    "LEFT JOIN deals d ON d.id = m.deal_id LEFT JOIN payments p ON p.id = m.payment_id "

Message readMessage(const PgResult& r, int row) {
    Message m;
    m.id = r.integer(row, 0);
    m.pid = r.text(row, 1);
    m.text = r.text(row, 2);
    m.createdAt = r.integer(row, 3);
    m.fromId = r.integer(row, 4);
    m.toId = r.integer(row, 5);
    m.kind = r.text(row, 6);
    // The user, deal and payment joins are LEFT JOINs, so a missing row shows as NULL in its pid
    // or reference column and leaves that optional part of the message empty.
    if (!r.isNull(row, 7))
        m.from = core::PersonRef{m.fromId, r.text(row, 7), r.optInteger(row, 21)};
    if (!r.isNull(row, 8))
        m.to = core::PersonRef{m.toId, r.text(row, 8), r.optInteger(row, 22)};
    if (!r.isNull(row, 9)) {
        m.deal = Deal{r.text(row, 9),  r.text(row, 10),    r.text(row, 11),   r.integer(row, 12),
                      r.text(row, 13), r.integer(row, 14), r.integer(row, 15)};
    }
    if (!r.isNull(row, 16)) {
        m.payment = PaymentNote{r.text(row, 16), r.text(row, 17), r.text(row, 18), r.integer(row, 19),
                                r.integer(row, 20)};
    }
    return m;
}

std::vector<Message> readAll(const PgResult& r) {
    std::vector<Message> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(readMessage(r, i));
    return out;
}

// An empty result means no message matched the id or pid.
std::optional<Message> readOne(const PgResult& r) {
    if (r.empty())
        return std::nullopt;
    return readMessage(r, 0);
}

std::int64_t asLimit(std::size_t limit) {
    // Clamps to the largest int64 so a huge size_t does not turn negative, e.g. SIZE_MAX becomes
    // 9223372036854775807.
    return static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

std::int64_t PgMessages::add(const std::string& pid, std::int64_t fromId, std::int64_t toId,
                             const std::string& text, std::int64_t createdAt, const std::string& kind,
                             std::optional<std::int64_t> dealId, std::optional<std::int64_t> paymentId) {
    // RETURNING id gives the new row's id from the same statement.
    return c_
        .exec(
            "INSERT INTO messages (pid, from_id, to_id, text, created_at, kind, deal_id, payment_id) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
            {pid, fromId, toId, text, createdAt, kind, dealId, paymentId})
        .integer(0, 0);
}

std::optional<Message> PgMessages::byId(std::int64_t id) {
    return readOne(c_.exec("SELECT " RIDENEAR_PG_MESSAGE_COLUMNS "FROM messages m " RIDENEAR_PG_MESSAGE_JOINS
                           "WHERE m.id = $1",
                           {id}));
}

std::optional<Message> PgMessages::byPid(const std::string& pid) {
    return readOne(c_.exec("SELECT " RIDENEAR_PG_MESSAGE_COLUMNS "FROM messages m " RIDENEAR_PG_MESSAGE_JOINS
                           "WHERE m.pid = $1",
                           {pid}));
}

void PgMessages::remove(std::int64_t id) {
    c_.exec("DELETE FROM messages WHERE id = $1", {id});
}

// Newest conversation first, ordered by each one's last message id.
std::vector<Message> PgMessages::inbox(std::int64_t userId, std::size_t limit) {
    // The conversations table keeps the newest message of each.
    return readAll(
        c_.exec("SELECT " RIDENEAR_PG_MESSAGE_COLUMNS
                "FROM conversations c JOIN messages m ON m.id = c.last_id " RIDENEAR_PG_MESSAGE_JOINS
                "WHERE c.user_id = $1 ORDER BY c.last_id DESC LIMIT $2",
                {userId, asLimit(limit)}));
}

std::vector<Message> PgMessages::conversation(std::int64_t a, std::int64_t b, std::size_t limit) {
    // The inner query takes the newest limit messages in either direction between a and b; the
    // outer ORDER BY returns them oldest first, e.g. ids 3, 5, 9 with limit 2 give 5 then 9.
    return readAll(c_.exec("SELECT " RIDENEAR_PG_MESSAGE_COLUMNS
                           "FROM (SELECT id FROM messages WHERE (from_id = $1 AND to_id = $2) OR "
                           "(from_id = $2 AND to_id = $1) ORDER BY id DESC LIMIT $3) AS l "
                           "JOIN messages m ON m.id = l.id " RIDENEAR_PG_MESSAGE_JOINS "ORDER BY l.id",
                           {a, b, asLimit(limit)}));
}

void PgMessages::expireDeals(std::int64_t a, std::int64_t b, std::int64_t now) {
    // state_changed_at is set to expires_at, not now, so a deal records the moment it ran out;
    // both directions between a and b are matched.
    c_.exec(
        "UPDATE deals SET state = 'TimedOut', state_changed_at = expires_at WHERE state = 'Offered' "
        "AND expires_at <= $1 AND ((from_id = $2 AND to_id = $3) OR (from_id = $3 AND to_id = $2))",
        {now, a, b});
}

void PgMessages::cancelOffers(std::int64_t fromId, std::int64_t toId, std::int64_t now) {
    // Only offers from fromId to toId are cancelled, not those in the other direction.
    c_.exec(
        "UPDATE deals SET state = 'Cancelled', state_changed_at = $1 WHERE state = 'Offered' "
        "AND from_id = $2 AND to_id = $3",
        {now, fromId, toId});
}

std::int64_t PgMessages::offer(const std::string& pid, std::int64_t fromId, std::int64_t toId,
                               const std::string& amount, const std::string& currency, std::int64_t now,
                               std::int64_t expiresAt) {
    return c_
        .exec(
            "INSERT INTO deals (pid, from_id, to_id, amount, currency, created_at, state, state_changed_at, "
            "expires_at) VALUES ($1, $2, $3, $4, $5, $6, 'Offered', $6, $7) RETURNING id",
            {pid, fromId, toId, amount, currency, now, expiresAt})
        .integer(0, 0);
}

std::optional<std::int64_t> PgMessages::openOffer(std::int64_t fromId, std::int64_t toId) {
    // If several offers are open, the one with the highest id is returned.
    auto r = c_.exec(
        "SELECT id FROM deals WHERE state = 'Offered' AND from_id = $1 AND to_id = $2 ORDER BY id DESC LIMIT "
        "1",
        {fromId, toId});
    if (r.empty())
        return std::nullopt;
    return r.integer(0, 0);
}

void PgMessages::settle(std::int64_t dealId, const std::string& state, std::int64_t now) {
    // The new state is written whatever the deal's current state is.
    c_.exec("UPDATE deals SET state = $1, state_changed_at = $2 WHERE id = $3", {state, now, dealId});
}

}  // namespace ridenear::service::storage
