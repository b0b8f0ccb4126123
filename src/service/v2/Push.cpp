/*
 * Registers and removes a caller's push devices, opens a live push stream on one of them, and
 * delivers the pushes a request has queued. `push` handles POST /push/apple, which registers a
 * token, and DELETE /push/apple/<token>, which removes one. Each commits its storage change before
 * telling `pushRelay` to forget tokens. `pushStream` checks that the caller owns the device and
 * leaves a callback in `call.stream` that attaches the sink to the relay later. `sendPushes` turns
 * each entry of `call.pushes` into one JSON text and hands it to the relay for every token of the
 * target user.
 */
#include "service/v2/Resources.h"

#include "service/Crypto.h"
#include "service/PushRelay.h"

namespace ridenear::service {

// ---- Push -------------------------------------------------------------------------

void ApiV2::Impl::sendPushes(Call& call) {
    for (const auto& p : call.pushes) {
        // Example: a Shoutout push becomes {"type":"Shoutout","aps":{"alert":"ann:
        // hi"},"ref":"<pid>"}. The text is built once and sent unchanged to each device.
        json::object payload{{"type", p.type}, {"aps", json::object{{"alert", p.alert}}}};
        if (!p.ref.empty())
            payload["ref"] = p.ref;
        std::string text = serializeJson(payload);
        // A user with no registered tokens gets nothing. The relay receives the user id and the
        // current time alongside the text.
        for (const auto& token : call.work.pushDevices().tokensOf(p.userId))
            pushRelay.deliver(token, p.userId, text, clock.now());
    }
}

json::value ApiV2::Impl::pushStream(Call& call) {
    allow(call, {"GET"});
    signedIn(call);
    const std::string* token = call.query.field("token");
    if (!token)
        missing("token");
    // A token owned by someone else gets the same 404 as a token nobody registered.
    if (call.work.pushDevices().owner(*token) != call.caller->id)
        refuse(404, v2codes::kNotFound, "This device is not registered for push.");
    std::optional<std::uint64_t> lastEventId;
    // Only a Last-Event-ID that parses as a non-negative integer is passed on. "abc" or "-3" open
    // the stream without one.
    if (auto id = parseInteger(call.request.lastEventId); id && *id >= 0)
        lastEventId = static_cast<std::uint64_t>(*id);
    // The stream lasts only while the key it was opened with does.
    std::string keyHash = hashAuthKey(tokenFromHeader(call.request.authorization));
    // The relay and clock are captured as pointers, the rest by value, so the callback can run
    // after this method returns. The clock is read when the sink attaches, not now.
    call.stream = [hub = &pushRelay, serviceClock = &clock, device = *token, user = call.caller->id, keyHash,
                   lastEventId](std::shared_ptr<EventSink> sink) {
        hub->attach(device, user, keyHash, std::move(sink), serviceClock->now(), lastEventId);
    };
    // No document is returned. What follows is carried by `call.stream`.
    return nullptr;
}


json::value ApiV2::Impl::push(Call& call) {
    const auto& p = call.path;
    signedIn(call);
    // A token is 1 to 200 hex digits of either case: "Ab12" passes, while "" or "xyz" is refused
    // as invalid.
    auto validToken = [](const std::string& t) {
        return !t.empty() && t.size() <= 200 &&
               t.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    };
    if (p.size() == 2) {
        allow(call, {"POST"});
        std::string token = trim(field(call.form, "DeviceToken"));
        if (!validToken(token))
            invalid("DeviceToken");
        auto tx = call.work.transaction(storage::Access::Write);
        // A device belongs to the user who registered it last; beyond the
        // most devices a user may have, his oldest go.
        auto [previousOwner, dropped] = call.work.pushDevices().add(
            token, call.caller->id, call.now, static_cast<std::size_t>(options.maxDevicesPerUser));
        // The relay is touched only after the commit, so a commit that throws leaves the relay's
        // state as it was.
        tx->commit();
        // What was kept for the device's former owner is not for the new
        // one, and his stream on it ends.
        if (previousOwner && *previousOwner != call.caller->id)
            pushRelay.forget(token);
        // Tokens pushed out by the per-user device limit lose their relay state too.
        for (const auto& t : dropped)
            pushRelay.forget(t);
        call.wrote = true;
        call.status = 201;
        return json::object{{"DeviceToken", token}};
    }
    if (p.size() != 3)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"DELETE"});
    auto tx = call.work.transaction(storage::Access::Write);
    // `remove` is given the caller's id, and the relay forgets the token only when `remove`
    // reports a removal.
    bool removed = call.work.pushDevices().remove(p[2], call.caller->id);
    tx->commit();
    if (removed)
        pushRelay.forget(p[2]);
    call.wrote = true;
    call.status = 204;
    return nullptr;
}

void ApiV2::Impl::addPush() {
    routes["push"] = [](Impl& api, Call& call) {
        // Only the "apple" family exists; any other second segment, or none, gets 404.
        if (call.path.size() < 2 || call.path[1] != "apple")
            nothingHere();
        return api.push(call);
    };
    // GET /push/stream (routed here under this name).
    routes["push-stream"] = [](Impl& api, Call& call) { return api.pushStream(call); };
}

}  // namespace ridenear::service
