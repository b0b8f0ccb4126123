/*
 * Serves the messages resource: sending a text or a deal offer, answering an offer with OK or NO,
 * listing the inbox or one conversation, and deleting one's own texts. sendMessage does all its
 * writes in one write transaction, expiring stale deals first, then stores the message through
 * insertMessage and replies with messageJson. Single messages and lists share the writeMessage
 * template, which takes a callback to write each person. messageJson fills that callback with a
 * full person record, while writeMessages leaves a gap in the text and splices in records fetched
 * as one batch afterwards.
 */
#include "service/v2/Resources.h"

#include "service/Crypto.h"
#include "service/JsonBuilder.h"
#include "service/JsonText.h"
#include "service/PersonCache.h"

namespace ridenear::service {

// ---- Messages and deals ---------------------------------------------------------------

std::int64_t ApiV2::Impl::insertMessage(Call& call, std::int64_t from, std::int64_t to,
                                        const std::string& text, const char* kind,
                                        std::optional<std::int64_t> dealId,
                                        std::optional<std::int64_t> paymentId) {
    // The message gets a fresh public id from randomHex(8) and is stamped with call.now; dealId
    // and paymentId link it to a deal or a payment when the kind needs one.
    return call.work.messages().add(randomHex(8), from, to, text, call.now, kind, dealId, paymentId);
}

namespace {

template <class Out>
void writeCurrency(Out& out, std::string_view code) {
    // An unknown code still writes its Code, with Name as null, so a stored currency that
    // findCurrency no longer lists does not stop the message from being written.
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
void ApiV2::Impl::writeMessage(Out& out, Call& call, const storage::Message& m, PersonOf&& personOf) {
    // A message whose sender or recipient is gone has no record.
    if (!m.from || !m.to) {
        out.null();
        return;
    }
    const std::string& kind = m.kind;
    out.beginObject();
    out.plainKey("Id");
    out.string(m.pid);
    out.plainKey("Text");
    out.string(m.text);
    out.plainKey("CreatedAt");
    out.string(formatUtc(m.createdAt));
    out.plainKey("FromUserId");
    out.string(m.from->pid);
    out.plainKey("ToUserId");
    out.string(m.to->pid);
    out.plainKey("MessageType");
    out.string(kind);
    out.plainKey("Details");
    // A Deal message whose deal record is absent falls through to null Details, like any kind
    // other than Deal and Pay.
    if (kind == "Deal" && m.deal) {
        const storage::Deal& d = *m.deal;
        std::string_view state = d.state;
        std::int64_t changed = d.stateChangedAt;
        // An offer past its time reads as timed out even before a write
        // has marked it so.
        if (state == "Offered" && d.expiresAt <= call.now) {
            state = "TimedOut";
            changed = d.expiresAt;
        }
        out.beginObject();
        out.plainKey("Id");
        out.string(d.pid);
        out.plainKey("Amount");
        // The stored amount is text; it is parsed back to cents and formatted again, the same way
        // offers and payments are formatted when stored.
        out.string(formatCents(*parseCents(d.amount)));
        out.plainKey("Currency");
        writeCurrency(out, d.currency);
        out.plainKey("CreatedAt");
        out.string(formatUtc(d.createdAt));
        out.plainKey("State");
        out.string(state);
        out.plainKey("StateChangedAt");
        out.string(formatUtc(changed));
        out.endObject();
    } else if (kind == "Pay" && m.payment) {
        const storage::PaymentNote& p = *m.payment;
        out.beginObject();
        out.plainKey("Reference");
        out.string(p.reference);
        out.plainKey("Amount");
        out.string(formatCents(*parseCents(p.amount)));
        out.plainKey("Currency");
        writeCurrency(out, p.currency);
        out.plainKey("CreatedAt");
        out.string(formatUtc(p.createdAt));
        out.plainKey("Recipient");
        // The recipient goes through personOf too, so in a list it becomes one more gap to fill.
        personOf(out, p.toId);
        out.endObject();
    } else {
        out.null();
    }
    out.plainKey("FromUser");
    personOf(out, m.fromId);
    out.plainKey("ToUser");
    personOf(out, m.toId);
    out.endObject();
}

// Returns JSON null for an unknown id; each person is fetched on its own through person(call,
// userId).
json::value ApiV2::Impl::messageJson(Call& call, std::int64_t messageId) {
    auto m = call.work.messages().byId(messageId);
    if (!m)
        return nullptr;
    JsonBuilder out;
    writeMessage(out, call, *m, [&](JsonBuilder& o, std::int64_t userId) { o.value(person(call, userId)); });
    return std::move(out.result());
}

// The result goes into call.text as finished JSON text rather than being returned as a value.
void ApiV2::Impl::writeMessages(Call& call, const std::vector<storage::Message>& list) {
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
    // Returns the person's index in people. The first call for a user adds them; a later call that
    // brings a version replaces an entry added without one, for example a user first met as a
    // payment recipient and later as a sender.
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
        // An empty raw value keeps the separators in place; the gap offset taken just after it is
        // where the person's record is later inserted.
        o.rawValue({});
        gaps.push_back({body.size(), refer(userId, std::nullopt, {})});
    };
    out.beginArray();
    for (const storage::Message& m : list) {
        // Versions are known only when both ends exist; writeMessage writes null for the other
        // messages and calls no personOf.
        if (m.from && m.to) {
            refer(m.fromId, m.from->version, m.from->pid);
            refer(m.toId, m.to->version, m.to->pid);
        }
        writeMessage(out, call, m, personOf);
    }
    out.endArray();

    // One slot for each person; a slot the lookup never fills stays null and is written as null.
    records.resize(people.size());
    if (!people.empty()) {
        // The callback can come in any order, so each record is placed by looking up its user's
        // index.
        persons.records(call.work.people(), people, call.caller, call.now,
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
    // The exact final length, body plus each record or 4 for null, lets text be reserved once.
    std::size_t size = body.size();
    for (const Gap& g : gaps)
        size += records[g.person] ? records[g.person]->size(zero) : 4;
    std::string text;
    text.reserve(size);
    std::size_t done = 0;
    // Gaps were pushed while writing, so their offsets only grow; with gaps at 40 and 90 this
    // copies 0 to 40, a record, 40 to 90, a record, then the rest from 90.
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

// Path forms: one segment to send by POST, inbox, conversations and a user pid, or a message pid
// to DELETE; every form needs a signed-in caller.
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
        // The read transaction spans the query and the person lookups in writeMessages; nullptr is
        // returned because the body is already in call.text.
        auto read = call.work.transaction(storage::Access::Read);
        // The newest message of every conversation, newest first.
        writeMessages(call, call.work.messages().inbox(me, 200));
        read->commit();
        return nullptr;
    }
    if (p.size() == 3 && p[1] == "conversations") {
        allow(call, {"GET", "HEAD"});
        auto read = call.work.transaction(storage::Access::Read);
        auto other = userIdByPid(call, p[2]);
        if (!other)
            refuse(404, v2codes::kNotFound, "This user does not exist.");
        // The newest 500, oldest first.
        writeMessages(call, call.work.messages().conversation(me, *other, 500));
        read->commit();
        return nullptr;
    }
    if (p.size() != 2)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"DELETE"});
    auto tx = call.work.transaction(storage::Access::Write);
    auto m = call.work.messages().byPid(p[1]);
    if (!m)
        refuse(404, v2codes::kNotFound, "This message does not exist.");
    const std::int64_t from = m->fromId;
    const std::int64_t to = m->toId;
    const std::string& kind = m->kind;
    // A message the caller neither sent nor received answers 404 like a missing one, so its
    // existence is not revealed; a recipient gets 403 instead.
    if (from != me && to != me)
        refuse(404, v2codes::kNotFound, "This message does not exist.");
    if (from != me)
        refuse(403, v2codes::kForbidden, "Only the sender can delete a message.");
    // Only Text messages can be deleted, since Deal and Pay messages back records of their own.
    if (kind != "Text")
        refuse(403, v2codes::kForbidden, "Deals and payments stay in the conversation.");
    call.work.messages().remove(m->id);
    tx->commit();
    call.wrote = true;
    call.status = 204;
    return nullptr;
}

json::value ApiV2::Impl::sendMessage(Call& call) {
    std::int64_t me = call.caller->id;
    std::string toPid = trim(field(call.form, "ToUserId"));
    std::string text = this->text(call.form, "Text", 2000);
    auto tx = call.work.transaction(storage::Access::Write);
    auto other = userIdByPid(call, toPid);
    if (!other)
        refuse(404, v2codes::kNotFound, "This user does not exist.");
    if (*other == me)
        refuse(400, v2codes::kInvalidField, "You cannot send a message to yourself.");
    storage::MessageStore& store = call.work.messages();
    // Expiring first means an OK sent after an offer's time cannot accept it.
    store.expireDeals(me, *other, call.now);
    std::int64_t messageId = 0;
    bool settled = false;
    // The prefix is case-sensitive and needs the space, so "deal 5" or "DEAL5" is stored as plain
    // text.
    if (text.starts_with("DEAL ")) {
        // "DEAL 250" or "DEAL 250.50 EUR": an offer from the sender.
        std::string rest = trim(std::string_view(text).substr(5));
        // "DEAL 250.50 eur" gives amount "250.50" and currency "EUR"; "DEAL 250" has no space, so
        // the amount is all of rest and the currency is kDefaultCurrency.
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
        store.cancelOffers(me, *other, call.now);
        const std::int64_t dealId = store.offer(randomHex(8), me, *other, formatCents(*cents), currency, call.now,
                                                call.now + options.dealTimeoutSeconds);
        messageId = insertMessage(call, me, *other, text, "Deal", dealId, std::nullopt);
    } else {
        std::string answer = upperAscii(trim(text));
        // Trimmed and uppercased, so " ok " also answers; an answer with no open offer from the
        // other party is still stored as a plain text.
        if (answer == "OK" || answer == "NO") {
            // The answer settles the newest open offer the other party made.
            if (auto dealId = store.openOffer(*other, me)) {
                store.settle(*dealId, answer == "OK" ? "Accepted" : "Declined", call.now);
                settled = true;
            }
        }
        messageId = insertMessage(call, me, *other, text, "Text", std::nullopt, std::nullopt);
    }
    tx->commit();
    // The push is queued only after the commit; it is a Deal push for offers and for answers that
    // settled one, otherwise a Message push.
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
