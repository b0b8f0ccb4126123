#include "service/v2/Resources.h"

#include "service/Crypto.h"
#include "service/JsonBuilder.h"
#include "service/JsonText.h"
#include "service/PersonCache.h"

namespace ridenear::service {

// ---- Messages and deals ---------------------------------------------------------------

void ApiV2::Impl::expireDeals(Call& call, std::int64_t a, std::int64_t b) {
    call.c
        .prepare(
            "UPDATE deals SET state = 'TimedOut', state_changed_at = expires_at WHERE state = 'Offered' "
            "AND expires_at <= ?1 AND ((from_id = ?2 AND to_id = ?3) OR (from_id = ?3 AND to_id = ?2))")
        .bind(1, call.now)
        .bind(2, a)
        .bind(3, b)
        .run();
}

std::int64_t ApiV2::Impl::insertMessage(Call& call, std::int64_t from, std::int64_t to,
                                        const std::string& text, const char* kind,
                                        std::optional<std::int64_t> dealId,
                                        std::optional<std::int64_t> paymentId) {
    call.c
        .prepare(
            "INSERT INTO messages (pid, from_id, to_id, text, created_at, kind, deal_id, payment_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, randomHex(8))
        .bind(2, from)
        .bind(3, to)
        .bind(4, text)
        .bind(5, call.now)
        .bind(6, kind)
        .bind(7, dealId)
        .bind(8, paymentId)
        .run();
    return call.c.lastInsertId();
}

namespace {

// The columns of a message record; its users are joined as uf and ut.
constexpr const char* kMessageColumns =
    "m.pid, m.text, m.created_at, m.from_id, m.to_id, m.kind, uf.pid, ut.pid, "
    "d.pid, d.amount, d.currency, d.created_at, d.state, d.state_changed_at, d.expires_at, "
    "p.reference, p.amount, p.currency, p.created_at, p.to_id, uf.record_version, ut.record_version ";
constexpr const char* kMessageJoins =
    "LEFT JOIN users uf ON uf.id = m.from_id LEFT JOIN users ut ON ut.id = m.to_id "
    "LEFT JOIN deals d ON d.id = m.deal_id LEFT JOIN payments p ON p.id = m.payment_id ";

template <class Out>
void writeCurrency(Out& out, std::string_view code) {
    const Currency* c = findCurrency(code);
    out.beginObject();
    out.plainKey("Code");
    out.string(code);
    out.plainKey("Name");
    if (c)
        out.string(c->name);
    else
        out.null();
    out.endObject();
}

}  // namespace

template <class Out, class PersonOf>
void ApiV2::Impl::writeMessage(Out& out, Call& call, const Statement& s, PersonOf&& personOf) {
    // A message whose sender or recipient is gone has no record.
    if (s.isNull(6) || s.isNull(7)) {
        out.null();
        return;
    }
    std::string_view kind = s.textView(5);
    out.beginObject();
    out.plainKey("Id");
    out.string(s.textView(0));
    out.plainKey("Text");
    out.string(s.textView(1));
    out.plainKey("CreatedAt");
    out.string(formatUtc(s.integer(2)));
    out.plainKey("FromUserId");
    out.string(s.textView(6));
    out.plainKey("ToUserId");
    out.string(s.textView(7));
    out.plainKey("MessageType");
    out.string(kind);
    out.plainKey("Details");
    if (kind == "Deal" && !s.isNull(8)) {
        std::string_view state = s.textView(12);
        std::int64_t changed = s.integer(13);
        // An offer past its time reads as timed out even before a write
        // has marked it so.
        if (state == "Offered" && s.integer(14) <= call.now) {
            state = "TimedOut";
            changed = s.integer(14);
        }
        out.beginObject();
        out.plainKey("Id");
        out.string(s.textView(8));
        out.plainKey("Amount");
        out.string(formatCents(*parseCents(s.textView(9))));
        out.plainKey("Currency");
        writeCurrency(out, s.textView(10));
        out.plainKey("CreatedAt");
        out.string(formatUtc(s.integer(11)));
        out.plainKey("State");
        out.string(state);
        out.plainKey("StateChangedAt");
        out.string(formatUtc(changed));
        out.endObject();
    } else if (kind == "Pay" && !s.isNull(15)) {
        out.beginObject();
        out.plainKey("Reference");
        out.string(s.textView(15));
        out.plainKey("Amount");
        out.string(formatCents(*parseCents(s.textView(16))));
        out.plainKey("Currency");
        writeCurrency(out, s.textView(17));
        out.plainKey("CreatedAt");
        out.string(formatUtc(s.integer(18)));
        out.plainKey("Recipient");
        personOf(out, s.integer(19));
        out.endObject();
    } else {
        out.null();
    }
    out.plainKey("FromUser");
    personOf(out, s.integer(3));
    out.plainKey("ToUser");
    personOf(out, s.integer(4));
    out.endObject();
}

json::value ApiV2::Impl::messageJson(Call& call, std::int64_t messageId) {
    auto s = call.c.prepare(std::string("SELECT ") + kMessageColumns + "FROM messages m " + kMessageJoins +
                            "WHERE m.id = ?1");
    s.bind(1, messageId);
    if (!s.step())
        return nullptr;
    JsonBuilder out;
    writeMessage(out, call, s, [&](JsonBuilder& o, std::int64_t userId) { o.value(person(call, userId)); });
    return std::move(out.result());
}

void ApiV2::Impl::writeMessages(Call& call, Statement& list) {
    // The messages are written with a gap for every person in them; the
    // people (few, named many times: the caller is in every message) are
    // then asked for at once and put into the gaps.
    struct Gap {
        std::size_t at;
        std::size_t person;  // index into people
    };
    std::vector<Gap> gaps;
    // Everyone named, once; sender and recipient come with the version of
    // their records, which lets the service reuse records it wrote before.
    std::vector<core::PersonRef> people;
    std::vector<std::shared_ptr<const PersonRecord>> records;
    std::unordered_map<std::int64_t, std::size_t> personIndex;
    auto refer = [&](std::int64_t userId, std::optional<std::int64_t> version, std::string_view pid) {
        auto [it, added] = personIndex.try_emplace(userId, people.size());
        if (added)
            people.push_back({userId, std::string(pid), version});
        else if (version && !people[it->second].version)
            people[it->second] = {userId, std::string(pid), version};
        return it->second;
    };
    std::string body;
    body.reserve(16 * 1024);
    JsonText out(body);
    auto personOf = [&](JsonText& o, std::int64_t userId) {
        o.rawValue({});
        gaps.push_back({body.size(), refer(userId, std::nullopt, {})});
    };
    out.beginArray();
    while (list.step()) {
        if (!list.isNull(6) && !list.isNull(7)) {
            refer(list.integer(3), list.integer(20), list.textView(6));
            refer(list.integer(4), list.integer(21), list.textView(7));
        }
        writeMessage(out, call, list, personOf);
    }
    list.reset();
    out.endArray();

    records.resize(people.size());
    if (!people.empty()) {
        persons.records(call.c, people, call.caller, call.now,
                         [&](std::int64_t userId, std::shared_ptr<const PersonRecord> record) {
                             if (auto it = personIndex.find(userId); it != personIndex.end())
                                 records[it->second] = std::move(record);
                         });
    }
    // People in messages are at no distance.
    static const std::string zero = [] {
        std::string z;
        JsonText(z).number(0.0);
        return z;
    }();
    std::size_t size = body.size();
    for (const Gap& g : gaps)
        size += records[g.person] ? records[g.person]->size(zero) : 4;
    std::string text;
    text.reserve(size);
    std::size_t done = 0;
    for (const Gap& g : gaps) {
        text.append(body, done, g.at - done);
        if (records[g.person])
            records[g.person]->appendTo(text, zero);
        else
            text += "null";
        done = g.at;
    }
    text.append(body, done);
    call.text = std::move(text);
}

json::value ApiV2::Impl::messages(Call& call) {
    const auto& p = call.path;
    signedIn(call);
    std::int64_t me = call.caller->id;
    if (p.size() == 1) {
        allow(call, {"POST"});
        return sendMessage(call);
    }
    if (p.size() == 2 && p[1] == "inbox") {
        allow(call, {"GET", "HEAD"});
        Transaction read(call.c, Transaction::Read);
        // The newest message of every conversation, newest first.
        auto s = call.c.prepare(std::string("SELECT ") + kMessageColumns +
                                "FROM conversations c JOIN messages m ON m.id = c.last_id " + kMessageJoins +
                                "WHERE c.user_id = ?1 ORDER BY c.last_id DESC LIMIT 200");
        s.bind(1, me);
        writeMessages(call, s);
        read.commit();
        return nullptr;
    }
    if (p.size() == 3 && p[1] == "conversations") {
        allow(call, {"GET", "HEAD"});
        Transaction read(call.c, Transaction::Read);
        auto other = userIdByPid(call, p[2]);
        if (!other)
            refuse(404, v2codes::kNotFound, "This user does not exist.");
        // The newest 500, oldest first.
        auto s = call.c.prepare(std::string("SELECT ") + kMessageColumns +
                                "FROM (SELECT id FROM messages WHERE (from_id = ?1 AND to_id = ?2) OR "
                                "(from_id = ?2 AND to_id = ?1) ORDER BY id DESC LIMIT 500) AS l "
                                "JOIN messages m ON m.id = l.id " +
                                kMessageJoins + "ORDER BY l.id");
        s.bind(1, me).bind(2, *other);
        writeMessages(call, s);
        read.commit();
        return nullptr;
    }
    if (p.size() != 2)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"DELETE"});
    Transaction tx(call.c);
    auto s = call.c.prepare("SELECT id, from_id, to_id, kind FROM messages WHERE pid = ?1");
    s.bind(1, p[1]);
    if (!s.step())
        refuse(404, v2codes::kNotFound, "This message does not exist.");
    std::int64_t id = s.integer(0);
    std::int64_t from = s.integer(1);
    std::int64_t to = s.integer(2);
    std::string kind = s.text(3);
    s.reset();
    if (from != me && to != me)
        refuse(404, v2codes::kNotFound, "This message does not exist.");
    if (from != me)
        refuse(403, v2codes::kForbidden, "Only the sender can delete a message.");
    if (kind != "Text")
        refuse(403, v2codes::kForbidden, "Deals and payments stay in the conversation.");
    call.c.prepare("DELETE FROM messages WHERE id = ?1").bind(1, id).run();
    tx.commit();
    call.wrote = true;
    call.status = 204;
    return nullptr;
}

json::value ApiV2::Impl::sendMessage(Call& call) {
    std::int64_t me = call.caller->id;
    std::string toPid = trim(field(call.form, "ToUserId"));
    std::string text = this->text(call.form, "Text", 2000);
    Transaction tx(call.c);
    auto other = userIdByPid(call, toPid);
    if (!other)
        refuse(404, v2codes::kNotFound, "This user does not exist.");
    if (*other == me)
        refuse(400, v2codes::kInvalidField, "You cannot send a message to yourself.");
    expireDeals(call, me, *other);
    std::int64_t messageId = 0;
    bool settled = false;
    if (text.starts_with("DEAL ")) {
        // "DEAL 250" or "DEAL 250.50 EUR": an offer from the sender.
        std::string rest = trim(std::string_view(text).substr(5));
        std::string amountText = rest.substr(0, rest.find(' '));
        std::string currency = rest.size() > amountText.size()
                                   ? upperAscii(trim(rest.substr(amountText.size())))
                                   : std::string(kDefaultCurrency);
        auto cents = parseCents(amountText);
        if (!cents)
            refuse(400, v2codes::kInvalidField,
                   "Write an offer as DEAL and the amount, for example DEAL 150.");
        if (!findCurrency(currency))
            refuse(400, v2codes::kUnknownCurrency, "The currency " + currency + " is not known.");
        checkAmount(*cents);
        // A new offer replaces the sender's open one.
        call.c
            .prepare(
                "UPDATE deals SET state = 'Cancelled', state_changed_at = ?1 WHERE state = 'Offered' "
                "AND from_id = ?2 AND to_id = ?3")
            .bind(1, call.now)
            .bind(2, me)
            .bind(3, *other)
            .run();
        call.c
            .prepare(
                "INSERT INTO deals (pid, from_id, to_id, amount, currency, created_at, state, "
                "state_changed_at, "
                "expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'Offered', ?6, ?7)")
            .bind(1, randomHex(8))
            .bind(2, me)
            .bind(3, *other)
            .bind(4, formatCents(*cents))
            .bind(5, currency)
            .bind(6, call.now)
            .bind(7, call.now + options.dealTimeoutSeconds)
            .run();
        messageId = insertMessage(call, me, *other, text, "Deal", call.c.lastInsertId(), std::nullopt);
    } else {
        std::string answer = upperAscii(trim(text));
        if (answer == "OK" || answer == "NO") {
            // The answer settles the newest open offer the other party made.
            auto d = call.c.prepare(
                "SELECT id FROM deals WHERE state = 'Offered' AND from_id = ?1 AND to_id = ?2 "
                "ORDER BY id DESC LIMIT 1");
            d.bind(1, *other).bind(2, me);
            if (d.step()) {
                std::int64_t dealId = d.integer(0);
                d.reset();
                call.c.prepare("UPDATE deals SET state = ?1, state_changed_at = ?2 WHERE id = ?3")
                    .bind(1, answer == "OK" ? "Accepted" : "Declined")
                    .bind(2, call.now)
                    .bind(3, dealId)
                    .run();
                settled = true;
            }
        }
        messageId = insertMessage(call, me, *other, text, "Text", std::nullopt, std::nullopt);
    }
    tx.commit();
    call.pushes.push_back({*other, settled || text.starts_with("DEAL ") ? "Deal" : "Message",
                           call.caller->pid, shortened(username(call, me) + ": " + text)});
    call.wrote = true;
    call.status = 201;
    return messageJson(call, messageId);
}

void ApiV2::Impl::addMessages() {
    routes["messages"] = [](Impl& api, Call& call) { return api.messages(call); };
}

}  // namespace ridenear::service
