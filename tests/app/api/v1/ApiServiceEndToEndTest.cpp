// The version 1 client against the reference service: a real program with
// a real SQLite file, over HTTP on loopback.

#include <gtest/gtest.h>

#include <cmath>

#include "ApiFixture.h"
#include "service/ServiceHarness.h"

namespace ridenear::app {
namespace {

using testing::ApiFixture;

// Runs the client against the reference service started by `ServiceFixture`, so requests reach a
// real program and its database.
class ApiServiceEndToEndTest : public ApiFixture {
  protected:
    ApiServiceEndToEndTest() {
        // Replaces the fixture's scripted-server URL with the service's port, so the scripted
        // server receives nothing in these tests.
        services.settings().set("service.baseUrl",
                                "http://127.0.0.1:" + std::to_string(service.process().port()));
        // The service keeps the real time: availability windows are checked against it.
        loop().setWallTime(std::chrono::system_clock::now());
    }

    // Runs one action to its end and hands back what the callback saw.
    template <class Start>
    void await(Start start) {
        // The callback sets `done`. `runUntil` fails the test after 20 seconds if it never does.
        bool done = false;
        // The call's handle, kept until it has answered.
        auto call = start(done);
        runUntil([&] { return done; });
    }

    std::string signIn(const std::string& name, const std::string& password = "correct horse") {
        // The user must exist in the service before logging in. The password defaults to the one
        // `addUser` was given.
        EXPECT_TRUE(service.addUser(name, password));
        std::optional<std::string> key;
        await([&](bool& done) {
            return api.loginWithUsername(name, password,
                                         [&](const ApiRequestStatus& status, std::optional<std::string> k) {
                                             EXPECT_TRUE(status.isOK()) << status.errorMessage().value_or("");
                                             key = std::move(k);
                                             done = true;
                                             return true;
                                         });
        });
        // Gives an empty key when login failed, and callers assert that it is not empty.
        return key.value_or("");
    }

    service::test::ServiceFixture service;
};

TEST_F(ApiServiceEndToEndTest, SignInThenReadOneself) {
    const std::string key = signIn("ola");
    ASSERT_FALSE(key.empty());
    await([&](bool& done) {
        return api.getUserSelf(key, [&](const ApiRequestStatus& status, std::optional<Person> self) {
            EXPECT_TRUE(status.isOK());
            EXPECT_TRUE(self);
            if (self) {
                EXPECT_EQ(self->username(), "ola");
                // The service assigns the pid, so only its presence is checked.
                EXPECT_TRUE(self->pid());
            }
            done = true;
            return true;
        });
    });

    // A wrong password is an error written for the user, reported when unhandled.
    await([&](bool& done) {
        // The callback returns false, so the failure is left unhandled and goes to the error
        // delegate. That is the single event checked below.
        return api.loginWithUsername("ola", "wrong",
                                     [&](const ApiRequestStatus& status, std::optional<std::string> k) {
                                         EXPECT_GE(status.errorCode(), 30000);
                                         EXPECT_FALSE(k);
                                         done = true;
                                         return false;
                                     });
    });
    ASSERT_EQ(events.size(), 1u);
    // `rfind` with position 0 checks the prefix "error:3", which matches the status code of 30000
    // or more.
    EXPECT_EQ(events[0].rfind("error:3", 0), 0u) << events[0];
}

TEST_F(ApiServiceEndToEndTest, AnUnknownAuthKeyIsTheSignOutCode) {
    await([&](bool& done) {
        // A key the service does not know gives 30102 and no person.
        return api.getUserSelf("not-a-key", [&](const ApiRequestStatus& status, std::optional<Person> self) {
            EXPECT_EQ(status.errorCode(), 30102);
            EXPECT_FALSE(self);
            done = true;
            return true;
        });
    });
}

TEST_F(ApiServiceEndToEndTest, ADriverWithAProfileAVehicleAndAPositionIsFoundNearby) {
    const std::string key = signIn("kari");
    // The loop's wall time was set to the real clock, so a window built from it brackets the time
    // the service checks against.
    const auto now = loop().now();
    await([&](bool& done) {
        // This is the profile update with positional arguments: no username, the names, a
        // description, no email, phone or birth date, then gender "female", a driver who allows
        // email contact, visibility "everyone", and location Oslo at 59.91, 10.75.
        return api.updateUserProfile(key, std::nullopt, "Kari", "Nordmann", "Drives to Bergen", std::nullopt,
                                     std::nullopt, "female", std::nullopt, true, false, "everyone", true,
                                     std::nullopt, "Oslo", 59.91f, 10.75f, std::nullopt,
                                     [&](const ApiRequestStatus& status, std::optional<UserProfile> profile) {
                                         EXPECT_TRUE(status.isOK()) << status.errorMessage().value_or("");
                                         EXPECT_TRUE(profile);
                                         if (profile) {
                                             EXPECT_EQ(profile->firstName(), "Kari");
                                             EXPECT_TRUE(profile->isDriver());
                                             EXPECT_TRUE(profile->allowContactByEmail());
                                             EXPECT_EQ(profile->visibility(), "everyone");
                                         }
                                         done = true;
                                         return true;
                                     });
    });
    await([&](bool& done) {
        return api.saveVehicle(key, "Volvo", "V70", 5, std::nullopt,
                               [&](const ApiRequestStatus& status, std::optional<Vehicle> vehicle) {
                                   EXPECT_TRUE(status.isOK()) << status.errorMessage().value_or("");
                                   EXPECT_TRUE(vehicle);
                                   if (vehicle) {
                                       EXPECT_EQ(vehicle->makeAndOrModel(), "Volvo V70");
                                       EXPECT_EQ(vehicle->numSeats(), 5);
                                   }
                                   done = true;
                                   return true;
                               });
    });
    await([&](bool& done) {
        // The availability window runs from one hour before now to three hours after, so the
        // driver counts as available when searched.
        return api.setDriverStatus(key, true, now - std::chrono::hours(1), now + std::chrono::hours(3),
                                   std::string("Leaving at five"),
                                   [&](const ApiRequestStatus& status, std::optional<Person> person) {
                                       EXPECT_TRUE(status.isOK()) << status.errorMessage().value_or("");
                                       EXPECT_TRUE(person && person->timeAvailableTo());
                                       done = true;
                                       return true;
                                   });
    });
    // The background form of the position report.
    bool reported = false;
    // In the synchronous form the exchange finishes before the call returns. The callback waits
    // for `runUntilIdle`.
    auto setRealtimePositionSynchronouslyCall =
        api.setRealtimePositionSynchronously(key, 59.92f, 10.75f, [&](const ApiRequestStatus& status) {
            EXPECT_TRUE(status.isOK()) << status.errorMessage().value_or("");
            reported = true;
            return true;
        });
    loop().runUntilIdle();
    EXPECT_TRUE(reported);

    // The search is signed out, within radius 50 of 59.91, 10.75. The driver's reported position
    // 59.92 is 0.01 degrees of latitude away, about 1.11 km, hence the expected distance of 1.1 ±
    // 0.3.
    await([&](bool& done) {
        return api.getNearbyDrivers(
            std::nullopt, 59.91f, 10.75f, 50,
            [&](const ApiRequestStatus& status, std::optional<std::vector<Person>> drivers) {
                EXPECT_TRUE(status.isOK()) << status.errorMessage().value_or("");
                EXPECT_TRUE(drivers);
                if (drivers) {
                    EXPECT_EQ(drivers->size(), 1u);
                    for (const auto& d : *drivers) {
                        EXPECT_EQ(d.firstName(), "Kari");
                        EXPECT_EQ(d.availabilityStatusMessage(), "Leaving at five");
                        EXPECT_NEAR(d.distance(), 1.1, 0.3);
                        EXPECT_TRUE(d.vehicle());
                        EXPECT_EQ(d.vehicle().value_or(Vehicle()).make(), "Volvo");
                    }
                }
                done = true;
                return true;
            });
    });
    // Every callback handled its result, so the delegates heard nothing.
    EXPECT_TRUE(events.empty());
}

TEST_F(ApiServiceEndToEndTest, AnUploadThatIsNoPictureIsRefusedByTheService) {
    const std::string key = signIn("per");
    std::vector<float> fractions;
    await([&](bool& done) {
        // 100 KiB of the letter x is not a picture. The service refuses it with an error that is
        // not a network error, while upload progress still reaches 1.0.
        return api.updateProfilePicture(
            key, std::string(100 * 1024, 'x'), [&](float f) { fractions.push_back(f); },
            [&](const ApiRequestStatus& status, std::optional<std::string> url) {
                EXPECT_TRUE(status.hasError());
                EXPECT_FALSE(status.isNetworkError());
                EXPECT_FALSE(url);
                done = true;
                return true;
            });
    });
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0f);
}

}  // namespace
}  // namespace ridenear::app
