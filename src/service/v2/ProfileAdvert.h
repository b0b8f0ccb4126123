#pragma once

#include "service/HttpServer.h"
#include "service/ProfileAd.h"

namespace ridenear::service {
class Database;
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
    ProfileAdverts(Database& db, core::Clock& clock, core::Sessions& sessions, PictureStore& pictures)
        : db_(db), clock_(clock), sessions_(sessions), pictures_(pictures) {}

    HttpResponse handle(const HttpRequest& request);

  private:
    Database& db_;
    core::Clock& clock_;
    core::Sessions& sessions_;
    PictureStore& pictures_;
    ProfileAdCache cache_;
};

}  // namespace ridenear::service::v2
