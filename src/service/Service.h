#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "service/Crypto.h"
#include "service/Database.h"
#include "service/HttpServer.h"
#include "service/Social.h"
#include "service/core/LoginThrottle.h"
#include "service/storage/Storage.h"

namespace ridenear::service {

class PictureStore;

// Envelope error codes this service sends. Codes from 30000 on carry a
// message written for the user; lower ones are technical.
namespace codes {
constexpr int kInternal = 10000;
constexpr int kUnknownAction = 10001;
constexpr int kMalformedBody = 10002;
constexpr int kMissingParameter = 10003;
constexpr int kInvalidParameter = 10004;
constexpr int kLoginFailed = 30001;
constexpr int kLoginThrottled = 30002;
constexpr int kUsernameTaken = 30003;
constexpr int kInvalidInput = 30004;
constexpr int kAvailabilityWindow = 30005;
constexpr int kAuthKeyInvalid = 30102;
constexpr int kUserNotFound = 30104;
constexpr int kNotVisible = 30105;
constexpr int kPictureRejected = 30106;
constexpr int kFavouriteSelf = 30107;
constexpr int kFacebookTokenInvalid = 30110;  // unknown, revoked or expired access token
constexpr int kFacebookAccountTaken = 30111;  // linked to another user already
}  // namespace codes

struct ServiceOptions {
    std::filesystem::path dataDir;
    // Where clients reach this service; picture addresses start with it.
    std::string publicUrl = "http://127.0.0.1";
    PasswordCost passwordCost = PasswordCost::interactive();
    // Sign-in throttling: after this many failed attempts in a row a
    // username is locked for the lockout time.
    int loginMaxFailures = 5;
    int loginLockoutSeconds = 900;
    std::size_t maxPictureBytes = 5 * 1024 * 1024;
    // The most drivers one nearby query returns (the nearest ones).
    int maxNearbyDrivers = 50;
    int maxRadiusKm = 500;
    // Anonymous nearby answers are kept this long for callers asking the
    // very same question; any write through this service drops them. 0: off.
    int nearbyCacheMs = 1000;
    // Person records written as JSON text are kept up to this many bytes
    // and reused while the user's record is unchanged. 0: off. 64 MB hold
    // about 80,000 packed records: the drivers a thousand different nearby
    // searches list at a million users.
    std::size_t personCacheBytes = 64 * 1024 * 1024;
    // An offered deal without an answer times out after this long.
    int dealTimeoutSeconds = 30 * 60;
    // POST /test-clock (form field "advance", seconds) moves the service's
    // clock forward (and checks the push streams at once); for tests only.
    bool testClock = false;
    // Push streams end after this long (the device reconnects with the id
    // of the last event it got); every check interval the open streams are
    // checked against their session keys and registrations, so a revoked key
    // or a device that changed hands reads no further.
    int pushStreamMaxSeconds = 3600;
    int pushCheckSeconds = 30;
    // Devices one user may have registered (and so push streams he may have
    // open); registering one more lets go of his oldest.
    int pushDevicesPerUser = 10;
    // Scaled copies of pictures kept on disk, in bytes; beyond this the
    // least recently used go.
    std::uint64_t sizedPictureCacheBytes = 512ULL * 1024 * 1024;
    // The key the app sends to the card processor stand-in (a publishable
    // key: it identifies the app, it is no secret).
    std::string cardPublishableKey = "pk_test_ridenear_local";
    DatabaseOptions database;
    // The social-login stand-in (its password cost and sign-in throttle are
    // the ones above; the throttle is the same one).
    SocialOptions social;
};

// Where the service keeps its data when that is not the SQLite file under
// its data directory: a database that several service instances share.
struct SharedStorage {
    std::unique_ptr<storage::Storage> storage;
    // The originals of pictures.
    std::shared_ptr<storage::PictureBlobs> pictures;
    // The sign-in counts, kept where every instance sees them.
    std::unique_ptr<core::LoginThrottle> throttle;
    // Push notifications written through one instance reach devices
    // streaming from another through this.
    std::shared_ptr<storage::Broadcast> broadcast;
};

// The whole service over the database under the data directory (or a
// shared one): the core
// (people, sessions, drivers, the clock) and the version 1 and 2 resources
// on it, each registering its addresses with one router.
class Service {
  public:
    // Opens DATA/ridenear.sqlite (creating or migrating it) and
    // DATA/pictures. Throws when the data directory is unusable.
    explicit Service(ServiceOptions options);
    // Keeps its data in `shared` (the data directory holds only the scaled
    // copies of pictures). Answers that depend on what other instances
    // write are not kept (the signed-out nearby answer cache is off).
    Service(ServiceOptions options, SharedStorage shared);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void setPublicUrl(std::string url);
    // Starts the periodic check of open push streams (serving only; the
    // command-line uses of the service do not need it). It stops with the
    // service.
    void startPushChecks();

    // Answers one HTTP request; never throws.
    HttpResponse handle(const HttpRequest& request);

    // Accounts, for the command line. addUser returns the new user's pid and
    // throws std::invalid_argument with a readable reason when the name or
    // password is not acceptable or the name is taken.
    std::string addUser(const std::string& username, const std::string& password);
    // Revokes every auth key of the user; returns how many were live.
    int revokeKeys(const std::string& username);

    // The SQLite database; throws std::logic_error when the data is kept in
    // a shared storage.
    Database& database();
    storage::Storage& storage();
    PictureStore& pictures();
    SocialStandIn& social();
    const ServiceOptions& options() const;

    static std::string checkUsername(const std::string& username);  // empty when acceptable
    static std::string checkPassword(const std::string& password);  // empty when acceptable

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ridenear::service
