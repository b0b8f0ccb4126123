/*
 * Exercises SessionStorage's static API against the fake preferences and secure store of the
 * fixture's TestServices, which gtest builds fresh for each test. The tests check both what the
 * getters return and what the fakes recorded: their read and flush counters and their values,
 * flushed and items maps. Together these show where each value is written, how often, and when a
 * read is served from a cache instead. The last test swaps in the Linux file preferences to check
 * that a fully filled person survives being written and read again.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>

#include "app/session/SessionStorage.h"
#include "base/Log.h"
#include "platform/fake/TestServices.h"
#include "platform/linux/FileStores.h"
#include "support/TempDir.h"

namespace ridenear::app {
namespace {

namespace json = boost::json;

// NumComments is set so that a test can null that field in the stored JSON and make the record
// unreadable.
Person somePerson(const std::string& pid = "p-1") {
    Person p;
    p.setPid(pid);
    p.setUsername("kari");
    p.setNumComments(2);
    return p;
}

class SessionStorageTest : public ::testing::Test {
  protected:
    platform::fake::TestServices services;
    // These are references into the fakes held by services. They are declared after services, so
    // they bind to objects that are already built.
    platform::fake::MemoryPreferences& prefs = services.preferences();
    platform::fake::MemorySecureStore& keychain = services.secureStore();
};

TEST_F(SessionStorageTest, SessionNeedsBothKeyAndPerson) {
    EXPECT_FALSE(SessionStorage::hasSession());
    SessionStorage::setPerson(somePerson());
    // The nearby list deleted the key after an authentication error.
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_EQ(SessionStorage::getPerson()->pid(), "p-1");
    SessionStorage::setAuthKey("key-1");
    EXPECT_TRUE(SessionStorage::hasSession());
    // By default the key item is named ridenear.AuthKey. Setting no key removes the item instead
    // of storing an empty one.
    EXPECT_EQ(keychain.items.at("ridenear.AuthKey"), "key-1");
    SessionStorage::setAuthKey(std::nullopt);
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_TRUE(keychain.items.empty());
}

TEST_F(SessionStorageTest, AuthKeyItemFollowsTheApplicationIdentifier) {
    // With the identifier no.example.ridenear, the item becomes no.example.ridenear.AuthKey.
    services.settings().set("app.identifier", "no.example.ridenear");
    SessionStorage::setAuthKey("k");
    EXPECT_EQ(keychain.items.count("no.example.ridenear.AuthKey"), 1u);
}

TEST_F(SessionStorageTest, FailedKeyWriteIsLoggedWithoutTheKey) {
    // When writes are refused, the getter must not return the key from memory either, and no
    // captured log line may contain it.
    keychain.failWrites = true;
    base::ScopedLogCapture capture;
    SessionStorage::setAuthKey("very-secret");
    EXPECT_FALSE(SessionStorage::getAuthKey());
    ASSERT_FALSE(capture.lines().empty());
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.find("very-secret"), std::string::npos);
    }
}

TEST_F(SessionStorageTest, PersonIsReadFromThePreferencesAtMostOnce) {
    prefs.values["Person"] = somePerson("stored").toJson();
    EXPECT_EQ(SessionStorage::getPerson()->pid(), "stored");
    // reads counts every preferences read, so an unchanged count after the second get shows that
    // the person is cached.
    const int reads = prefs.reads;
    EXPECT_EQ(SessionStorage::getPerson()->pid(), "stored");
    EXPECT_EQ(prefs.reads, reads);
}

TEST_F(SessionStorageTest, AfterRemovingThePersonNothingIsRead) {
    SessionStorage::setPerson(somePerson());
    SessionStorage::setPerson(std::nullopt);
    // Removal leaves no Person entry in the flushed state, and the getter then answers absent
    // without another read.
    EXPECT_EQ(prefs.flushed.count("Person"), 0u);
    const int reads = prefs.reads;
    EXPECT_FALSE(SessionStorage::getPerson());
    EXPECT_EQ(prefs.reads, reads);
}

TEST_F(SessionStorageTest, UnreadableStoredPersonReadsAsAbsentAndIsTriedAgain) {
    json::object stored = somePerson().toJson();
    stored["NumComments"] = nullptr;  // the key table changed since it was written
    prefs.values["Person"] = stored;
    // A key is set so that hasSession() can fail only because of the unreadable person.
    SessionStorage::setAuthKey("k");
    base::ScopedLogCapture capture;
    EXPECT_FALSE(SessionStorage::getPerson());
    EXPECT_FALSE(SessionStorage::hasSession());
    const int reads = prefs.reads;
    EXPECT_FALSE(SessionStorage::getPerson());
    // An unreadable record is not cached as absent, so the next get reads the preferences again.
    EXPECT_GT(prefs.reads, reads);
    // A string or an array in place of the object also reads as absent.
    for (const json::value& bad : {json::value("text"), json::value(json::array{1, 2})}) {
        prefs.values["Person"] = bad;
        EXPECT_FALSE(SessionStorage::getPerson());
    }
}

TEST_F(SessionStorageTest, DeviceTokenAgeBoundaryIsSevenDays) {
    // With no token stored, the token counts as old.
    EXPECT_TRUE(SessionStorage::isDeviceTokenOld());
    SessionStorage::setDeviceToken("tok");
    EXPECT_EQ(SessionStorage::getDeviceToken(), "tok");
    EXPECT_FALSE(SessionStorage::isDeviceTokenOld());
    // 604800 seconds is 7 × 24 × 3600. At exactly that age the token is still fresh, and one
    // second more makes it old.
    services.loop().advance(604800);
    EXPECT_FALSE(SessionStorage::isDeviceTokenOld());
    services.loop().advance(1);
    EXPECT_TRUE(SessionStorage::isDeviceTokenOld());
}

TEST_F(SessionStorageTest, RemovingTheDeviceTokenRemovesItsTimeToo) {
    SessionStorage::setDeviceToken("tok");
    SessionStorage::setDeviceToken(std::nullopt);
    EXPECT_FALSE(SessionStorage::getDeviceToken());
    // Both the token and its time are removed from the flushed state, so the age check behaves as
    // if no token had ever been set.
    EXPECT_EQ(prefs.flushed.count("DeviceToken"), 0u);
    EXPECT_EQ(prefs.flushed.count("DeviceTokenUpdatedAt"), 0u);
    EXPECT_TRUE(SessionStorage::isDeviceTokenOld());
}

TEST_F(SessionStorageTest, FlagsAndCountersDefaultAndPersistWithAFlush) {
    EXPECT_FALSE(SessionStorage::hasLoggedInUsingFacebook());
    EXPECT_FALSE(SessionStorage::isStrobeOn());
    EXPECT_FALSE(SessionStorage::hasRunPreviously());
    EXPECT_EQ(SessionStorage::getNumUnreadInbox(), 0);
    EXPECT_FALSE(SessionStorage::getFacebookSessionStatusCheckedAt());
    const int flushes = prefs.flushes;
    SessionStorage::setHasLoggedInUsingFacebook(true);
    SessionStorage::setStrobeOn(true);
    SessionStorage::setHasRunPreviously(true);
    SessionStorage::setNumUnreadInbox(1);
    SessionStorage::setFacebookSessionStatusCheckedAt(services.loop().now());
    // Each setter flushes once, five flushes in all.
    EXPECT_EQ(prefs.flushes, flushes + 5);
    EXPECT_EQ(prefs.flushed.at("HasLoggedInUsingFacebook"), json::value(true));
    EXPECT_EQ(prefs.flushed.at("StrobeOn"), json::value(true));
    // setHasRunPreviously is stored under the key HasStartedApp.
    EXPECT_EQ(prefs.flushed.at("HasStartedApp"), json::value(true));
    EXPECT_EQ(prefs.flushed.at("NumUnreadInbox"), json::value(1));
    EXPECT_EQ(SessionStorage::getFacebookSessionStatusCheckedAt(), services.loop().now());
    // Values of another type (a hand-edited file) read as the defaults.
    prefs.values["NumUnreadInbox"] = "one";
    // Even the integer 1 is not taken as true.
    prefs.values["StrobeOn"] = 1;
    EXPECT_EQ(SessionStorage::getNumUnreadInbox(), 0);
    EXPECT_FALSE(SessionStorage::isStrobeOn());
}

TEST_F(SessionStorageTest, ClearSignsOutButKeepsTheAppsOwnFlags) {
    SessionStorage::setPerson(somePerson());
    SessionStorage::setAuthKey("k");
    SessionStorage::setHasLoggedInUsingFacebook(true);
    SessionStorage::setDeviceToken("tok");
    SessionStorage::setNumUnreadInbox(1);
    SessionStorage::setStrobeOn(true);
    SessionStorage::setHasRunPreviously(true);
    SessionStorage::setHasCheckedForLingeringAuthKeyFromPreviousInstall(true);
    SessionStorage::setFacebookSessionStatusCheckedAt(services.loop().now());

    // clear() drops the person, the key, the Facebook flag, the device token with its time, and
    // the unread count. The strobe, first-run, lingering-key and Facebook-check values survive it.
    SessionStorage::clear();

    EXPECT_FALSE(SessionStorage::getPerson());
    EXPECT_FALSE(SessionStorage::getAuthKey());
    EXPECT_FALSE(SessionStorage::hasLoggedInUsingFacebook());
    EXPECT_FALSE(SessionStorage::getDeviceToken());
    EXPECT_EQ(prefs.flushed.count("DeviceTokenUpdatedAt"), 0u);
    EXPECT_EQ(SessionStorage::getNumUnreadInbox(), 0);
    EXPECT_TRUE(SessionStorage::isStrobeOn());
    EXPECT_TRUE(SessionStorage::hasRunPreviously());
    EXPECT_TRUE(SessionStorage::hasCheckedForLingeringAuthKeyFromPreviousInstall());
    EXPECT_TRUE(SessionStorage::getFacebookSessionStatusCheckedAt());
}

TEST_F(SessionStorageTest, LingeringKeyOfAnEarlierInstallationIsClearedOnceOnly) {
    keychain.items["ridenear.AuthKey"] = "left-behind";
    // The first call finds the key left by an earlier install, removes it, records that the check
    // ran, and returns true.
    EXPECT_TRUE(SessionStorage::clearLingeringSessionOnFirstStart());
    EXPECT_FALSE(SessionStorage::getAuthKey());
    EXPECT_TRUE(SessionStorage::hasCheckedForLingeringAuthKeyFromPreviousInstall());
    SessionStorage::setAuthKey("new-session");
    // Later calls return false and leave any key stored since then untouched.
    EXPECT_FALSE(SessionStorage::clearLingeringSessionOnFirstStart());
    EXPECT_EQ(SessionStorage::getAuthKey(), "new-session");
}

TEST_F(SessionStorageTest, DeprecatedPreferencesAuthKeyIsRemoved) {
    prefs.values["AuthKey"] = "old";
    // The old key is removed from both the in-memory values and the flushed state.
    SessionStorage::clearDeprecatedAuthKeyForAPIv1();
    EXPECT_EQ(prefs.values.count("AuthKey"), 0u);
    EXPECT_EQ(prefs.flushed.count("AuthKey"), 0u);
    const int flushes = prefs.flushes;
    // With nothing left to remove, the second call does not flush.
    SessionStorage::clearDeprecatedAuthKeyForAPIv1();
    EXPECT_EQ(prefs.flushes, flushes);
}

// The stored form on Linux: every field of a person survives a write, a new
// process (a fresh preferences object on the same file) and a read.
TEST_F(SessionStorageTest, PersonWithEveryFieldSurvivesTheFileStore) {
    test::TempDir dir;
    const auto file = dir / "config" / "preferences.json";
    // Both file stores take their time from the test loop.
    auto clock = [this] { return services.loop().now(); };

    Vehicle vehicle;
    vehicle.setUserPid("p-9");
    vehicle.setMake("Volvo");
    vehicle.setModel("V70");
    vehicle.setNumSeats(5);
    vehicle.setDescription("Roof box");
    vehicle.setVehiclePictureUrl("https://pictures.example/v.jpg");
    Person p;
    p.setPid("p-9");
    p.setUsername("ola");
    p.setFirstName("Ola");
    p.setLastName("Nordmann");
    p.setEmail("ola@example.com");
    p.setPhoneNumber("+47 12345678");
    p.setDescription("Drives to Bergen on Fridays");
    p.setDateOfBirth(base::fromSecondsSince1970(315532800));
    p.setCreatedAt(base::fromSecondsSince1970(1400315400));
    p.setIsDriver(true);
    p.setDriversLicenseReceivedAt(base::fromSecondsSince1970(631152000));
    p.setLocationName("Oslo");
    // The coordinates are floats, so the equality check below needs them to come back as the same
    // float values.
    p.setLocationLat(59.9139f);
    p.setLocationLon(10.7522f);
    // The NaN realtime coordinates are checked separately after the read, because NaN compares
    // unequal to itself.
    p.setRealtimeLocationLat(NAN);
    p.setRealtimeLocationLon(NAN);
    p.setGender("Male");
    p.setVisibleOnlyToLoggedInUsers(true);
    p.setIsAvailableNow(true);
    // The quotes and the non-ASCII mark check that text escaping and UTF-8 survive the file round
    // trip.
    p.setAvailabilityStatusMessage("Going north \"soon\" ✓");
    p.setIsFacebookFriend(true);
    p.setIsFavourited(true);
    p.setNumFavourited(12);
    p.setNumMutualFriends(3);
    p.setNumComments(7);
    p.setTimeAvailableFrom(base::fromSecondsSince1970(1767268800));
    p.setTimeAvailableTo(base::fromSecondsSince1970(1767283200));
    p.setProfilePictureUrl("https://pictures.example/p.jpg");
    p.setDistance(1.25f);
    p.setVehicle(vehicle);
    {
        // services() keeps a reference to this first store until it is replaced below. The
        // reopened store can therefore see the person only if the write has already reached the
        // file.
        auto filePrefs = std::make_shared<platform::native::FilePreferences>(file, clock);
        services.services().preferences = filePrefs;
        services.reinstall();
        SessionStorage::setPerson(p);
    }
    auto reopened = std::make_shared<platform::native::FilePreferences>(file, clock);
    services.services().preferences = reopened;
    services.reinstall();
    auto read = SessionStorage::getPerson();
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == p);
    EXPECT_TRUE(std::isnan(read->realtimeLocationLat()));
    // The vehicle comes back as well, and makeAndOrModel joins its make and model with a space.
    EXPECT_EQ(read->vehicle()->makeAndOrModel(), "Volvo V70");
}

}  // namespace
}  // namespace ridenear::app
