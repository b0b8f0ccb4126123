/*
 * Reads and writes the persisted session. The auth key goes to the secure store under an item name
 * built from the application identifier; everything else goes to the preferences store, and every
 * write is flushed at once. The signed-in person is also mirrored in memory, and that mirror is
 * tied to the preferences store installed at the time. Flags read as false when they were never
 * written. `clear` and the first-start check combine the single setters into sign-out and
 * reinstall handling.
 */
#include "app/session/SessionStorage.h"

#include <boost/json.hpp>
#include <limits>

#include "base/Log.h"
#include "platform/Preferences.h"
#include "platform/SecureStore.h"
#include "platform/SocialLogin.h"
#include "platform/Services.h"

namespace ridenear::app {

namespace json = boost::json;
using platform::preferences;

namespace {

// Preference keys. `kAuthKey` is also the suffix of the secure-store item name and the key the old
// API v1 left in the preferences.
constexpr const char* kAuthKey = "AuthKey";
constexpr const char* kPerson = "Person";
constexpr const char* kHasLoggedInUsingFacebook = "HasLoggedInUsingFacebook";
constexpr const char* kStrobeOn = "StrobeOn";
constexpr const char* kDeviceToken = "DeviceToken";
constexpr const char* kDeviceTokenUpdatedAt = "DeviceTokenUpdatedAt";
constexpr const char* kHasStartedApp = "HasStartedApp";
constexpr const char* kNumUnreadInbox = "NumUnreadInbox";
constexpr const char* kHasCheckedKeyChain = "HasCheckedKeyChainForLingeringAuthKey";
constexpr const char* kFacebookCheckedAt = "FacebookSessionStatusCheckedAt";

// Seven days: 7 × 86400 seconds.
constexpr auto kDeviceTokenMaxAge = std::chrono::seconds(604800);

// The signed-in person, mirrored in memory. It belongs to one preferences
// store: when another store is installed (a test, a new profile) the mirror
// starts over.
struct PersonCache {
    // Held weakly: a new store made at the address of a destroyed one is
    // still another store.
    std::weak_ptr<platform::Preferences> owner;
    // Tells "not read yet" apart from "known to be absent": `known` with an empty `person` means
    // the person was cleared here.
    bool known = false;
    std::optional<Person> person;
};

// A function-local static, so it is built on first use.
PersonCache& personCache() {
    static PersonCache cache;
    return cache;
}

PersonCache& cacheForCurrentStore() {
    PersonCache& cache = personCache();
    preferences();  // aborts with a clear message when no store is installed
    const std::shared_ptr<platform::Preferences>& current = platform::services().preferences;
    // Example: a test installs store B after store A. The weak owner either locks to A or has
    // expired, so the mirror resets to owner B with nothing known, and the next read goes to B.
    if (cache.owner.expired() || cache.owner.lock() != current) {
        cache = PersonCache{current, false, std::nullopt};
    }
    return cache;
}

void setBool(const char* key, bool value) {
    preferences().set(key, value);
    preferences().flush();
}

// A missing or non-boolean value reads as false.
bool getBool(const char* key) {
    return preferences().getBool(key).value_or(false);
}

}  // namespace

std::string SessionStorage::authKeyItemName() {
    // With the default identifier this gives "ridenear.AuthKey".
    return platform::settings().getString("app.identifier", "ridenear") + "." + kAuthKey;
}

bool SessionStorage::hasSession() {
    return getAuthKey().has_value() && getPerson().has_value();
}

void SessionStorage::clearDeprecatedAuthKeyForAPIv1() {
    // Removes and flushes only when a v1 key is actually present.
    if (preferences().getString(kAuthKey)) {
        preferences().remove(kAuthKey);
        preferences().flush();
    }
}

std::optional<std::string> SessionStorage::getAuthKey() {
    return platform::secureStore().get(authKeyItemName());
}

void SessionStorage::setAuthKey(const std::optional<std::string>& authKey) {
    const bool ok = authKey ? platform::secureStore().set(authKeyItemName(), *authKey)
                            : platform::secureStore().remove(authKeyItemName());
    if (!ok) {
        base::log(authKey ? "Error: could not store the auth key" : "Error: could not delete the auth key");
    }
}

std::optional<Person> SessionStorage::getPerson() {
    PersonCache& cache = cacheForCurrentStore();
    if (cache.known) {
        return cache.person;
    }
    auto stored = preferences().get(kPerson);
    // A missing entry is not cached either, so a person written later by other code is still
    // picked up.
    if (!stored) {
        return std::nullopt;
    }
    auto person = Person::fromJson(*stored);
    if (!person) {
        base::log("Error: the stored person could not be read");
        return std::nullopt;  // not cached: the next call tries again
    }
    // Only a person that parsed is cached; from then on the preferences are not read again for
    // this store.
    cache.known = true;
    cache.person = person;
    return person;
}

void SessionStorage::setPerson(const std::optional<Person>& person) {
    if (person) {
        preferences().set(kPerson, person->toJson());
    } else {
        preferences().remove(kPerson);
    }
    preferences().flush();
    // The mirror is updated after the write, and an absent person is cached as known. The next
    // `getPerson` then answers without reading the preferences.
    PersonCache& cache = cacheForCurrentStore();
    cache.known = true;
    cache.person = person;
}

bool SessionStorage::hasLoggedInUsingFacebook() {
    return getBool(kHasLoggedInUsingFacebook);
}
void SessionStorage::setHasLoggedInUsingFacebook(bool value) {
    setBool(kHasLoggedInUsingFacebook, value);
}

bool SessionStorage::isStrobeOn() {
    return getBool(kStrobeOn);
}
void SessionStorage::setStrobeOn(bool value) {
    setBool(kStrobeOn, value);
}

std::optional<std::string> SessionStorage::getDeviceToken() {
    return preferences().getString(kDeviceToken);
}

bool SessionStorage::isDeviceTokenOld() {
    auto updatedAt = preferences().getDate(kDeviceTokenUpdatedAt);
    if (!updatedAt) {
        return true;
    }
    // Strictly greater: a token exactly seven days old still counts as fresh.
    return platform::mainLoop().now() - *updatedAt > kDeviceTokenMaxAge;
}

void SessionStorage::setDeviceToken(const std::optional<std::string>& token) {
    // The token and its time are written or removed together, so `isDeviceTokenOld` never sees a
    // time without a token.
    if (token) {
        preferences().set(kDeviceToken, json::string(*token));
        preferences().setDate(kDeviceTokenUpdatedAt, platform::mainLoop().now());
    } else {
        preferences().remove(kDeviceToken);
        preferences().remove(kDeviceTokenUpdatedAt);
    }
    preferences().flush();
}

bool SessionStorage::hasRunPreviously() {
    return getBool(kHasStartedApp);
}
void SessionStorage::setHasRunPreviously(bool value) {
    setBool(kHasStartedApp, value);
}

std::int32_t SessionStorage::getNumUnreadInbox() {
    auto value = preferences().getInt(kNumUnreadInbox).value_or(0);
    // The value is stored as a wider integer. One outside the 32-bit range (for example
    // 3000000000) reads as 0 rather than being truncated.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

void SessionStorage::setNumUnreadInbox(std::int32_t value) {
    preferences().set(kNumUnreadInbox, value);
    preferences().flush();
}

bool SessionStorage::hasCheckedForLingeringAuthKeyFromPreviousInstall() {
    return getBool(kHasCheckedKeyChain);
}
void SessionStorage::setHasCheckedForLingeringAuthKeyFromPreviousInstall(bool value) {
    setBool(kHasCheckedKeyChain, value);
}

std::optional<base::WallTime> SessionStorage::getFacebookSessionStatusCheckedAt() {
    return preferences().getDate(kFacebookCheckedAt);
}

void SessionStorage::setFacebookSessionStatusCheckedAt(const std::optional<base::WallTime>& date) {
    if (date) {
        preferences().setDate(kFacebookCheckedAt, *date);
    } else {
        preferences().remove(kFacebookCheckedAt);
    }
    preferences().flush();
}

void SessionStorage::clear() {
    // Each setter flushes on its own. A failed delete of the auth key is only logged, and the
    // remaining steps still run.
    setPerson(std::nullopt);
    setAuthKey(std::nullopt);
    setHasLoggedInUsingFacebook(false);
    setDeviceToken(std::nullopt);
    setNumUnreadInbox(0);
}

bool SessionStorage::clearLingeringSessionOnFirstStart() {
    // Once the flag is set, this check never clears again.
    if (hasCheckedForLingeringAuthKeyFromPreviousInstall()) {
        return false;
    }
    clear();
    // The social-login token lives in the same secure store: left in place
    // it would silently reopen the earlier installation's social account.
    if (const auto& social = platform::services().socialLogin) {
        social->closeAndClearTokenInformation();
    }
    // The flag is set only after clearing, so the return value is true on exactly one start.
    setHasCheckedForLingeringAuthKeyFromPreviousInstall(true);
    return true;
}

}  // namespace ridenear::app
