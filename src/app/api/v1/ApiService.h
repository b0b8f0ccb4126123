#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/v1/ApiRequestHandle.h"
#include "app/api/v1/ApiRequestStatus.h"
#include "app/api/v1/ApiServiceDelegate.h"
#include "base/RunLoop.h"

namespace ridenear::app {

// Named only: a caller includes the headers of the records it reads (and
// app/api/v1/ApiRequest.h to look into a request), so that this header stays
// light for the many files that only hold the client.
class ApiParameters;
class ApiRequest;
class Response;
class Language;
class Person;
class UserProfile;
class Vehicle;

// The client of the version 1 interface: one operation per action. Every
// operation returns at once with the handle of the request it started and
// answers on the main loop through its callback. Dropping the handle
// cancels the request (its callback never runs); `detach()` lets it run to
// its end:
//
//     _drivers = api->getNearbyDrivers(...);              // held: cancellable
//     api->connectFacebook(key, token, ...).detach();     // fire and forget A callback
// returns whether it handled a failure itself; when it did not, the error
// delegate reports it. Alerts in the answers go to the delegate.
class ApiService {
  public:
    using StatusCallback = std::function<bool(const ApiRequestStatus&)>;
    template <class T>
    using ObjectCallback = std::function<bool(const ApiRequestStatus&, std::optional<T>)>;
    template <class T>
    using ArrayCallback = std::function<bool(const ApiRequestStatus&, std::optional<std::vector<T>>)>;
    using ProgressCallback = std::function<void(float)>;
    using LoginCallback = std::function<bool(const ApiRequestStatus&, std::optional<std::string> authKey)>;
    using FacebookLoginCallback =
        std::function<bool(const ApiRequestStatus&, std::optional<std::string> authKey, bool isNewUser)>;
    // Every action returns the handle of its request; see ApiRequestHandle.h.
    using Request = ApiRequestHandle;

    ApiService() = default;
    ApiService(const ApiService&) = delete;
    ApiService& operator=(const ApiService&) = delete;

    std::weak_ptr<ApiServiceDelegate> delegate() const { return dispatch_->delegate; }
    void setDelegate(std::weak_ptr<ApiServiceDelegate> v) { dispatch_->delegate = std::move(v); }
    std::weak_ptr<ApiServiceErrorDelegate> errorDelegate() const { return dispatch_->errorDelegate; }
    void setErrorDelegate(std::weak_ptr<ApiServiceErrorDelegate> v) {
        dispatch_->errorDelegate = std::move(v);
    }

    // --- The actions ---

    // "getdriversbyradius": the drivers around a position, each with its distance.
    Request getNearbyDrivers(const std::optional<std::string>& authKey, float lat, float lon,
                             std::int32_t radius, ArrayCallback<Person> callback);
    Request getMutualFriends(const std::string& authKey, const std::string& userPid,
                             ArrayCallback<Person> callback);
    Request getPerson(const std::optional<std::string>& authKey, const std::string& pid,
                      ObjectCallback<Person> callback);
    Request getVehicle(const std::optional<std::string>& authKey, const std::string& userPid,
                       ObjectCallback<Vehicle> callback);
    Request loginWithUsername(const std::string& username, const std::string& password,
                              LoginCallback callback);
    Request loginWithFacebook(const std::string& accessToken, FacebookLoginCallback callback);
    Request connectFacebook(const std::string& authKey, const std::string& accessToken,
                            StatusCallback callback);
    Request getUserSelf(const std::string& authKey, ObjectCallback<Person> callback);
    Request setDriverStatus(const std::string& authKey, bool isAvailable,
                            const std::optional<std::string>& message, ObjectCallback<Person> callback);
    Request setDriverStatus(const std::string& authKey, bool isAvailable,
                            const std::optional<base::WallTime>& from, base::WallTime to,
                            const std::optional<std::string>& message, ObjectCallback<Person> callback);
    Request setRealtimePosition(const std::string& authKey, float lat, float lon, StatusCallback callback);
    // Blocks the caller until the exchange is complete (position reports
    // made in the background).
    Request setRealtimePositionSynchronously(const std::string& authKey, float lat, float lon,
                                             StatusCallback callback);
    Request addUserToFavourites(const std::string& authKey, const std::string& pid, StatusCallback callback);
    Request removeUserFromFavourites(const std::string& authKey, const std::string& pid,
                                     StatusCallback callback);
    Request getUserProfile(const std::string& authKey, ObjectCallback<UserProfile> callback);
    Request updateUserProfile(
        const std::string& authKey, const std::optional<std::string>& username,
        const std::optional<std::string>& firstName, const std::optional<std::string>& lastName,
        const std::optional<std::string>& description, const std::optional<std::string>& email,
        const std::optional<std::string>& phoneNumber, const std::optional<std::string>& gender,
        const std::optional<base::WallTime>& dateOfbirth, bool allowContactByEmail, bool allowContactByPhone,
        const std::string& visibility, bool isDriver,
        const std::optional<base::WallTime>& driversLicenseReceivedAt,
        const std::optional<std::string>& locationName, float locationLat, float locationLon,
        const std::optional<std::string>& currency, ObjectCallback<UserProfile> callback);
    // The callback receives the address of the new picture.
    Request updateProfilePicture(const std::string& authKey, std::string data,
                                 ProgressCallback progressCallback,
                                 ObjectCallback<std::string> responseCallback);
    Request getLanguages(ArrayCallback<Language> callback);
    Request saveVehicle(const std::string& authKey, const std::optional<std::string>& make,
                        const std::optional<std::string>& model, std::int32_t numSeats,
                        const std::optional<std::string>& description, ObjectCallback<Vehicle> callback);
    Request updateVehiclePicture(const std::string& authKey, std::string data,
                                 ProgressCallback progressCallback,
                                 ObjectCallback<std::string> responseCallback);

    // --- The generic layer every action goes through ---
    // The templates are defined in ApiService.cpp for the records of the
    // version 1 answers (Person, UserProfile, Vehicle, Language, Auth) and,
    // for the uploads, std::string.

    Request runAction(const std::string& action, const ApiParameters& parameters, StatusCallback callback);
    template <class T>
    Request runActionAndReturnObject(const std::string& action, const ApiParameters& parameters,
                                     ObjectCallback<T> callback);
    template <class T>
    Request runActionAndReturnArray(const std::string& action, const ApiParameters& parameters,
                                    ArrayCallback<T> callback);
    Request runActionSynchronously(const std::string& action, const ApiParameters& parameters,
                                   StatusCallback callback);
    // A multipart upload with the file part `param`. Only the error rule
    // applies afterwards: an alert in the answer is not passed on.
    template <class T>
    Request runActionAndData(const std::string& action, const ApiParameters& parameters, std::string data,
                             const std::string& param, ProgressCallback progressCallback,
                             ObjectCallback<T> responseCallback);

    static ApiRequestStatus buildStatusFromResponse(const Response& response);
    // The result as one record of class T (as text for std::string); absent
    // when there is none or it does not map.
    template <class T>
    static std::optional<T> buildObjectOfClass(const Response& response);
    template <class T>
    static std::optional<std::vector<T>> buildArrayOfClass(const Response& response);

    void fireServiceCallbacks(bool handled, const ApiRequestStatus& status) const;
    // Requires a status with an error.
    void fireErrorCallback(const ApiRequestStatus& status) const;
    void fireAlertCallback(const std::string& alert) const;

  private:
    // The delegates, shared with the callbacks in flight so that an answer
    // that arrives after the service has gone is still safe to dispatch.
    struct Dispatch {
        std::weak_ptr<ApiServiceDelegate> delegate;
        std::weak_ptr<ApiServiceErrorDelegate> errorDelegate;
    };
    static void fire(const Dispatch& d, bool handled, const ApiRequestStatus& status);
    static void fireError(const Dispatch& d, const ApiRequestStatus& status);
    static void fireAlert(const Dispatch& d, const std::string& alert);

    std::shared_ptr<Dispatch> dispatch_ = std::make_shared<Dispatch>();
};

}  // namespace ridenear::app
