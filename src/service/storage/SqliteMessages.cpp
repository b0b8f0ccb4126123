/*
 * Stores and reads messages between two users, and the deals offered between them, in SQLite
 * through the connection c_, whose prepare() gives statements with numbered parameters. Every
 * message read uses the same column list and LEFT JOINs, so readMessage decodes any of them by
 * fixed index. Deals leave 'Offered' through expireDeals, cancelOffers or settle. add and offer
 * return the id the connection reports for the row just inserted.
 */
#include "service/storage/SqliteStorage.h"

namespace ridenear::service::storage {

namespace {

// The columns of a message; its users are joined as uf and ut.
constexpr const char* kMessageColumns =
    "m.id, m.pid, m.text, m.created_at, m.from_id, m.to_id, m.kind, uf.pid, ut.pid, "
    "d.pid, d.amount, d.currency, d.created_at, d.state, d.state_changed_at, d.expires_at, "
    "p.reference, p.amount, p.currency, p.created_at, p.to_id, uf.record_version, ut.record_version ";
// LEFT JOINs keep a message whose user, deal or payment row is absent, and those columns then come
// back NULL. Both constants end in a space so they can be glued straight onto the FROM and WHERE
// text.
constexpr const char* kMessageJoins =
    "LEFT JOIN users uf ON uf.id = m.from_id LEFT JOIN users ut ON ut.id = m.to_id "
    "LEFT JOIN deals d ON d.id = m.deal_id LEFT JOIN payments p ON p.id = m.payment_id ";

// Columns follow kMessageColumns: 0–6 are the message, 7–8 the users' pids, 9–15 the deal, 16–20
// the payment and 21–22 the users' record versions. A NULL at 7, 8, 9 or 16 means that join
// matched nothing, so the part stays empty.
Message readMessage(const Statement& s) {
    Message m;
    m.id = s.integer(0);
    m.pid = s.text(1);
    m.text = s.text(2);
    m.createdAt = s.integer(3);
    m.fromId = s.integer(4);
    m.toId = s.integer(5);
    m.kind = s.text(6);
    if (!s.isNull(7))
        m.from = core::PersonRef{m.fromId, s.text(7), s.optInteger(21)};
    if (!s.isNull(8))
        m.to = core::PersonRef{m.toId, s.text(8), s.optInteger(22)};
    if (!s.isNull(9)) {
        m.deal = Deal{s.text(9),     s.text(10),        s.text(11),       s.integer(12),
                      s.text(13),    s.integer(14),     s.integer(15)};
    }
    if (!s.isNull(16))
        m.payment = PaymentNote{s.text(16), s.text(17), s.text(18), s.integer(19), s.integer(20)};
    return m;
}

std::vector<Message> readAll(Statement& s) {
    std::vector<Message> out;
    while (s.step())
        out.push_back(readMessage(s));
    return out;
}

std::optional<Message> readOne(Statement& s) {
    if (!s.step())
        return std::nullopt;
    return readMessage(s);
}

}  // namespace

std::int64_t SqliteMessages::add(const std::string& pid, std::int64_t fromId, std::int64_t toId,
                                 const std::string& text, std::int64_t createdAt, const std::string& kind,
                                 std::optional<std::int64_t> dealId, std::optional<std::int64_t> paymentId) {
    c_.prepare(
          "INSERT INTO messages (pid, from_id, to_id, text, created_at, kind, deal_id, payment_id) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, pid)
        .bind(2, fromId)
        .bind(3, toId)
        .bind(4, text)
        .bind(5, createdAt)
        .bind(6, kind)
        .bind(7, dealId)
        .bind(8, paymentId)
        .run();
    return c_.lastInsertId();
}

std::optional<Message> SqliteMessages::byId(std::int64_t id) {
    auto s = c_.prepare(std::string("SELECT ") + kMessageColumns + "FROM messages m " + kMessageJoins +
                        "WHERE m.id = ?1");
    s.bind(1, id);
    return readOne(s);
}

std::optional<Message> SqliteMessages::byPid(const std::string& pid) {
    auto s = c_.prepare(std::string("SELECT ") + kMessageColumns + "FROM messages m " + kMessageJoins +
                        "WHERE m.pid = ?1");
    s.bind(1, pid);
    return readOne(s);
}

void SqliteMessages::remove(std::int64_t id) {
    c_.prepare("DELETE FROM messages WHERE id = ?1").bind(1, id).run();
}

std::vector<Message> SqliteMessages::inbox(std::int64_t userId, std::size_t limit) {
    // The conversations index keeps the newest message of each.
    auto s = c_.prepare(std::string("SELECT ") + kMessageColumns +
                        "FROM conversations c JOIN messages m ON m.id = c.last_id " + kMessageJoins +
                        "WHERE c.user_id = ?1 ORDER BY c.last_id DESC LIMIT ?2");
    // Conversations come ordered by the id of their last message, highest first, and at most limit
    // of them.
    s.bind(1, userId).bind(2, static_cast<std::int64_t>(limit));
    return readAll(s);
}

std::vector<Message> SqliteMessages::conversation(std::int64_t a, std::int64_t b, std::size_t limit) {
    // The inner query takes the newest limit messages sent either way between a and b, and the
    // outer query returns them oldest first: with ids 5, 8 and 9 and limit 2 it picks 9 and 8 and
    // returns 8 then 9.
    auto s = c_.prepare(std::string("SELECT ") + kMessageColumns +
                        "FROM (SELECT id FROM messages WHERE (from_id = ?1 AND to_id = ?2) OR "
                        "(from_id = ?2 AND to_id = ?1) ORDER BY id DESC LIMIT ?3) AS l "
                        "JOIN messages m ON m.id = l.id " +
                        kMessageJoins + "ORDER BY l.id");
    s.bind(1, a).bind(2, b).bind(3, static_cast<std::int64_t>(limit));
    return readAll(s);
}

void SqliteMessages::expireDeals(std::int64_t a, std::int64_t b, std::int64_t now) {
    // Open offers in either direction whose expiry is at or before now become TimedOut, with the
    // expiry itself as the change time: expires_at 100 with now 150 records 100.
    c_.prepare(
          "UPDATE deals SET state = 'TimedOut', state_changed_at = expires_at WHERE state = 'Offered' "
          "AND expires_at <= ?1 AND ((from_id = ?2 AND to_id = ?3) OR (from_id = ?3 AND to_id = ?2))")
        .bind(1, now)
        .bind(2, a)
        .bind(3, b)
        .run();
}

void SqliteMessages::cancelOffers(std::int64_t fromId, std::int64_t toId, std::int64_t now) {
    // Unlike expireDeals, only offers from fromId to toId are cancelled, not those going the other
    // way.
    c_.prepare(
          "UPDATE deals SET state = 'Cancelled', state_changed_at = ?1 WHERE state = 'Offered' "
          "AND from_id = ?2 AND to_id = ?3")
        .bind(1, now)
        .bind(2, fromId)
        .bind(3, toId)
        .run();
}

std::int64_t SqliteMessages::offer(const std::string& pid, std::int64_t fromId, std::int64_t toId,
                                   const std::string& amount, const std::string& currency, std::int64_t now,
                                   std::int64_t expiresAt) {
    // ?6 is bound once and used twice, so a new deal's creation and state-change times are both
    // now.
    c_.prepare(
          "INSERT INTO deals (pid, from_id, to_id, amount, currency, created_at, state, state_changed_at, "
          "expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'Offered', ?6, ?7)")
        .bind(1, pid)
        .bind(2, fromId)
        .bind(3, toId)
        .bind(4, amount)
        .bind(5, currency)
        .bind(6, now)
        .bind(7, expiresAt)
        .run();
    return c_.lastInsertId();
}

std::optional<std::int64_t> SqliteMessages::openOffer(std::int64_t fromId, std::int64_t toId) {
    // Takes the highest-id open offer from fromId to toId; expiry is not checked, so an offer past
    // expires_at still counts until expireDeals runs.
    auto s = c_.prepare(
        "SELECT id FROM deals WHERE state = 'Offered' AND from_id = ?1 AND to_id = ?2 ORDER BY id DESC LIMIT 1");
    s.bind(1, fromId).bind(2, toId);
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

void SqliteMessages::settle(std::int64_t dealId, const std::string& state, std::int64_t now) {
    // The state text is stored as given, whatever the deal's current state is.
    c_.prepare("UPDATE deals SET state = ?1, state_changed_at = ?2 WHERE id = ?3")
        .bind(1, state)
        .bind(2, now)
        .bind(3, dealId)
        .run();
}

}  // namespace ridenear::service::storage
