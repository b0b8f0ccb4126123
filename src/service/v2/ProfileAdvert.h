#pragma once

#include "service/HttpServer.h"
#include "service/ProfileAd.h"

namespace ridenear::service {
namespace storage {
class Storage;
}
class PictureStore;
namespace core {
class Clock;
class Sessions;
}  // namespace core
}  // namespace ridenear::service

namespace ridenear::service::v2 {

// GET /v2/ProfileAdGenerator/PID: a user's profile drawn as a JPEG advert,
// drawn anew only when what it shows changed.
class ProfileAdverts {
  public:
    ProfileAdverts(storage::Storage& storage, core::Clock& clock, core::Sessions& sessions, PictureStore& pictures)
        : storage_(storage), clock_(clock), sessions_(sessions), pictures_(pictures) {}

    HttpResponse handle(const HttpRequest& request);

  private:
    storage::Storage& storage_;
    core::Clock& clock_;
    core::Sessions& sessions_;
    PictureStore& pictures_;
    ProfileAdCache cache_;
};

}  // namespace ridenear::service::v2
