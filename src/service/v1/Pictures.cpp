#include "service/v1/Pictures.h"

#include <algorithm>
#include <string>

#include "service/Pictures.h"
#include "service/Text.h"

namespace ridenear::service::v1 {

HttpResponse servePicture(PictureStore& pictures, const HttpRequest& request) {
    HttpResponse response;
    response.contentType = "text/plain; charset=utf-8";
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        response.headers.emplace_back("Allow", "GET, HEAD");
        response.body = "method not allowed\n";
        return response;
    }
    std::string_view name = std::string_view(request.path).substr(std::string_view("/pictures/").size());
    // "w" and "h" ask for a scaled copy; anything unreadable in them is
    // ignored and the original is sent.
    int width = 0;
    int height = 0;
    std::string_view query = request.query;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        auto value = parseInteger(pair.substr(std::min(pair.size(), std::size_t{2})));
        if (pair.starts_with("w=") && value)
            width = static_cast<int>(std::clamp<std::int64_t>(*value, 0, kMaxResizedSide));
        if (pair.starts_with("h=") && value)
            height = static_cast<int>(std::clamp<std::int64_t>(*value, 0, kMaxResizedSide));
    }
    // Copies are made at a few sizes only: the box is rounded up to them.
    width = sizedStep(width);
    height = width > 0 ? sizedStep(height) : 0;
    auto answer = [](std::optional<std::string> bytes, std::string_view pictureName) {
        HttpResponse r;
        if (!bytes || bytes->empty()) {
            r.status = 404;
            r.contentType = "text/plain; charset=utf-8";
            r.body = "not found\n";
            return r;
        }
        r.contentType = PictureStore::contentTypeOf(pictureName);
        // Names are never reused, so a picture never changes.
        r.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
        r.body = std::move(*bytes);
        return r;
    };
    bool mustScale = false;
    auto bytes = pictures.readReady(name, width, height, mustScale);
    if (!mustScale)
        return answer(std::move(bytes), name);
    // Scaling decodes the whole picture: it runs on the server's background
    // threads, not on those that answer everyone else.
    response.deferred = [&pictures, answer, pictureName = std::string(name), width, height] {
        HttpResponse r = answer(pictures.read(pictureName, width, height), pictureName);
        r.logNote = "scaled";
        return r;
    };
    return response;
}

}  // namespace ridenear::service::v1
