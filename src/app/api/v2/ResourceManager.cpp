/*
 * Sends form-encoded HTTP requests below one base URL and turns each answer into either mapped
 * records or an ApiV2Error. `send` builds the request from the default headers and, for POST or
 * PUT, a body; its completion lambda passes the result to `interpret` and then calls exactly one
 * of `success` or `failure`. `interpret` checks, in order: transport failure, statuses 400-599,
 * any other non-2xx status, routes that map nothing, blank bodies, and finally the JSON body by
 * the route's mapping. The sent record is kept alive with the lambda so that `interpret` can hand
 * it back when a blank answer maps onto it.
 */
#include "app/api/v2/ResourceManager.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/Log.h"
#include "platform/Services.h"

namespace ridenear::app {

namespace {

// Compares header names case-insensitively, byte by byte, after checking that the lengths match;
// "accept" equals "Accept" but not "Accepts".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// An empty body also counts as blank, because all_of holds on an empty range.
bool isBlank(std::string_view body) {
    return std::all_of(body.begin(), body.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// JSON by its declared type; an answer that declares no type is tried as JSON.
bool declaresJson(const platform::HttpResponse& response) {
    if (!platform::findHeader(response.headers, "Content-Type")) {
        return true;
    }
    const std::string mime = response.mimeType();
    // Also accepts structured suffixes such as "application/problem+json". The size check keeps a
    // bare "+json" from matching.
    return mime == "application/json" || mime == "text/json" ||
           (mime.size() > 5 && mime.compare(mime.size() - 5, 5, "+json") == 0);
}

ApiV2Error urlError(std::int64_t code, std::string description) {
    ApiV2Error e;
    e.domain = ApiV2Error::kUrlErrorDomain;
    e.code = code;
    e.description = std::move(description);
    return e;
}

ApiV2Error mappingError(std::int64_t code, std::string description) {
    ApiV2Error e;
    e.domain = ApiV2Error::kMappingErrorDomain;
    e.code = code;
    e.description = std::move(description);
    return e;
}

// Used for any status without a usable error body; for example, a 503 gives "Expected status code
// in (200-299), got 503".
ApiV2Error unacceptableStatus(int status) {
    return urlError(platform::url_error::kBadServerResponse,
                    "Expected status code in (200-299), got " + std::to_string(status));
}

// Uses the non-throwing overload: a parse failure returns nullopt and writes the reason to `why`
// for the caller's message.
std::optional<boost::json::value> parseJson(const std::string& body, std::string& why) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(body, ec);
    if (ec) {
        why = ec.message();
        return std::nullopt;
    }
    return v;
}

}  // namespace

ResourceManager::ResourceManager(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {
    // "Accept" is present from construction on; setDefaultHeader can replace or remove it.
    defaultHeaders_.emplace_back("Accept", "application/json");
}

void ResourceManager::setDefaultHeader(const std::string& name, std::optional<std::string> value) {
    // Removing every entry with this name first, whatever its case, keeps at most one entry per
    // name. A nullopt value therefore only deletes.
    std::erase_if(defaultHeaders_, [&](const auto& h) { return sameName(h.first, name); });
    if (value) {
        defaultHeaders_.emplace_back(name, std::move(*value));
    }
}

std::optional<std::string> ResourceManager::defaultHeader(std::string_view name) const {
    return platform::findHeader(defaultHeaders_, name);
}

base::Cancellable ResourceManager::send(std::string method, std::string path,
                                        std::optional<ResourceRecord> record, platform::FormFields parameters,
                                        Success success, Failure failure) const {
    platform::HttpRequest request;
    request.method = method;
    request.url = baseUrl_ + path;
    request.headers = defaultHeaders_;
    // Only POST and PUT carry a body. The record's fields come first, when its type has a request
    // mapping, and the parameters are appended after them. A parameter with the same name as a
    // record field is therefore sent twice, not substituted.
    if (method == "POST" || method == "PUT") {
        platform::FormFields fields;
        if (record) {
            if (auto recordFields = requestFormFields(*record, method)) {
                fields = std::move(*recordFields);
            }
        }
        fields.insert(fields.end(), parameters.begin(), parameters.end());
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
        request.body = platform::formEncode(fields);
    }
    // The response stays empty until an answer arrives, so a transport failure reports status 0.
    HttpExchange exchange{method, path, request.url, std::nullopt};
    auto sent = std::make_shared<std::optional<ResourceRecord>>(std::move(record));
    return platform::httpClient().start(
        std::move(request), [exchange = std::move(exchange), sent, success = std::move(success),
                             failure = std::move(failure)](platform::HttpResult result) mutable {
            // `interpret` reads `result.response`, so it has to run before that response is moved
            // into the exchange.
            Outcome outcome = interpret(exchange.method, exchange.path, *sent ? &**sent : nullptr, result);
            if (result.ok()) {
                exchange.response = std::move(result.response);
            }
            if (outcome.records) {
                success(exchange, std::move(*outcome.records));
            } else {
                failure(exchange, outcome.error);
            }
        });
}

ResourceManager::Outcome ResourceManager::interpret(std::string_view method, std::string_view path,
                                                    const ResourceRecord* sent,
                                                    const platform::HttpResult& result) {
    Outcome out;
    // The transport's own error code and description are carried over into the URL error domain.
    if (!result.ok()) {
        out.error = urlError(result.error->code, result.error->description);
        return out;
    }
    const platform::HttpResponse& response = result.response;
    const int status = response.status;
    // Can be null: the lookup depends on the status as well as the method and path.
    const ResponseRoute* route = findResponseRoute(method, path, status);

    if (status >= 400 && status <= 599) {
        // The body of a failed answer is read as an error record whenever it
        // is one, whatever type it is labelled with: services and proxies
        // often send their JSON errors as text/plain or text/html, and the
        // code in it (a refused amount, say) is what the caller acts on.
        std::string why;
        // A body that does not parse, or an absent route, leaves errorRecords empty, and the
        // answer falls back to the plain status error below.
        if (route != nullptr && !isBlank(response.body)) {
            if (auto body = parseJson(response.body, why)) {
                out.error.errorRecords = mapErrorBody(route->mapping, *body);
            }
        }
        if (out.error.errorRecords.empty()) {
            out.error = unacceptableStatus(status);
            return out;
        }
        // Joins the records' messages with ", ", for example "Amount too low, Card expired"; if
        // every message is empty, the fixed text is used instead.
        std::string description;
        for (const auto& record : out.error.errorRecords) {
            if (!description.empty()) {
                description += ", ";
            }
            description += record->message().value_or("");
        }
        out.error.domain = ApiV2Error::kMappingErrorDomain;
        out.error.code = ApiV2Error::kErrorFromMappingResult;
        out.error.description = description.empty() ? "The service reported an error." : description;
        return out;
    }
    // Catches 1xx, 3xx and out-of-range statuses.
    if (status < 200 || status > 299) {
        out.error = unacceptableStatus(status);
        return out;
    }
    // A route that maps nothing succeeds with an empty list, whatever the body holds.
    if (route != nullptr && route->mapping == ResponseMappingKind::None) {
        out.records.emplace();
        return out;
    }
    // A blank 2xx answer, such as a 204 to a POST, yields an empty list, or the sent record itself
    // when the route maps onto it.
    if (isBlank(response.body)) {
        out.records.emplace();
        if (route != nullptr && sent != nullptr && mapsOntoSentRecord(route->mapping, *sent)) {
            out.records->push_back(*sent);
        }
        return out;
    }
    if (route == nullptr) {
        // The query is cut from the path, so "shoutouts?lat=1" is reported as "shoutouts".
        out.error = mappingError(ApiV2Error::kUnmappableContent,
                                 "No response route matches " + std::string(method) + " " +
                                     std::string(path.substr(0, path.find('?'))) + " with status " +
                                     std::to_string(status));
        return out;
    }
    // This check comes after the blank-body and route checks, so a mislabelled empty answer still
    // succeeds.
    if (!declaresJson(response)) {
        out.error = urlError(platform::url_error::kCannotDecodeContentData,
                             "Expected content type application/json, got " + response.mimeType());
        return out;
    }
    std::string why;
    auto body = parseJson(response.body, why);
    if (!body) {
        out.error = mappingError(ApiV2Error::kUnreadableContent, "The answer is not readable JSON: " + why);
        return out;
    }
    // mapSuccessBody reuses `why` for its reason when it returns nullopt.
    out.records = mapSuccessBody(route->mapping, *body, sent, &why);
    if (!out.records) {
        out.error = mappingError(ApiV2Error::kUnmappableContent, "The answer could not be mapped: " + why);
    }
    return out;
}

}  // namespace ridenear::app
