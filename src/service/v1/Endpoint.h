#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "service/HttpServer.h"
#include "service/v1/Actions.h"

namespace ridenear::service {
namespace storage {
class Storage;
}
namespace core {
class Changes;
}
}  // namespace ridenear::service

namespace ridenear::service::v1 {

// The version 1 address, "/v1/?ACTION": finds the action, reads the form,
// answers in the envelope; keeps signed-out nearby answers for callers
// asking the very same question until the next write.
class Endpoint {
  public:
    Endpoint(Context& ctx, core::Changes& changes, storage::Storage& storage);

    // Never throws an ApiError; other errors become status 500.
    HttpResponse handle(const HttpRequest& request);

  private:
    Context& ctx_;
    core::Changes& changes_;
    storage::Storage& storage_;
    ActionTable table_;

    struct CachedAnswer {
        std::uint64_t generation;
        std::chrono::steady_clock::time_point expires;
        std::string body;
    };
    std::mutex cacheMutex_;
    std::unordered_map<std::string, CachedAnswer> nearbyCache_;
};

}  // namespace ridenear::service::v1
