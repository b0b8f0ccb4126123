/*
 * Turns each version 1 action into a set of wire parameters, starts an ApiRequest with them and
 * returns its handle. When the answer arrives, it is turned into an ApiRequestStatus and, where
 * wanted, a parsed record or list, and both go to the caller's callback. A failure the callback
 * did not handle then goes to the error delegate, and any alert goes to the delegate. Every
 * completion lambda captures the shared Dispatch rather than `this`, so it reads the delegates as
 * they stand when the answer arrives, even if the service is gone by then. The templates are
 * defined here and explicitly instantiated at the end for the record types and std::string, which
 * is how other files can link against them.
 */
#include "app/api/v1/ApiService.h"

#include <boost/json/value.hpp>

#include <cmath>
#include <type_traits>

#include "app/api/v1/ApiParameters.h"
#include "app/api/v1/ApiRequest.h"
#include "app/api/v1/Response.h"
#include "app/models/Auth.h"
#include "app/models/DataParser.h"
#include "app/models/Language.h"
#include "app/models/Person.h"
#include "app/models/UserProfile.h"
#include "app/models/Vehicle.h"
#include "base/JsonMapping.h"

namespace ridenear::app {

namespace {
// The multipart part name shared by both picture uploads.
constexpr const char* kFilePart = "file";
}

// --- Generic layer: the record templates ---

template <class T>
std::optional<T> ApiService::buildObjectOfClass(const Response& response) {
    // An answer with no result gives no record. The callback still receives the status, so it can
    // tell an error from an empty success.
    if (!response.result()) {
        return std::nullopt;
    }
    // std::string has no fromJson, so a text answer, such as the upload's picture address, is read
    // straight from a JSON string. Any other JSON kind gives nullopt rather than a converted
    // value.
    if constexpr (std::is_same_v<T, std::string>) {
        if (const auto* text = response.result()->if_string()) {
            return std::string(text->data(), text->size());
        }
        return std::nullopt;
    } else {
        // Every other record converts itself. Whatever fromJson returns is what the callback
        // receives.
        return T::fromJson(*response.result());
    }
}

// T must provide jsonMapping(); base::readArray applies that mapping to the result to build the
// list.
template <class T>
std::optional<std::vector<T>> ApiService::buildArrayOfClass(const Response& response) {
    if (!response.result()) {
        return std::nullopt;
    }
    return base::readArray<T>(T::jsonMapping(), *response.result());
}

template <class T>
ApiService::Request ApiService::runActionAndReturnObject(const std::string& action,
                                                         const ApiParameters& parameters,
                                                         ObjectCallback<T> callback) {
    // The shared request is both started here and wrapped in the returned handle, so the caller
    // can cancel it or check isRunning() while it is in flight.
    auto request = ApiRequest::create();
    request->runAction(
        action, parameters, [d = dispatch_, callback = std::move(callback)](Response response) {
            const ApiRequestStatus status = buildStatusFromResponse(response);
            // A missing callback counts as "not handled", so its errors still reach the error
            // delegate. The callback runs before fire, so its return value decides whether the
            // error delegate hears of the failure.
            const bool handled = callback ? callback(status, buildObjectOfClass<T>(response)) : false;
            // fire sends any alert whether or not the callback handled the error.
            fire(*d, handled, status);
        });
    return Request(request);
}

// Follows the same flow as runActionAndReturnObject, except that the result is parsed as a list.
template <class T>
ApiService::Request ApiService::runActionAndReturnArray(const std::string& action,
                                                        const ApiParameters& parameters,
                                                        ArrayCallback<T> callback) {
    auto request = ApiRequest::create();
    request->runAction(
        action, parameters, [d = dispatch_, callback = std::move(callback)](Response response) {
            const ApiRequestStatus status = buildStatusFromResponse(response);
            const bool handled = callback ? callback(status, buildArrayOfClass<T>(response)) : false;
            fire(*d, handled, status);
        });
    return Request(request);
}

template <class T>
ApiService::Request ApiService::runActionAndData(const std::string& action, const ApiParameters& parameters,
                                                 std::string data, const std::string& param,
                                                 ProgressCallback progressCallback,
                                                 ObjectCallback<T> responseCallback) {
    auto request = ApiRequest::create();
    // The progress callback goes straight to the request; this file never calls it itself.
    request->runAction(action, parameters, std::move(data), param, std::move(progressCallback),
                       [d = dispatch_, callback = std::move(responseCallback)](Response response) {
                           const ApiRequestStatus status = buildStatusFromResponse(response);
                           const bool handled =
                               callback ? callback(status, buildObjectOfClass<T>(response)) : false;
                           // Only the error half of fire is applied here. An alert in an upload
                           // answer is dropped and reaches no delegate.
                           if (!handled && status.hasError()) {
                               fireError(*d, status);
                           }
                       });
    return Request(request);
}


// --- Generic layer ---

ApiRequestStatus ApiService::buildStatusFromResponse(const Response& response) {
    // Each envelope field is copied as it stands. hasError() is derived later from two of them: a
    // nonzero code or the network flag.
    ApiRequestStatus status;
    status.setAlert(response.alert());
    status.setErrorCode(response.errorCode());
    status.setErrorMessage(response.errorMessage());
    status.setIsNetworkError(response.isNetworkError());
    status.setIsNetworkErrorNew(response.isNetworkErrorNew());
    return status;
}

void ApiService::fire(const Dispatch& d, bool handled, const ApiRequestStatus& status) {
    // Worked example: errorCode 5, callback returns true, alert "hi". The error delegate stays
    // silent and the delegate gets didAlert("hi").
    if (!handled && status.hasError()) {
        fireError(d, status);
    }
    if (status.hasAlert()) {
        fireAlert(d, *status.alert());
    }
}

void ApiService::fireError(const Dispatch& d, const ApiRequestStatus& status) {
    if (!status.hasError()) {
        // Because of this guard, the public fireErrorCallback does nothing for an OK status
        // instead of reporting a false failure.
        return;  // only ever called for errors
    }
    // If no error delegate was set, or it has been destroyed, the failure is dropped silently.
    auto errorDelegate = d.errorDelegate.lock();
    if (!errorDelegate) {
        return;
    }
    // A network error takes precedence. A status with both the network flag and a nonzero code
    // reports only didFailNetwork, so the code and message are not passed on.
    if (status.isNetworkError()) {
        errorDelegate->didFailNetwork(status.isNetworkErrorNew());
    } else {
        errorDelegate->didFailRequest(status.errorCode(), status.errorMessage());
    }
}

void ApiService::fireAlert(const Dispatch& d, const std::string& alert) {
    // As with errors, an alert is dropped when the delegate is unset or gone.
    if (auto delegate = d.delegate.lock()) {
        delegate->didAlert(alert);
    }
}

// These public wrappers let callers outside the generic layer run the same dispatch rules against
// this service's current delegates.
void ApiService::fireServiceCallbacks(bool handled, const ApiRequestStatus& status) const {
    fire(*dispatch_, handled, status);
}

void ApiService::fireErrorCallback(const ApiRequestStatus& status) const {
    fireError(*dispatch_, status);
}

void ApiService::fireAlertCallback(const std::string& alert) const {
    fireAlert(*dispatch_, alert);
}

ApiService::Request ApiService::runAction(const std::string& action, const ApiParameters& parameters,
                                          StatusCallback callback) {
    // Status-only actions follow the same request, callback and fire order as the record
    // templates, with no result parsing.
    auto request = ApiRequest::create();
    request->runAction(action, parameters,
                       [d = dispatch_, callback = std::move(callback)](Response response) {
                           const ApiRequestStatus status = buildStatusFromResponse(response);
                           const bool handled = callback ? callback(status) : false;
                           fire(*d, handled, status);
                       });
    return Request(request);
}

ApiService::Request ApiService::runActionSynchronously(const std::string& action,
                                                       const ApiParameters& parameters,
                                                       StatusCallback callback) {
    // The only difference from runAction is the ApiRequest entry point. The status and delegate
    // dispatch after it are identical.
    auto request = ApiRequest::create();
    request->runActionSynchronously(action, parameters,
                                    [d = dispatch_, callback = std::move(callback)](Response response) {
                                        const ApiRequestStatus status = buildStatusFromResponse(response);
                                        const bool handled = callback ? callback(status) : false;
                                        fire(*d, handled, status);
                                    });
    return Request(request);
}

// --- Actions ---

ApiService::Request ApiService::getNearbyDrivers(const std::optional<std::string>& authKey, float lat,
                                                 float lon, std::int32_t radius,
                                                 ArrayCallback<Person> callback) {
    // The keys are the wire names of the action's parameters.
    ApiParameters p;
    p.addFloat("lat", lat).addFloat("lon", lon).addInt("radius", radius);
    // Without a key the request is sent with no "authkey" parameter at all, rather than with an
    // empty one.
    if (authKey) {
        p.addString("authkey", *authKey);
    }
    return runActionAndReturnArray<Person>("getdriversbyradius", p, std::move(callback));
}

ApiService::Request ApiService::getMutualFriends(const std::string& authKey, const std::string& userPid,
                                                 ArrayCallback<Person> callback) {
    ApiParameters p;
    p.addString("authkey", authKey).addString("pid", userPid);
    return runActionAndReturnArray<Person>("getmutualfriends", p, std::move(callback));
}

ApiService::Request ApiService::getPerson(const std::optional<std::string>& authKey, const std::string& pid,
                                          ObjectCallback<Person> callback) {
    ApiParameters p;
    p.addString("pid", pid);
    if (authKey) {
        p.addString("authkey", *authKey);
    }
    return runActionAndReturnObject<Person>("getuser", p, std::move(callback));
}

ApiService::Request ApiService::getVehicle(const std::optional<std::string>& authKey,
                                           const std::string& userPid, ObjectCallback<Vehicle> callback) {
    ApiParameters p;
    p.addString("userpid", userPid);
    if (authKey) {
        p.addString("authkey", *authKey);
    }
    return runActionAndReturnObject<Vehicle>("getvehicle", p, std::move(callback));
}

ApiService::Request ApiService::loginWithUsername(const std::string& username, const std::string& password,
                                                  LoginCallback callback) {
    ApiParameters p;
    p.addString("username", username).addString("password", password);
    // Only the key is passed on from the Auth record. The caller's return value is forwarded, so
    // the usual error rule still applies through the template.
    return runActionAndReturnObject<Auth>(
        "login", p,
        [callback = std::move(callback)](const ApiRequestStatus& status, std::optional<Auth> auth) {
            // No parsed Auth means no key, even when the status is OK.
            std::optional<std::string> key = auth ? auth->key() : std::nullopt;
            return callback ? callback(status, std::move(key)) : false;
        });
}

ApiService::Request ApiService::loginWithFacebook(const std::string& accessToken,
                                                  FacebookLoginCallback callback) {
    ApiParameters p;
    p.addString("accesstoken", accessToken);
    return runActionAndReturnObject<Auth>(
        "loginfacebook", p,
        [callback = std::move(callback)](const ApiRequestStatus& status, std::optional<Auth> auth) {
            std::optional<std::string> key = auth ? auth->key() : std::nullopt;
            // If no Auth was parsed, isNewUser falls back to false, so a failed login never reads
            // as a new account.
            const bool isNewUser = auth ? auth->isNewUser() : false;
            return callback ? callback(status, std::move(key), isNewUser) : false;
        });
}

ApiService::Request ApiService::connectFacebook(const std::string& authKey, const std::string& accessToken,
                                                StatusCallback callback) {
    ApiParameters p;
    p.addString("authkey", authKey).addString("accesstoken", accessToken);
    return runAction("connectfacebook", p, std::move(callback));
}

ApiService::Request ApiService::getUserSelf(const std::string& authKey, ObjectCallback<Person> callback) {
    ApiParameters p;
    p.addString("authkey", authKey);
    return runActionAndReturnObject<Person>("getuserself", p, std::move(callback));
}

ApiService::Request ApiService::setDriverStatus(const std::string& authKey, bool isAvailable,
                                                const std::optional<std::string>& message,
                                                ObjectCallback<Person> callback) {
    ApiParameters p;
    p.addString("authkey", authKey).addBool("isavailable", isAvailable);
    if (message) {
        p.addString("message", *message);
    }
    return runActionAndReturnObject<Person>("setdriveravailability", p, std::move(callback));
}

ApiService::Request ApiService::setDriverStatus(const std::string& authKey, bool isAvailable,
                                                const std::optional<base::WallTime>& from, base::WallTime to,
                                                const std::optional<std::string>& message,
                                                ObjectCallback<Person> callback) {
    ApiParameters p;
    p.addString("authkey", authKey).addBool("isavailable", isAvailable);
    // The end time is always sent, while the start is sent only when given. Both are formatted
    // with DataParser::formatDateTime.
    p.addString("availableto", DataParser::formatDateTime(to));
    if (from) {
        p.addString("availablefrom", DataParser::formatDateTime(*from));
    }
    if (message) {
        p.addString("message", *message);
    }
    return runActionAndReturnObject<Person>("setdriveravailability", p, std::move(callback));
}

ApiService::Request ApiService::setRealtimePosition(const std::string& authKey, float lat, float lon,
                                                    StatusCallback callback) {
    ApiParameters p;
    p.addString("authkey", authKey).addFloat("lat", lat).addFloat("lon", lon);
    return runAction("setrealtimelocation", p, std::move(callback));
}

ApiService::Request ApiService::setRealtimePositionSynchronously(const std::string& authKey, float lat,
                                                                 float lon, StatusCallback callback) {
    ApiParameters p;
    p.addString("authkey", authKey).addFloat("lat", lat).addFloat("lon", lon);
    return runActionSynchronously("setrealtimelocation", p, std::move(callback));
}

ApiService::Request ApiService::addUserToFavourites(const std::string& authKey, const std::string& pid,
                                                    StatusCallback callback) {
    ApiParameters p;
    p.addString("authkey", authKey).addString("pid", pid);
    return runAction("favouriteuser", p, std::move(callback));
}

ApiService::Request ApiService::removeUserFromFavourites(const std::string& authKey, const std::string& pid,
                                                         StatusCallback callback) {
    ApiParameters p;
    p.addString("authkey", authKey).addString("pid", pid);
    return runAction("unfavouriteuser", p, std::move(callback));
}

ApiService::Request ApiService::getUserProfile(const std::string& authKey,
                                               ObjectCallback<UserProfile> callback) {
    ApiParameters p;
    p.addString("authkey", authKey);
    return runActionAndReturnObject<UserProfile>("getuserprofile", p, std::move(callback));
}

ApiService::Request ApiService::updateUserProfile(
    const std::string& authKey, const std::optional<std::string>& username,
    const std::optional<std::string>& firstName, const std::optional<std::string>& lastName,
    const std::optional<std::string>& description, const std::optional<std::string>& email,
    const std::optional<std::string>& phoneNumber, const std::optional<std::string>& gender,
    const std::optional<base::WallTime>& dateOfbirth, bool allowContactByEmail, bool allowContactByPhone,
    const std::string& visibility, bool isDriver,
    const std::optional<base::WallTime>& driversLicenseReceivedAt,
    const std::optional<std::string>& locationName, float locationLat, float locationLon,
    const std::optional<std::string>& currency, ObjectCallback<UserProfile> callback) {
    ApiParameters p;
    p.addString("authkey", authKey);
    // The table holds pointers to the caller's optionals. Each field is sent only when engaged, so
    // an engaged empty string is still sent as "".
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"username", &username},       {"firstname", &firstName}, {"lastname", &lastName},
        {"description", &description}, {"email", &email},         {"phonenumber", &phoneNumber},
        {"gender", &gender},
    };
    for (const auto& [key, value] : texts) {
        if (*value) {
            p.addString(key, **value);
        }
    }
    if (dateOfbirth) {
        // Dates here go through DataParser::formatDate, unlike the formatDateTime used by
        // setDriverStatus.
        p.addString("dateofbirth", DataParser::formatDate(*dateOfbirth));
    }
    if (locationName) {
        p.addString("locationname", *locationName);
    }
    // NaN means "no coordinate". Each axis is checked on its own, so a NaN latitude with a real
    // longitude of 4.5 sends only "locationlon".
    if (!std::isnan(locationLat)) {
        p.addFloat("locationlat", locationLat);
    }
    if (!std::isnan(locationLon)) {
        p.addFloat("locationlon", locationLon);
    }
    if (driversLicenseReceivedAt) {
        p.addString("driverslicensereceivedat", DataParser::formatDate(*driversLicenseReceivedAt));
    }
    // These four are sent on every update, whatever the optional fields hold; visibility is sent
    // even when it is empty.
    p.addBool("isdriver", isDriver);
    p.addString("visibility", visibility);
    p.addBool("allowcontactbyemail", allowContactByEmail);
    p.addBool("allowcontactbyphone", allowContactByPhone);
    if (currency) {
        p.addString("currency", *currency);
    }
    return runActionAndReturnObject<UserProfile>("updateuserprofile", p, std::move(callback));
}

ApiService::Request ApiService::updateProfilePicture(const std::string& authKey, std::string data,
                                                     ProgressCallback progressCallback,
                                                     ObjectCallback<std::string> responseCallback) {
    ApiParameters p;
    p.addString("authkey", authKey);
    // The picture bytes are moved through to the request under the "file" part name. The callback
    // receives the answer as text.
    return runActionAndData<std::string>("updateprofilepicture", p, std::move(data), kFilePart,
                                         std::move(progressCallback), std::move(responseCallback));
}

ApiService::Request ApiService::getLanguages(ArrayCallback<Language> callback) {
    // This action takes no key and no parameters.
    return runActionAndReturnArray<Language>("getlanguages", ApiParameters(), std::move(callback));
}

ApiService::Request ApiService::saveVehicle(const std::string& authKey,
                                            const std::optional<std::string>& make,
                                            const std::optional<std::string>& model, std::int32_t numSeats,
                                            const std::optional<std::string>& description,
                                            ObjectCallback<Vehicle> callback) {
    ApiParameters p;
    p.addString("authkey", authKey);
    // numseats is sent only together with make. For example, make absent, model "X" and numSeats 4
    // sends "model" but no "numseats".
    if (make) {
        p.addString("make", *make).addInt("numseats", numSeats);
    }
    if (model) {
        p.addString("model", *model);
    }
    if (description) {
        p.addString("description", *description);
    }
    return runActionAndReturnObject<Vehicle>("savevehicle", p, std::move(callback));
}

ApiService::Request ApiService::updateVehiclePicture(const std::string& authKey, std::string data,
                                                     ProgressCallback progressCallback,
                                                     ObjectCallback<std::string> responseCallback) {
    ApiParameters p;
    p.addString("authkey", authKey);
    return runActionAndData<std::string>("updatevehiclepicture", p, std::move(data), kFilePart,
                                         std::move(progressCallback), std::move(responseCallback));
}

}  // namespace ridenear::app

namespace ridenear::app {

// The generic layer for the records of the version 1 answers, and for the
// text that the uploads answer with.
#define RIDENEAR_V1_RECORD(T)                                                                                  \
    template std::optional<T> ApiService::buildObjectOfClass<T>(const Response&);                              \
    template std::optional<std::vector<T>> ApiService::buildArrayOfClass<T>(const Response&);                  \
    template ApiService::Request ApiService::runActionAndReturnObject<T>(const std::string&, const ApiParameters&, \
                                                                         ObjectCallback<T>);                   \
    template ApiService::Request ApiService::runActionAndReturnArray<T>(const std::string&, const ApiParameters&,  \
                                                                        ArrayCallback<T>);
// Each line instantiates the four generic templates for one record type. A new record type used
// with them needs its own line here, or callers in other files will fail to link.
RIDENEAR_V1_RECORD(Person)
RIDENEAR_V1_RECORD(UserProfile)
RIDENEAR_V1_RECORD(Vehicle)
RIDENEAR_V1_RECORD(Language)
RIDENEAR_V1_RECORD(Auth)
#undef RIDENEAR_V1_RECORD
template std::optional<std::string> ApiService::buildObjectOfClass<std::string>(const Response&);
// The upload template exists only for text answers; both picture uploads use this instantiation.
template ApiService::Request ApiService::runActionAndData<std::string>(const std::string&, const ApiParameters&,
                                                                       std::string, const std::string&,
                                                                       ProgressCallback, ObjectCallback<std::string>);

}  // namespace ridenear::app
