/*
 * Handles the caller's payment card (saving it with a PIN, showing it, checking a PIN), payments
 * between users, and the currency list. verifyPin is shared: a wrong PIN costs one of the card's
 * retries and a right one restores the full count, and both of its callers commit the write
 * transaction even when it refuses, so the count is kept. pay checks its input before opening the
 * transaction, replays the stored receipt for a repeated Idempotency-Key, and otherwise records
 * the payment, keeps the key, posts a Pay message into the conversation and queues a push.
 */
#include "service/v2/Resources.h"

#include "service/Crypto.h"

namespace ridenear::service {

// ---- Payments ------------------------------------------------------------------------

void ApiV2::Impl::verifyPin(Call& call, int pinCode) {
    storage::PaymentStore& payments = call.work.payments();
    auto card = payments.card(call.caller->id);
    if (!card)
        refuse(404, v2codes::kNoCard, "You have no payment card yet.");
    // Example: with 3 left, a wrong PIN counts one and says "Attempts left: 2."; with 1 left it
    // asks for the card again, and from then on every attempt is refused as locked without
    // checking the PIN.
    const std::int64_t left = card->pinRetriesLeft;
    if (left <= 0)
        refuse(403, v2codes::kPinLocked, "Too many wrong PINs. Enter your card again to set a new PIN.");
    if (!verifyPassword(card->pinHash, std::to_string(pinCode))) {
        payments.countWrongPin(call.caller->id);
        throw Refusal{403, v2codes::kWrongPin,
                      left - 1 > 0 ? "Wrong PIN. Attempts left: " + std::to_string(left - 1) + "."
                                   : "Wrong PIN. Enter your card again to set a new PIN."};
    }
    // A correct PIN resets the retries to options.pinAttempts.
    payments.resetPinRetries(call.caller->id, options.pinAttempts);
}

json::value ApiV2::Impl::paymentCard(Call& call) {
    const auto& p = call.path;
    signedIn(call);
    // A wrong or locked PIN is answered as PinCorrect false rather than an error; any other
    // refusal, such as having no card, is passed on.
    if (p.size() == 2 && p[1] == "checkpin") {
        allow(call, {"POST"});
        int pinCode = pin(call.form);
        // The attempt is counted even though the answer is not an error.
        auto tx = call.work.transaction(storage::Access::Write);
        bool correct = true;
        try {
            verifyPin(call, pinCode);
        } catch (const Refusal& r) {
            if (r.code != v2codes::kWrongPin && r.code != v2codes::kPinLocked)
                throw;
            correct = false;
        }
        // The card is read again so that the count reflects the attempt just made.
        auto card = call.work.payments().card(call.caller->id);
        const std::int64_t left = card ? card->pinRetriesLeft : 0;
        tx->commit();
        call.wrote = true;
        return json::object{{"PinCorrect", correct}, {"NumRetriesLeft", left}};
    }
    if (p.size() != 1)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"GET", "HEAD", "PUT"});
    if (call.request.method == "PUT") {
        std::string token = trim(field(call.form, "Token"));
        int pinCode = pin(call.form);
        // The hash is computed before the write transaction opens, so the transaction is not held
        // while hashing.
        std::string hash = hashPassword(std::to_string(pinCode), options.pinCost);
        auto tx = call.work.transaction(storage::Access::Write);
        auto card = call.work.payments().takeToken(token, call.now);
        if (!card)
            refuse(400, v2codes::kCardToken, "The card could not be saved. Please enter it again.");
        // Saving a card also sets its retries to options.pinAttempts, which is how a locked PIN is
        // unlocked.
        call.work.payments().saveCard(call.caller->id, *card, hash, options.pinAttempts, call.now);
        tx->commit();
        call.wrote = true;
        return json::object{{"LastFour", card->lastFour}, {"Brand", card->brand}};
    }
    auto card = call.work.payments().card(call.caller->id);
    if (!card)
        refuse(404, v2codes::kNoCard, "You have no payment card yet.");
    return json::object{{"LastFour", card->lastFour}, {"Brand", card->brand}};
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
    // The key is trimmed first; every character must lie in 0x21 to 0x7e, and an empty key means
    // the payment is not made idempotent.
    if (key.size() > 255 ||
        std::any_of(key.begin(), key.end(), [](char ch) { return ch < 0x21 || ch > 0x7e; }))
        invalid("Idempotency-Key");
    auto tx = call.work.transaction(storage::Access::Write);
    auto recipient = userIdByPid(call, recipientPid);
    if (!recipient)
        refuse(404, v2codes::kNotFound, "This user does not exist.");
    // A replay needs neither the self check nor the PIN. Amounts are compared as cents, so "10"
    // and "10.00" match, but a different recipient or currency is refused.
    if (!key.empty()) {
        // The same key again: the first payment's receipt, nothing paid twice.
        if (auto paid = call.work.payments().byKey(call.caller->id, key)) {
            auto paidCents = parseCents(paid->amount);
            if (paid->toId != *recipient || paidCents != cents || paid->currency != currency)
                refuse(400, v2codes::kInvalidField, "This Idempotency-Key belongs to another payment.");
            call.status = 201;
            return json::object{{"Reference", paid->reference},
                                {"Amount", formatCents(*paidCents)},
                                {"Currency", currencyJson(paid->currency)},
                                {"CreatedAt", formatUtc(paid->createdAt)},
                                {"Recipient", person(call, paid->toId)}};
        }
    }
    // Checked after the key replay, before any PIN attempt is counted.
    if (*recipient == call.caller->id)
        refuse(400, v2codes::kPaySelf, "You cannot pay yourself.");
    try {
        verifyPin(call, pinCode);
    } catch (const Refusal&) {
        // The counted attempt is kept.
        tx->commit();
        call.wrote = true;
        throw;
    }
    std::string reference = "RN-" + upperAscii(randomHex(5));
    const std::int64_t paymentId = call.work.payments().add(
        {0, reference, call.caller->id, *recipient, formatCents(*cents), currency, call.now});
    if (!key.empty())
        call.work.payments().keepKey(call.caller->id, key, paymentId);
    // The conversation gets a Pay message that reads "Paid", the amount and the currency code,
    // linked to the payment.
    insertMessage(call, call.caller->id, *recipient, "Paid " + formatCents(*cents) + " " + currency, "Pay",
                  std::nullopt, paymentId);
    tx->commit();
    call.wrote = true;
    call.status = 201;
    // Queued after the commit, so the recipient is only told about a stored payment.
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
    // Currencies come in currencyList order, each with its code and name.
    for (const auto& c : currencyList())
        out.push_back(json::object{{"Code", c.code}, {"Name", c.name}});
    return out;
}

void ApiV2::Impl::addPayments() {
    routes["paymentcard"] = [](Impl& api, Call& call) { return api.paymentCard(call); };
    // Payments and currencies exist only as a single path segment; anything longer is nothingHere.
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
