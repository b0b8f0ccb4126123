#include "service/v2/ProfileAdvert.h"

#include <boost/json.hpp>

#include "service/v2/ApiV2.h"
#include "service/Crypto.h"
#include "service/Form.h"
#include "service/JsonText.h"
#include "service/Pictures.h"
#include "service/core/Clock.h"
#include "service/core/PersonRow.h"
#include "service/core/Sessions.h"
#include "service/storage/Storage.h"

namespace ridenear::service::v2 {

namespace json = boost::json;
using namespace core;

HttpResponse ProfileAdverts::handle(const HttpRequest& request) {
    HttpResponse response;
    auto clientError = [&](int status, int code, const std::string& message) {
        response.status = status;
        response.contentType = "application/json; charset=utf-8";
        response.body = serializeJson(json::object{{"Code", code}, {"Message", message}});
        response.logNote = "error " + std::to_string(code);
        if (status == 401)
            response.headers.emplace_back("WWW-Authenticate", "Token");
        return response;
    };
    if (request.method != "GET" && request.method != "HEAD") {
        response.headers.emplace_back("Allow", "GET, HEAD");
        return clientError(405, v2codes::kMethodNotAllowed,
                           "This address does not take " + request.method + ".");
    }
    // The pid is one path segment, percent-escaped ('+' is itself).
    std::string raw(
        std::string_view(request.path).substr(std::string_view("/v2/ProfileAdGenerator/").size()));
    std::string plusKept;
    for (char ch : raw)
        plusKept += ch == '+' ? std::string("%2B") : std::string(1, ch);
    auto pid = formDecode(plusKept);
    if (!pid || pid->empty() || raw.find('/') != std::string::npos || pid->size() > 200)
        return clientError(404, v2codes::kNotFound, "This user does not exist.");
    auto work = storage_.session();
    // No key is needed; one that is sent must be right, and lets a user see
    // the advert of a profile that is hidden from strangers.
    std::optional<core::Caller> viewer;
    if (request.authorizationSent) {
        std::string key = authTokenFromHeader(request.authorization);
        viewer = key.empty() ? std::nullopt : sessions_.lookup(work->accounts(), key);
        if (!viewer)
            return clientError(401, v2codes::kNotSignedIn, "Your session has ended. Please sign in again.");
    }
    std::int64_t at = clock_.now();
    ProfileAdContent content;
    std::string profilePictureName;
    std::string vehiclePictureName;
    bool visible = false;
    const bool found = work->people().personByPid(*pid, viewer ? viewer->id : -1, [&](const storage::Row& row) {
        visible = core::People::visibleTo(row, viewer);
        if (!visible)
            return;
        auto text = [&row](int column) { return std::string(row.textView(column)); };
        // Words joined with one space; appended piece by piece (GCC 12 at
        // -O3 wrongly reports an overlapping copy in `a + b` here).
        auto joinWord = [](std::string& to, std::string_view word) {
            if (!to.empty())
                to += ' ';
            to.append(word);
        };
        content.username = text(cUsername);
        std::string full = text(cFirstName);
        if (!row.isNull(cLastName))
            joinWord(full, row.textView(cLastName));
        content.name = full.empty() ? content.username : full;
        content.statusText = row.isNull(cStatus) ? text(cDescription) : text(cStatus);
        content.isDriver = row.integer(cIsDriver) != 0;
        content.availableNow =
            !row.isNull(cFrom) && !row.isNull(cTo) && row.integer(cFrom) <= at && at < row.integer(cTo);
        if (!row.isNull(cVehicleUser)) {
            content.vehicleTitle = text(cMake);
            if (!row.isNull(cModel))
                joinWord(content.vehicleTitle, row.textView(cModel));
            std::int64_t seats = row.integer(cSeats);
            if (seats > 0)
                content.vehicleDetails = std::to_string(seats) + (seats == 1 ? " seat" : " seats");
            vehiclePictureName = text(cVehiclePicture);
        }
        profilePictureName = text(cPicture);
    });
    if (!found)
        return clientError(404, v2codes::kNotFound, "This user does not exist.");
    if (!visible)
        return clientError(403, v2codes::kForbidden, "This profile is not public.");
    // Everything the picture shows, so that any change to the profile
    // draws it anew.
    std::string shown = serializeJson(json::array{
        content.name, content.username, content.statusText, content.vehicleTitle, content.vehicleDetails,
        content.availableNow, content.isDriver, profilePictureName, vehiclePictureName});
    std::string fingerprint = toHex(hashAuthKey(shown));
    response.contentType = "image/jpeg";
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.headers.emplace_back("ETag", "\"" + fingerprint.substr(0, 32) + "\"");
    response.logNote = "profile advert";
    auto picture = cache_.find(*pid, fingerprint);
    if (picture) {
        response.body = std::move(*picture);
        return response;
    }
    // Drawing (and scaling the pictures in it) runs on the server's
    // background threads.
    response.deferred = [this, response, content, profilePictureName, vehiclePictureName, pid = *pid,
                         fingerprint]() mutable {
        // Pictures are read as scaled copies: they are drawn small, and a
        // copy bounds the memory a huge upload could take.
        if (!profilePictureName.empty())
            content.profilePicture = pictures_.read(profilePictureName, 640, 640).value_or("");
        if (!vehiclePictureName.empty())
            content.vehiclePicture = pictures_.read(vehiclePictureName, 420, 280).value_or("");
        std::string drawn = renderProfileAd(content);
        cache_.put(pid, fingerprint, drawn);
        response.body = std::move(drawn);
        response.deferred = nullptr;
        return response;
    };
    return response;
}

}  // namespace ridenear::service::v2
