/*
 * Decides how each version 2 answer is read and how each sent record is written. findResponseRoute
 * walks a fixed route table in order, matching the method bit, the status range and the path
 * pattern, and picks a ResponseMappingKind. mapSuccessBody then turns a JSON object or array into
 * ResourceRecord values with that kind's mapping, either fresh or onto a copy of the sent record.
 * mapErrorBody turns a failed body into ClientError or ServerError records. requestFormFields goes
 * the other way: it writes a record through its mapping and flattens the scalar values to form
 * text with formText.
 */
#include "app/api/v2/ApiV2Mappings.h"

#include <boost/json/value.hpp>

#include <array>
#include <charconv>
#include <cmath>

#include "base/JsonMapping.h"
#include "base/Log.h"

namespace ridenear::app {

namespace http_method {

// Exact, case-sensitive comparison, so "get" or "PATCH" gives 0. No route's bit set contains 0, so
// for such a method only the kAny error routes can match.
unsigned bit(std::string_view method) {
    if (method == "GET") {
        return kGet;
    }
    if (method == "POST") {
        return kPost;
    }
    if (method == "PUT") {
        return kPut;
    }
    if (method == "DELETE") {
        return kDelete;
    }
    return 0;
}

}  // namespace http_method

namespace {

// Matches pattern[pi..] against path[si..].
bool matchFrom(std::string_view pattern, std::string_view path) {
    // Each pass consumes one literal run or one placeholder, and the path must be used up exactly
    // when the pattern is. Example: "messages/inbox" against "messages/inbox/x" matches the
    // literal, leaves "/x" and returns false.
    while (!pattern.empty()) {
        if (pattern.front() != ':') {
            // With no further colon, find gives npos and substr takes the whole rest of the
            // pattern as the literal.
            const std::size_t colon = pattern.find(':');
            const std::string_view literal = pattern.substr(0, colon);
            // substr clamps to the path's length, so a path shorter than the literal compares
            // unequal instead of reading past its end.
            if (path.substr(0, literal.size()) != literal) {
                return false;
            }
            pattern.remove_prefix(literal.size());
            path.remove_prefix(literal.size());
            continue;
        }
        // A placeholder: its name runs while it is a name character.
        std::size_t nameEnd = 1;
        while (nameEnd < pattern.size()) {
            const char c = pattern[nameEnd];
            const bool nameChar =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            if (!nameChar) {
                break;
            }
            ++nameEnd;
        }
        pattern.remove_prefix(nameEnd);
        // A trailing placeholder swallows the whole rest, slashes included. "shoutouts/:pid"
        // matches "shoutouts/search/geocircle", with pid taking "search/geocircle". It does not
        // match "shoutouts/", where nothing is left.
        if (pattern.empty()) {
            return !path.empty();
        }
        const std::size_t colon = pattern.find(':');
        const std::string_view nextLiteral = pattern.substr(0, colon);
        // Up to the next literal text, and at least one character.
        const std::size_t at = path.find(nextLiteral, 1);
        if (at == std::string_view::npos) {
            return false;
        }
        // Only the placeholder's text is dropped; the literal stays at the front for the next pass
        // to match.
        path.remove_prefix(at);
    }
    return path.empty();
}

template <class R, class Mapping>
bool mapInto(const Mapping& mapping, const boost::json::object& o, std::vector<ResourceRecord>& out,
             std::string* why) {
    // Built in place; a record that fails is taken out again, so no
    // half-read record is ever handed on.
    R& record = std::get<R>(out.emplace_back(std::in_place_type<R>));
    if (!mapping.readObject(o, record, why)) {
        out.pop_back();
        return false;
    }
    return true;
}

bool mapObject(ResponseMappingKind kind, const boost::json::object& o, std::vector<ResourceRecord>& out,
               std::string* why) {
    // Each kind picks both the record type and which of its mappings reads it. For example,
    // Message is read with the plain mapping for the inbox, and with dynamicMapping for
    // conversations and sends.
    switch (kind) {
        case ResponseMappingKind::DynamicShoutout:
            return mapInto<Shoutout>(Shoutout::dynamicMapping(), o, out, why);
        case ResponseMappingKind::Comment:
            return mapInto<Comment>(Comment::jsonMapping(), o, out, why);
        case ResponseMappingKind::Message:
            return mapInto<Message>(Message::jsonMapping(), o, out, why);
        case ResponseMappingKind::DynamicMessage:
            return mapInto<Message>(Message::dynamicMapping(), o, out, why);
        case ResponseMappingKind::Payment:
            return mapInto<Payment>(Payment::jsonMapping(), o, out, why);
        case ResponseMappingKind::PaymentCard:
            return mapInto<PaymentCard>(PaymentCard::jsonMapping(), o, out, why);
        case ResponseMappingKind::PinCheck:
            return mapInto<PinCheck>(PinCheck::jsonMapping(), o, out, why);
        case ResponseMappingKind::PushRegistration:
            return mapInto<PushRegistration>(PushRegistration::jsonMapping(), o, out, why);
        case ResponseMappingKind::Currency:
            return mapInto<Currency>(Currency::jsonMapping(), o, out, why);
        case ResponseMappingKind::Statistics:
            return mapInto<Statistics>(Statistics::jsonMapping(), o, out, why);
        // Error and bodyless kinds have no record mapping; they leave the switch and reach the
        // failure below, which sets `why`.
        case ResponseMappingKind::None:
        case ResponseMappingKind::ClientError:
        case ResponseMappingKind::ServerError:
            break;
    }
    if (why != nullptr) {
        *why = "no record mapping for this answer";
    }
    return false;
}

// Maps `o` onto the record held by `target` with the plain mapping of its
// type; false when `kind` does not map that type plainly.
bool mapOnto(ResponseMappingKind kind, const boost::json::object& o, ResourceRecord& target,
             std::string* why) {
    // readInto takes a JSON value, so the object is copied into one that lives only for this call.
    const boost::json::value v(o);
    // std::get throws std::bad_variant_access when target holds another type, so callers check
    // mapsOntoSentRecord first, as mapSuccessBody does. The kinds listed here are exactly the ones
    // that function accepts.
    switch (kind) {
        case ResponseMappingKind::Comment:
            return Comment::jsonMapping().readInto(v, std::get<Comment>(target), why);
        case ResponseMappingKind::Payment:
            return Payment::jsonMapping().readInto(v, std::get<Payment>(target), why);
        case ResponseMappingKind::PushRegistration:
            return PushRegistration::jsonMapping().readInto(v, std::get<PushRegistration>(target), why);
        case ResponseMappingKind::PaymentCard:
            return PaymentCard::jsonMapping().readInto(v, std::get<PaymentCard>(target), why);
        case ResponseMappingKind::PinCheck:
            return PinCheck::jsonMapping().readInto(v, std::get<PinCheck>(target), why);
        case ResponseMappingKind::Currency:
            return Currency::jsonMapping().readInto(v, std::get<Currency>(target), why);
        case ResponseMappingKind::Statistics:
            return Statistics::jsonMapping().readInto(v, std::get<Statistics>(target), why);
        default:
            return false;
    }
}

template <class R>
bool hasAnyKey(const boost::json::object& o) {
    // Only key presence counts, not values. So {"Message": null} counts as an error body, while {}
    // or an unrelated object does not.
    for (const auto& f : R::jsonMapping().fields()) {
        if (o.contains(f->key())) {
            return true;
        }
    }
    return false;
}

template <class R>
void mapErrorObject(const boost::json::value& v, std::vector<std::shared_ptr<const BaseError>>& out) {
    const boost::json::object* o = v.if_object();
    // Non-objects and objects with none of R's keys are dropped without a log line; only a
    // candidate that then fails to map is logged.
    if (o == nullptr || !hasAnyKey<R>(*o)) {
        return;
    }
    std::string why;
    std::optional<R> record = R::fromJson(v, &why);
    if (!record) {
        base::logf("*** The error body could not be mapped: {}", why);
        return;
    }
    // Held as a pointer to the const base type, so one vector can carry either record type;
    // handleError recovers the type with dynamic_cast.
    out.push_back(std::make_shared<const R>(std::move(*record)));
}

}  // namespace

bool pathMatchesPattern(std::string_view pattern, std::string_view path) {
    return matchFrom(pattern, path);
}

const std::vector<ResponseRoute>& responseRoutes() {
    using K = ResponseMappingKind;
    using namespace http_method;
    // Routes are tried top to bottom and the first fit wins. A GET on the shoutouts search path
    // already fits "shoutouts/:pid", because a trailing placeholder takes slashes, but both routes
    // give DynamicShoutout. The three pathless routes catch, for any path: a DELETE answered 204,
    // whose body is not read, and any method's 400-499 or 500-599 answer. A DELETE answered 200,
    // or any 3xx answer, finds no route.
    static const std::vector<ResponseRoute> routes = {
        {kGet, "shoutouts/:pid", 200, 299, K::DynamicShoutout},
        {kGet, "shoutouts/search/:wildcard", 200, 299, K::DynamicShoutout},
        {kPost, "shoutouts", 200, 299, K::DynamicShoutout},
        {kGet, "comments/forthread/:threadpid", 200, 299, K::Comment},
        {kPost, "comments", 200, 299, K::Comment},
        {kGet, "messages/inbox", 200, 299, K::Message},
        {kGet, "messages/conversations/:userpid", 200, 299, K::DynamicMessage},
        {kPost, "messages", 200, 299, K::DynamicMessage},
        {kPost, "payments", 200, 299, K::Payment},
        {kGet, "paymentcard", 200, 299, K::PaymentCard},
        {kPut, "paymentcard", 200, 299, K::PaymentCard},
        {kPost, "paymentcard/checkpin", 200, 299, K::PinCheck},
        {kPost, "push/apple", 200, 299, K::PushRegistration},
        {kGet, "currencies", 200, 299, K::Currency},
        {kGet, "statistics/users", 200, 299, K::Statistics},
        {kDelete, std::nullopt, 204, 204, K::None},
        {kAny, std::nullopt, 400, 499, K::ClientError},
        {kAny, std::nullopt, 500, 599, K::ServerError},
    };
    return routes;
}

const ResponseRoute* findResponseRoute(std::string_view method, std::string_view path, int status) {
    // The query is cut off before matching, so "statistics/users?lat=1.000000&lon=2.000000" is
    // matched as "statistics/users". Without a '?', find gives npos and the path is kept whole.
    path = path.substr(0, path.find('?'));
    const unsigned methodBit = http_method::bit(method);
    for (const ResponseRoute& route : responseRoutes()) {
        // kAny has every bit set, so it fits even the 0 of an unknown method; every other route
        // needs its own bit in methodBit.
        const bool methodFits = route.methods == http_method::kAny || (route.methods & methodBit) != 0;
        if (!methodFits || status < route.lowestStatus || status > route.highestStatus) {
            continue;
        }
        // Once the method and status fit, a route without a pattern fits every path.
        if (!route.pathPattern || pathMatchesPattern(*route.pathPattern, path)) {
            return &route;
        }
    }
    return nullptr;
}

std::optional<std::string> formText(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::string:
            return std::string(v.get_string());
        case boost::json::kind::int64:
            // Integers go through std::to_string: -3 becomes "-3", and a uint64 above the int64
            // range keeps all its digits.
            return std::to_string(v.get_int64());
        case boost::json::kind::uint64:
            return std::to_string(v.get_uint64());
        case boost::json::kind::double_: {
            // Plain decimal text, never an exponent: the shortest digits
            // that read back as the same double, written out in full
            // (1e-05 goes out as 0.00001). The longest, the smallest
            // subnormal, takes 326 characters.
            const double d = v.get_double();
            if (!std::isfinite(d)) {
                return std::nullopt;
            }
            std::array<char, 400> buf{};
            // fixed with no precision gives the shortest round-trip digits in plain notation: 2.5
            // becomes "2.5" and 1e20 becomes "100000000000000000000". The 400-byte buffer exceeds
            // the longest such text, so r.ptr marks the end of the output.
            const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
            return std::string(buf.data(), r.ptr);
        }
        case boost::json::kind::bool_:
            return v.get_bool() ? "true" : "false";
        // Null, objects and arrays give nothing, and requestFormFields then leaves that field out.
        default:
            return std::nullopt;
    }
}

std::optional<std::vector<std::pair<std::string, std::string>>> requestFormFields(
    const ResourceRecord& record, std::string_view method) {
    std::optional<boost::json::object> written;
    // Only POST and PUT write a record, compared case-sensitively; any other method leaves
    // `written` empty. PushRegistration and TokenizedPaymentCard are written with their full JSON
    // mapping, the other types with requestMapping.
    if (method == "POST") {
        if (const auto* s = std::get_if<Shoutout>(&record)) {
            written = Shoutout::requestMapping().write(*s);
        } else if (const auto* c = std::get_if<Comment>(&record)) {
            written = Comment::requestMapping().write(*c);
        } else if (const auto* m = std::get_if<Message>(&record)) {
            written = Message::requestMapping().write(*m);
        } else if (const auto* p = std::get_if<Payment>(&record)) {
            written = Payment::requestMapping().write(*p);
        } else if (const auto* r = std::get_if<PushRegistration>(&record)) {
            written = PushRegistration::jsonMapping().write(*r);
        }
    } else if (method == "PUT") {
        // A PUT writes only the tokenized card; a plain PaymentCard record gives nothing.
        if (const auto* t = std::get_if<TokenizedPaymentCard>(&record)) {
            written = TokenizedPaymentCard::jsonMapping().write(*t);
        }
    }
    if (!written) {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> fields;
    // Fields keep the written object's order, and a value formText rejects is dropped: a null
    // value yields no field rather than an empty one.
    for (const auto& kv : *written) {
        if (auto text = formText(kv.value())) {
            fields.emplace_back(std::string(kv.key()), std::move(*text));
        }
    }
    return fields;
}

bool mapsOntoSentRecord(ResponseMappingKind kind, const ResourceRecord& sent) {
    switch (kind) {
        case ResponseMappingKind::Comment:
            return std::holds_alternative<Comment>(sent);
        case ResponseMappingKind::Payment:
            return std::holds_alternative<Payment>(sent);
        case ResponseMappingKind::PushRegistration:
            return std::holds_alternative<PushRegistration>(sent);
        case ResponseMappingKind::PaymentCard:
            return std::holds_alternative<PaymentCard>(sent);
        case ResponseMappingKind::PinCheck:
            return std::holds_alternative<PinCheck>(sent);
        case ResponseMappingKind::Currency:
            return std::holds_alternative<Currency>(sent);
        case ResponseMappingKind::Statistics:
            return std::holds_alternative<Statistics>(sent);
        default:
            // The dynamic mappings and the plain message mapping of the inbox
            // always build new records.
            return false;
    }
}

std::optional<std::vector<ResourceRecord>> mapSuccessBody(ResponseMappingKind kind,
                                                          const boost::json::value& body,
                                                          const ResourceRecord* onto, std::string* why) {
    std::vector<ResourceRecord> out;
    // An object gives one record, either merged into a copy of the sent record or built fresh;
    // `onto` itself is never modified.
    if (const boost::json::object* o = body.if_object()) {
        if (onto != nullptr && mapsOntoSentRecord(kind, *onto)) {
            // Working on a copy means a mapping that fails partway leaves nothing behind; the
            // partly updated copy is discarded.
            ResourceRecord copy = *onto;
            if (!mapOnto(kind, *o, copy, why)) {
                return std::nullopt;
            }
            out.push_back(std::move(copy));
            return out;
        }
        if (!mapObject(kind, *o, out, why)) {
            return std::nullopt;
        }
        return out;
    }
    // A top-level string, number, bool or null is a failure with a reason, not an empty result.
    const boost::json::array* a = body.if_array();
    if (a == nullptr) {
        if (why != nullptr) {
            *why = "the answer is neither a JSON object nor an array";
        }
        return std::nullopt;
    }
    // Sized for the best case of one record per element; skipped elements just leave capacity
    // unused.
    out.reserve(a->size());
    // Reasons from the array go to the log, not to `why`, because one skipped element does not
    // fail the whole answer.
    std::string reason;
    // The array path never returns nothing and ignores `onto`. An empty array, or one where no
    // element maps, gives an empty vector.
    for (std::size_t i = 0; i < a->size(); ++i) {
        const boost::json::object* o = (*a)[i].if_object();
        if (o == nullptr) {
            base::logf("*** Skipped element {} of the answer: not a JSON object", i);
            continue;
        }
        if (!mapObject(kind, *o, out, &reason)) {
            base::logf("*** Skipped element {} of the answer: {}", i, reason);
        }
    }
    return out;
}

std::vector<std::shared_ptr<const BaseError>> mapErrorBody(ResponseMappingKind kind,
                                                           const boost::json::value& body) {
    std::vector<std::shared_ptr<const BaseError>> out;
    auto one = [&](const boost::json::value& v) {
        // Any kind other than the two error kinds maps nothing, and the result is empty.
        if (kind == ResponseMappingKind::ClientError) {
            mapErrorObject<ClientError>(v, out);
        } else if (kind == ResponseMappingKind::ServerError) {
            mapErrorObject<ServerError>(v, out);
        }
    };
    // A top-level array is read element by element, in order; each element must itself be an
    // object with at least one of the mapping's keys.
    if (const boost::json::array* a = body.if_array()) {
        for (const auto& v : *a) {
            one(v);
        }
    } else {
        one(body);
    }
    return out;
}

}  // namespace ridenear::app
