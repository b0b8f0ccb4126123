#include "service/v2/Resources.h"

#include "service/Crypto.h"

namespace ridenear::service {

// ---- Payments ------------------------------------------------------------------------

void ApiV2::Impl::verifyPin(Call& call, int pinCode) {
    auto s = call.c.prepare("SELECT pin_hash, pin_retries_left FROM payment_cards WHERE user_id = ?1");
    s.bind(1, call.caller->id);
    if (!s.step())
        refuse(404, v2codes::kNoCard, "You have no payment card yet.");
    std::string hash = s.text(0);
    std::int64_t left = s.integer(1);
    s.reset();
    if (left <= 0)
        refuse(403, v2codes::kPinLocked, "Too many wrong PINs. Enter your card again to set a new PIN.");
    if (!verifyPassword(hash, std::to_string(pinCode))) {
        call.c.prepare("UPDATE payment_cards SET pin_retries_left = pin_retries_left - 1 WHERE user_id = ?1")
            .bind(1, call.caller->id)
            .run();
        throw Refusal{403, v2codes::kWrongPin,
                      left - 1 > 0 ? "Wrong PIN. Attempts left: " + std::to_string(left - 1) + "."
                                   : "Wrong PIN. Enter your card again to set a new PIN."};
    }
    call.c.prepare("UPDATE payment_cards SET pin_retries_left = ?1 WHERE user_id = ?2")
        .bind(1, options.pinAttempts)
        .bind(2, call.caller->id)
        .run();
}

json::value ApiV2::Impl::paymentCard(Call& call) {
    const auto& p = call.path;
    signedIn(call);
    if (p.size() == 2 && p[1] == "checkpin") {
        allow(call, {"POST"});
        int pinCode = pin(call.form);
        // The attempt is counted even though the answer is not an error.
        Transaction tx(call.c);
        bool correct = true;
        try {
            verifyPin(call, pinCode);
        } catch (const Refusal& r) {
            if (r.code != v2codes::kWrongPin && r.code != v2codes::kPinLocked)
                throw;
            correct = false;
        }
        auto s = call.c.prepare("SELECT pin_retries_left FROM payment_cards WHERE user_id = ?1");
        s.bind(1, call.caller->id);
        s.step();
        std::int64_t left = s.integer(0);
        s.reset();
        tx.commit();
        call.wrote = true;
        return json::object{{"PinCorrect", correct}, {"NumRetriesLeft", left}};
    }
    if (p.size() != 1)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"GET", "HEAD", "PUT"});
    if (call.request.method == "PUT") {
        std::string token = trim(field(call.form, "Token"));
        int pinCode = pin(call.form);
        std::string hash = hashPassword(std::to_string(pinCode), options.pinCost);
        Transaction tx(call.c);
        auto t =
            call.c.prepare("SELECT brand, last_four FROM card_tokens WHERE token = ?1 AND used_at IS NULL");
        t.bind(1, token);
        if (!t.step())
            refuse(400, v2codes::kCardToken, "The card could not be saved. Please enter it again.");
        std::string brand = t.text(0);
        std::string lastFour = t.text(1);
        t.reset();
        call.c.prepare("UPDATE card_tokens SET used_at = ?1 WHERE token = ?2")
            .bind(1, call.now)
            .bind(2, token)
            .run();
        call.c
            .prepare(
                "INSERT OR REPLACE INTO payment_cards (user_id, brand, last_four, pin_hash, "
                "pin_retries_left, "
                "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, call.caller->id)
            .bind(2, brand)
            .bind(3, lastFour)
            .bind(4, hash)
            .bind(5, options.pinAttempts)
            .bind(6, call.now)
            .run();
        tx.commit();
        call.wrote = true;
        return json::object{{"LastFour", lastFour}, {"Brand", brand}};
    }
    auto s = call.c.prepare("SELECT brand, last_four FROM payment_cards WHERE user_id = ?1");
    s.bind(1, call.caller->id);
    if (!s.step())
        refuse(404, v2codes::kNoCard, "You have no payment card yet.");
    json::object card{{"LastFour", s.text(1)}, {"Brand", s.text(0)}};
    s.reset();
    return card;
}

json::value ApiV2::Impl::pay(Call& call) {
    allow(call, {"POST"});
    signedIn(call);
    std::string recipientPid = trim(field(call.form, "RecipientPid"));
    auto cents = parseCents(trim(field(call.form, "Amount")));
    if (!cents)
        invalid("Amount");
    std::string currency = upperAscii(trim(field(call.form, "CurrencyCode")));
    int pinCode = pin(call.form);
    if (!findCurrency(currency))
        refuse(400, v2codes::kUnknownCurrency, "The currency " + currency + " is not known.");
    checkAmount(*cents);
    // A payment the app may send again (its answer was lost) carries a key
    // of the app's choosing: printable ASCII, at most 255 characters.
    const std::string key = trim(call.request.idempotencyKey);
    if (key.size() > 255 ||
        std::any_of(key.begin(), key.end(), [](char ch) { return ch < 0x21 || ch > 0x7e; }))
        invalid("Idempotency-Key");
    Transaction tx(call.c);
    auto recipient = userIdByPid(call, recipientPid);
    if (!recipient)
        refuse(404, v2codes::kNotFound, "This user does not exist.");
    if (!key.empty()) {
        // The same key again: the first payment's receipt, nothing paid twice.
        auto k = call.c.prepare(
            "SELECT p.reference, p.to_id, p.amount, p.currency, p.created_at FROM payment_keys k "
            "JOIN payments p ON p.id = k.payment_id WHERE k.from_id = ?1 AND k.idempotency_key = ?2");
        k.bind(1, call.caller->id).bind(2, key);
        if (k.step()) {
            std::string reference = k.text(0);
            std::int64_t toId = k.integer(1);
            auto paidCents = parseCents(k.textView(2));
            std::string paidCurrency = k.text(3);
            std::int64_t createdAt = k.integer(4);
            k.reset();
            if (toId != *recipient || paidCents != cents || paidCurrency != currency)
                refuse(400, v2codes::kInvalidField, "This Idempotency-Key belongs to another payment.");
            call.status = 201;
            return json::object{{"Reference", reference},
                                {"Amount", formatCents(*paidCents)},
                                {"Currency", currencyJson(paidCurrency)},
                                {"CreatedAt", formatUtc(createdAt)},
                                {"Recipient", person(call, toId)}};
        }
        k.reset();
    }
    if (*recipient == call.caller->id)
        refuse(400, v2codes::kPaySelf, "You cannot pay yourself.");
    try {
        verifyPin(call, pinCode);
    } catch (const Refusal&) {
        // The counted attempt is kept.
        tx.commit();
        call.wrote = true;
        throw;
    }
    std::string reference = "RN-" + upperAscii(randomHex(5));
    call.c
        .prepare(
            "INSERT INTO payments (reference, from_id, to_id, amount, currency, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, reference)
        .bind(2, call.caller->id)
        .bind(3, *recipient)
        .bind(4, formatCents(*cents))
        .bind(5, currency)
        .bind(6, call.now)
        .run();
    std::int64_t paymentId = call.c.lastInsertId();
    if (!key.empty())
        call.c.prepare("INSERT INTO payment_keys (from_id, idempotency_key, payment_id) VALUES (?1, ?2, ?3)")
            .bind(1, call.caller->id)
            .bind(2, key)
            .bind(3, paymentId)
            .run();
    insertMessage(call, call.caller->id, *recipient, "Paid " + formatCents(*cents) + " " + currency, "Pay",
                  std::nullopt, paymentId);
    tx.commit();
    call.wrote = true;
    call.status = 201;
    call.pushes.push_back(
        {*recipient, "Payment", call.caller->pid,
         username(call, call.caller->id) + " paid you " + formatCents(*cents) + " " + currency});
    return json::object{{"Reference", reference},
                        {"Amount", formatCents(*cents)},
                        {"Currency", currencyJson(currency)},
                        {"CreatedAt", formatUtc(call.now)},
                        {"Recipient", person(call, *recipient)}};
}





json::value ApiV2::Impl::currencies(Call& call) {
    allow(call, {"GET", "HEAD"});
    json::array out;
    for (const auto& c : currencyList())
        out.push_back(json::object{{"Code", c.code}, {"Name", c.name}});
    return out;
}

void ApiV2::Impl::addPayments() {
    routes["paymentcard"] = [](Impl& api, Call& call) { return api.paymentCard(call); };
    routes["payments"] = [](Impl& api, Call& call) {
        if (call.path.size() != 1)
            nothingHere();
        return api.pay(call);
    };
    routes["currencies"] = [](Impl& api, Call& call) {
        if (call.path.size() != 1)
            nothingHere();
        return api.currencies(call);
    };
}

}  // namespace ridenear::service
