#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/models/Person.h"
#include "base/RunLoop.h"

namespace ridenear::app {

// The app's persisted session: the service auth key (in the secure store),
// the signed-in user's `Person` and the app's flags and counters (in the
// preferences). Class-level operations only; all callers are on the main
// loop. Every preferences write is flushed at once.
class SessionStorage {
  public:
    SessionStorage() = delete;

    // Signed in: both an auth key and a person are stored.
    static bool hasSession();

    static void clearDeprecatedAuthKeyForAPIv1();

    static std::optional<std::string> getAuthKey();
    // Absent deletes the item. A failed write is logged and otherwise ignored.
    static void setAuthKey(const std::optional<std::string>& authKey);

    static std::optional<Person> getPerson();
    static void setPerson(const std::optional<Person>& person);

    static bool hasLoggedInUsingFacebook();
    static void setHasLoggedInUsingFacebook(bool value);

    static bool isStrobeOn();
    static void setStrobeOn(bool value);

    static std::optional<std::string> getDeviceToken();
    // True when no token was stored or it was stored more than seven days ago.
    static bool isDeviceTokenOld();
    static void setDeviceToken(const std::optional<std::string>& token);

    static bool hasRunPreviously();
    static void setHasRunPreviously(bool value);

    static std::int32_t getNumUnreadInbox();
    static void setNumUnreadInbox(std::int32_t value);

    static bool hasCheckedForLingeringAuthKeyFromPreviousInstall();
    static void setHasCheckedForLingeringAuthKeyFromPreviousInstall(bool value);

    static std::optional<base::WallTime> getFacebookSessionStatusCheckedAt();
    static void setFacebookSessionStatusCheckedAt(const std::optional<base::WallTime>& date);

    // Signs out: removes the person, the auth key, the Facebook flag and the
    // device token, and zeroes the unread marker. The strobe, welcome and
    // lingering-key flags and the Facebook check time are kept.
    static void clear();

    // The start-up rule for a credential store that outlives the app: the
    // first start of an installation clears any session left behind by an
    // earlier one, the auth key and the social-login token alike (the
    // social-login session is closed). Returns true when it cleared.
    static bool clearLingeringSessionOnFirstStart();

    // The secure-store item that holds the auth key: the application
    // identifier and "AuthKey" joined by a full stop.
    static std::string authKeyItemName();
};

}  // namespace ridenear::app
