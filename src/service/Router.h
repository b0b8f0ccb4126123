#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "service/HttpServer.h"

namespace ridenear::service {

// The service's addresses: each part of the service registers the paths it
// answers, exactly or by prefix; the longest prefix wins.
class Router {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    void exact(std::string path, Handler handler) {
        exact_.emplace_back(std::move(path), std::move(handler));
    }
    void prefix(std::string prefix, Handler handler) {
        prefixes_.emplace_back(std::move(prefix), std::move(handler));
    }

    // A plain-text 404 when no route takes the path.
    HttpResponse route(const HttpRequest& request) const {
        for (const auto& [path, handler] : exact_) {
            if (request.path == path)
                return handler(request);
        }
        const Handler* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& [start, handler] : prefixes_) {
            if (request.path.starts_with(start) && (!best || start.size() > bestLength)) {
                best = &handler;
                bestLength = start.size();
            }
        }
        if (best)
            return (*best)(request);
        HttpResponse response;
        response.contentType = "text/plain; charset=utf-8";
        response.status = 404;
        response.body = "not found\n";
        return response;
    }

  private:
    std::vector<std::pair<std::string, Handler>> exact_;
    std::vector<std::pair<std::string, Handler>> prefixes_;
};

}  // namespace ridenear::service
