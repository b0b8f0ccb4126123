/*
 * Dispatches version 1 requests: the action name is the query text up to the first '&', the body
 * is parsed as a form, and every answer, error or not, is one JSON envelope with result,
 * errorCode, errorMessage and alert. Actions that write advance the change generation in changes_.
 * Nearby searches without a key are cached by their raw lat, lon and radius text. A cached answer
 * is reused only while that generation is unchanged and the entry has not expired.
 */
#include "service/v1/Endpoint.h"

#include <boost/json.hpp>
#include <functional>
#include <variant>

#include "service/JsonText.h"
#include "service/Service.h"
#include "service/core/Clock.h"
#include "service/storage/Storage.h"

namespace ridenear::service::v1 {

namespace json = boost::json;

Endpoint::Endpoint(Context& ctx, core::Changes& changes, storage::Storage& storage)
    : ctx_(ctx), changes_(changes), storage_(storage) {
    addAccounts(table_);
    addPeople(table_);
    addDrivers(table_);
    addVehicles(table_);
}

HttpResponse Endpoint::handle(const HttpRequest& request) {
    HttpResponse response;
    response.contentType = "application/json";
    // A query "getuserself&x=1" gives "getuserself".
    std::string_view action = std::string_view(request.query).substr(0, request.query.find('&'));
    // The result is written in place by `writeResult`; anything it wrote
    // before it threw is dropped by the next envelope.
    auto writeEnvelope = [&](const std::function<void(JsonText&)>& writeResult, int code,
                             const std::optional<std::string>& message) {
        // The body is cleared because a text action may have written part of its result before
        // throwing.
        response.body.clear();
        JsonText out(response.body);
        out.beginObject();
        out.plainKey("result");
        writeResult(out);
        out.plainKey("errorCode");
        out.integer(code);
        out.plainKey("errorMessage");
        if (message)
            out.string(*message);
        else
            out.null();
        out.plainKey("alert");
        out.null();
        out.endObject();
    };
    auto envelope = [&](std::nullptr_t, int code, const std::optional<std::string>& message) {
        writeEnvelope([](JsonText& out) { out.null(); }, code, message);
    };
    const ActionTable::Entry* entry = table_.find(action);
    response.logNote = entry ? std::string(action) : "(unknown action)";
    // A method other than POST is refused before the action is looked up, so even unknown actions
    // get 405.
    if (request.method != "POST") {
        response.status = 405;
        response.headers.emplace_back("Allow", "POST");
        envelope(nullptr, codes::kMalformedBody, "version 1 actions are sent with POST");
        return response;
    }
    if (!entry) {
        envelope(nullptr, codes::kUnknownAction, "unknown action");
        return response;
    }
    std::string formError;
    auto form = parseForm(request.contentType, request.body, formError);
    if (!form) {
        envelope(nullptr, codes::kMalformedBody, formError);
        return response;
    }
    // Signed-out nearby queries repeat a lot (everyone at the same spot asks
    // the same question); their answers do not depend on the caller.
    std::string cacheKey;
    // The generation is read before the action runs, and the stored entry keeps this value, so a
    // write that lands in between makes the entry never match.
    std::uint64_t generationBefore = changes_.current();
    if (action == "getdriversbyradius" && ctx_.options.nearbyCacheMs > 0) {
        const std::string* key = form->field("authkey");
        const std::string* lat = form->field("lat");
        const std::string* lon = form->field("lon");
        const std::string* radius = form->field("radius");
        // Only requests with no key and with all three fields are cached, and their texts must
        // total under 100 characters. Keys use the raw text, so "52.5" and "52.50" are separate
        // entries.
        if ((!key || key->empty()) && lat && lon && radius &&
            lat->size() + lon->size() + radius->size() < 100) {
            cacheKey = *lat + "|" + *lon + "|" + *radius;
            std::lock_guard lock(cacheMutex_);
            auto hit = nearbyCache_.find(cacheKey);
            if (hit != nearbyCache_.end() && hit->second.generation == generationBefore &&
                hit->second.expires > std::chrono::steady_clock::now()) {
                response.body = hit->second.body;
                response.logNote += " (cached)";
                return response;
            }
        }
    }
    bool writes = !entry->readOnly;
    try {
        auto work = storage_.session();
        Call call{ctx_, *form, *work, ctx_.clock.now(), std::nullopt};
        if (const auto* text = std::get_if<TextAction>(&entry->run)) {
            writeEnvelope([&](JsonText& out) { (*text)(call, out); }, 0, std::nullopt);
            // The generation advances only after the action has run, so answers cached before this
            // write stop matching.
            if (writes)
                changes_.bump();
        } else {
            json::value result = std::get<DocumentAction>(entry->run)(call);
            if (writes)
                changes_.bump();
            // The document is serialized before the envelope is written, so a failure in
            // serializing leaves no partial result.
            std::string resultText = serializeJson(result);
            writeEnvelope([&](JsonText& out) { out.rawValue(resultText); }, 0, std::nullopt);
        }
        if (!cacheKey.empty()) {
            std::lock_guard lock(cacheMutex_);
            // When 1000 entries are reached, the whole cache is emptied rather than evicting
            // single entries.
            if (nearbyCache_.size() >= 1000)
                nearbyCache_.clear();
            nearbyCache_[cacheKey] = {
                generationBefore,
                std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx_.options.nearbyCacheMs),
                response.body};
        }
    } catch (const ApiError& e) {
        // An ApiError jumps past the cache store, so error answers are never cached.
        envelope(nullptr, e.code, e.message);
        response.logNote += " error " + std::to_string(e.code);
    } catch (const std::exception& e) {
        // A writing action that failed still advances the generation, since its stores may have
        // changed before the failure.
        if (writes)
            changes_.bump();
        response.status = 500;
        envelope(nullptr, codes::kInternal, "internal error");
        response.logNote += std::string(" failed: ") + e.what();
    }
    return response;
}

}  // namespace ridenear::service::v1
