#pragma once

#include "service/HttpServer.h"

namespace ridenear::service {
class PictureStore;
}

namespace ridenear::service::v1 {

// GET /pictures/NAME[?w=W&h=H]: a stored picture, or a scaled copy of it
// (made on the server's background threads).
HttpResponse servePicture(PictureStore& pictures, const HttpRequest& request);

}  // namespace ridenear::service::v1
