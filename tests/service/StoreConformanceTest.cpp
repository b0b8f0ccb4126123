// One suite for every implementation of the storage interfaces: each
// implementation gives a way to make a fresh storage, and must then behave
// the same through the interfaces (the tests set up their people through
// them too). PostgreSQL runs on the test program's private server (the
// cases skip, saying why, where its programs are not installed).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/Database.h"
#include "service/Geo.h"
#include "service/core/PersonRow.h"
#include "service/Pictures.h"
#include "service/storage/PgStorage.h"
#include "service/storage/SqliteStorage.h"
#include "support/PrivatePostgres.h"
#include "support/TempDir.h"

namespace ridenear::service::storage {
namespace {

// Every store call is given this fixed "now". All times in the tests are offsets from it, so the
// results do not depend on the real clock.
constexpr std::int64_t kNow = 1'700'000'000;

// A user as the tests set him up.
struct Person {
    // With the defaults, a person is a driver visible to everyone and available from an hour
    // before kNow to an hour after.
    Person(std::string name, bool isDriver, double atLat, double atLon, std::int64_t windowFrom = -3600,
           std::int64_t windowTo = 3600, std::string shownTo = "everyone")
        : username(std::move(name)),
          driver(isDriver),
          lat(atLat),
          lon(atLon),
          from(windowFrom),
          to(windowTo),
          visibility(std::move(shownTo)) {}

    std::string username;
    // add() writes this both before and after setting the window, because setting a window makes a
    // driver.
    bool driver = true;
    // The home location, written as LocationLat and LocationLon. A realtime position, when set,
    // counts before it.
    double lat = 59.91;
    double lon = 10.75;
    // The availability window, relative to kNow; none when from == to.
    std::int64_t from = -3600;
    // kNow + to is the end of the window. add() makes no window when to equals from.
    std::int64_t to = 3600;
    // The values the tests use are "everyone", "loggedin" and "friends".
    std::string visibility = "everyone";
};

// Keeps a SQLite file and a picture directory in a temporary directory made for each case. This
// backend is never unavailable.
class SqliteBackend {
  public:
    SqliteBackend()
        : db_(temp_ / "stores.sqlite"),
          storage_(db_),
          pictures_(std::make_shared<DirectoryPictureBlobs>(temp_ / "pictures")) {}
    std::optional<std::string> unavailable() const { return std::nullopt; }
    Storage& storage() { return storage_; }
    PictureBlobs& pictures() { return *pictures_; }

  private:
    // Declared first, so it exists before db_ and pictures_ are built inside it and is destroyed
    // after them.
    ridenear::test::TempDir temp_;
    Database db_;
    // Built over db_, which is declared before it and therefore already open.
    SqliteStorage storage_;
    std::shared_ptr<DirectoryPictureBlobs> pictures_;
};

// A fresh database on the private server for each case.
class PostgresBackend {
  public:
    // instance() fills whyNot when it cannot provide a server. Then no storage is made, and SetUp
    // skips the case before storage() or pictures() is used.
    PostgresBackend() {
        std::string whyNot;
        if (auto* server = ridenear::test::PrivatePostgres::instance(&whyNot)) {
            // Each backend object, and therefore each case, gets a database of its own on the
            // shared server.
            storage_ = std::make_shared<PgStorage>(server->createDatabase());
            // The picture blobs are kept through the same storage, which is why storage_ is
            // shared.
            pictures_ = std::make_unique<PgPictureBlobs>(storage_);
        } else {
            unavailable_ = "no private PostgreSQL: " + whyNot;
        }
    }
    const std::optional<std::string>& unavailable() const { return unavailable_; }
    Storage& storage() { return *storage_; }
    PictureBlobs& pictures() { return *pictures_; }

  private:
    std::optional<std::string> unavailable_;
    // Declared before pictures_, so the blobs that share it are destroyed first.
    std::shared_ptr<PgStorage> storage_;
    std::unique_ptr<PgPictureBlobs> pictures_;
};

// A typed fixture: each test runs once for each backend in Backends, against a fresh store made by
// that backend's constructor.
template <class Backend>
class StoreConformance : public ::testing::Test {
  protected:
    Backend backend;
    Storage& storage() { return backend.storage(); }

    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body and reports the backend's reason.
        if (auto whyNot = backend.unavailable())
            GTEST_SKIP() << *whyNot;
    }

    // Adds a user as the tests set him up; returns his id.
    std::int64_t add(const Person& p) {
        // A single write unit, so the user, his profile, his window and his index entry are
        // committed together.
        auto work = storage().begin(Access::Write);
        std::int64_t id = work->accounts().addUser("pid-" + p.username, p.username, "hash", kNow);
        auto& people = work->people();
        people.set(id, ProfileField::IsDriver, p.driver);
        people.set(id, ProfileField::LocationLat, p.lat);
        people.set(id, ProfileField::LocationLon, p.lon);
        people.set(id, ProfileField::Visibility, p.visibility);
        // from == to means no window, given as Availability{} without times. Otherwise both ends
        // are kNow plus the offsets, so the default gives kNow − 3600 to kNow + 3600.
        people.setAvailability(id,
                               p.from == p.to ? Availability{} : Availability{kNow + p.from, kNow + p.to});
        // Setting a window makes a driver; not every test user is one.
        people.set(id, ProfileField::IsDriver, p.driver);
        // The tests call reindex after each change that nearest() depends on: role, position or
        // window.
        work->drivers().reindex(id);
        work->commit();
        return id;
    }
    // Sets a realtime position, which counts before the home location, so nearest() finds the
    // driver at the new place after the reindex.
    void move(std::int64_t id, double lat, double lon) {
        auto work = storage().begin(Access::Write);
        work->people().setRealtimePosition(id, lat, lon, kNow);
        work->drivers().reindex(id);
        work->commit();
    }
    // `who` keeps `favourite` among his favourites.
    void favour(std::int64_t who, std::int64_t favourite) {
        auto work = storage().begin(Access::Write);
        work->people().addFavourite(who, favourite, kNow);
        work->commit();
    }

    // Runs one nearest query in a read unit and returns the names in the order found. On the way
    // it checks that the distances never decrease.
    std::vector<std::string> nearestNames(double lat, double lon, double radiusKm, std::size_t limit,
                                          const std::optional<core::Caller>& viewer,
                                          std::map<std::int64_t, std::string>& names) {
        auto work = storage().begin(Access::Read);
        std::vector<std::string> out;
        // Starts at 0 because distances are never negative.
        double last = 0;
        for (const auto& d : work->drivers().nearest(lat, lon, radiusKm, limit, viewer, kNow)) {
            EXPECT_GE(d.distanceKm, last) << "nearest first";
            last = d.distanceKm;
            // names[] would insert an empty name for an id it does not know, so an unexpected
            // driver shows up as "" in the compared list rather than throwing.
            out.push_back(names[d.id]);
        }
        return out;
    }
};

using Backends = ::testing::Types<SqliteBackend, PostgresBackend>;
// Registers the fixture with both backends. Every TYPED_TEST below runs for each one.
TYPED_TEST_SUITE(StoreConformance, Backends);

TYPED_TEST(StoreConformance, AccountsAreAddedOnceAndFoundByNameWithoutRegardToCase) {
    std::int64_t id;
    {
        auto work = this->storage().begin(Access::Write);
        id = work->accounts().addUser("p1", "alice", "hash-a", kNow);
        // The name is taken whatever its case. The throw leaves the unit usable, so the first user
        // is still committed.
        EXPECT_THROW(work->accounts().addUser("p2", "ALICE", "hash-b", kNow), UsernameTaken);
        work->commit();
    }
    auto work = this->storage().begin(Access::Read);
    // Looking up by name ignores case as well, and returns the first user's own hash.
    auto login = work->accounts().passwordLogin("Alice");
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->userId, id);
    EXPECT_EQ(login->passwordHash, "hash-a");
    EXPECT_EQ(work->accounts().userIdByName("alice"), id);
    EXPECT_FALSE(work->accounts().passwordLogin("bob").has_value());
    EXPECT_FALSE(work->accounts().userIdByName("bob").has_value());
}

TYPED_TEST(StoreConformance, AUnitOfWorkWithoutCommitLeavesNothing) {
    {
        auto work = this->storage().begin(Access::Write);
        // The unit ends here without commit, so this user is rolled back.
        work->accounts().addUser("p1", "alice", "hash", kNow);
    }
    auto work = this->storage().begin(Access::Read);
    EXPECT_FALSE(work->accounts().userIdByName("alice").has_value());
}

// A session writes each call at once, except inside a step. A step keeps its writes only if
// committed, and steps cannot be nested.
TYPED_TEST(StoreConformance, ASessionWritesAtOnceOutsideItsStepsAndInsideOneOnlyWhenCommitted) {
    auto session = this->storage().session();
    auto& accounts = session->accounts();
    // Written at once, outside any step.
    accounts.addUser("p1", "alice", "hash", kNow);
    {
        auto step = session->transaction(Access::Write);
        // Bob is written inside the step, which ends without commit, so bob is dropped.
        accounts.addUser("p2", "bob", "hash", kNow);
        EXPECT_ANY_THROW(session->transaction(Access::Read)) << "not inside another";
    }
    {
        auto step = session->transaction(Access::Write);
        accounts.addUser("p3", "carol", "hash", kNow);
        step->commit();
    }
    // Alice was written at once, so ALICE clashes with her, whatever the case.
    EXPECT_THROW(accounts.addUser("p4", "ALICE", "hash", kNow), UsernameTaken);
    accounts.addUser("p5", "dave", "hash", kNow);
    session->commit();  // nothing of its own to commit

    auto work = this->storage().begin(Access::Read);
    for (const char* name : {"alice", "carol", "dave"})
        EXPECT_TRUE(work->accounts().userIdByName(name).has_value()) << name;
    EXPECT_FALSE(work->accounts().userIdByName("bob").has_value()) << "its step was not committed";
}

TYPED_TEST(StoreConformance, SessionKeysNameTheirUserUntilRevoked) {
    auto work = this->storage().begin(Access::Write);
    std::int64_t alice = work->accounts().addUser("pid-alice", "alice", "hash", kNow);
    std::int64_t bob = work->accounts().addUser("pid-bob", "bob", "hash", kNow);
    work->accounts().addKey("key-a1", alice, kNow);
    work->accounts().addKey("key-a2", alice, kNow);
    work->accounts().addKey("key-b", bob, kNow);
    work->commit();

    work = this->storage().begin(Access::Write);
    // userOfKey returns both the id and the pid of the user the key names.
    auto caller = work->accounts().userOfKey("key-a2");
    ASSERT_TRUE(caller.has_value());
    EXPECT_EQ(caller->id, alice);
    EXPECT_EQ(caller->pid, "pid-alice");
    EXPECT_FALSE(work->accounts().userOfKey("key-unknown").has_value());
    // Alice's two live keys are revoked, so the count is 2. Bob's key is left alone.
    EXPECT_EQ(work->accounts().revokeKeys(alice, kNow + 1), 2);
    EXPECT_EQ(work->accounts().revokeKeys(alice, kNow + 2), 0) << "revoked keys are not live";
    work->commit();

    work = this->storage().begin(Access::Read);
    EXPECT_FALSE(work->accounts().userOfKey("key-a1").has_value());
    EXPECT_FALSE(work->accounts().userOfKey("key-a2").has_value());
    ASSERT_TRUE(work->accounts().userOfKey("key-b").has_value()) << "another user's key stays";
    EXPECT_EQ(work->accounts().userOfKey("key-b")->id, bob);
}

TYPED_TEST(StoreConformance, NearestDriversAreTheAvailableOnesTheViewerMaySeeNearestFirst) {
    std::map<std::int64_t, std::string> names;
    auto add = [&](Person p) {
        std::int64_t id = this->add(p);
        names[id] = p.username;
        return id;
    };
    // About 1.1 km per 0.01 degree of latitude.
    add({"near", true, 59.911, 10.75});
    add({"middle", true, 59.93, 10.75});
    add({"far", true, 59.96, 10.75});
    add({"outside", true, 60.5, 10.75});
    // Not a driver, so never listed, even though nearest of all.
    add({"passenger", false, 59.9105, 10.75});
    // The window opens 10 minutes after kNow.
    add({"later", true, 59.9106, 10.75, 600, 3600});
    // The window closed a minute before kNow.
    add({"earlier", true, 59.9107, 10.75, -7200, -60});
    // from == to gives no window at all.
    add({"nowindow", true, 59.9108, 10.75, 0, 0});
    // Shown only to a signed-in viewer.
    add({"members", true, 59.912, 10.75, -3600, 3600, "loggedin"});
    // Shown only to those he keeps among his favourites.
    std::int64_t friendsOnly = add({"friends", true, 59.913, 10.75, -3600, 3600, "friends"});
    // Viewer is also a driver, about 0.01 km from the point. He is listed to others but not to
    // himself.
    std::int64_t viewer = add({"viewer", true, 59.9101, 10.75});
    // Pal lives far away and is no driver. He only serves as a viewer.
    std::int64_t pal = add({"pal", false, 10, 10});
    // Friends keeps pal among his favourites, which is what lets pal see him.
    this->favour(friendsOnly, pal);

    struct Case {
        const char* who;
        std::optional<core::Caller> viewer;
        double radiusKm;
        std::size_t limit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"anonymous", std::nullopt, 10, 50, {"viewer", "near", "middle", "far"}},
        {"signed in", core::Caller{viewer, "pid-viewer"}, 10, 50, {"near", "members", "middle", "far"}},
        {"a friend",
         core::Caller{pal, "pid-pal"},
         10,
         50,
         {"viewer", "near", "members", "friends", "middle", "far"}},
        {"small radius", std::nullopt, 2, 50, {"viewer", "near"}},
        {"limit", core::Caller{pal, "pid-pal"}, 10, 3, {"viewer", "near", "members"}},
        {"wide", std::nullopt, 200, 50, {"viewer", "near", "middle", "far", "outside"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(this->nearestNames(59.91, 10.75, c.radiusKm, c.limit, c.viewer, names), c.expected)
            << c.who;
}

// A driver found at home must, after moving, be missing there and found at his new place.
TYPED_TEST(StoreConformance, NearestFollowsDriversWhoMove) {
    std::map<std::int64_t, std::string> names;
    std::int64_t mover = this->add({"mover", true, 59.91, 10.75});
    names[mover] = "mover";
    EXPECT_EQ(this->nearestNames(59.91, 10.75, 5, 50, std::nullopt, names),
              std::vector<std::string>{"mover"});
    // The new place is some 390 km north, far outside the 5 km searched around the old one.
    this->move(mover, 63.43, 10.39);
    EXPECT_TRUE(this->nearestNames(59.91, 10.75, 5, 50, std::nullopt, names).empty());
    EXPECT_EQ(this->nearestNames(63.43, 10.39, 5, 50, std::nullopt, names),
              std::vector<std::string>{"mover"});
}

TYPED_TEST(StoreConformance, NearestAmongManyIsWhatMeasuringEveryoneGives) {
    // Drivers on a jittered grid about 60 km across, some dense, some sparse:
    // the widening search must find exactly the nearest by geodesic distance.
    std::map<std::int64_t, std::string> names;
    std::vector<std::pair<double, std::string>> everyone;
    for (int i = 0; i < 24; ++i) {
        for (int j = 0; j < 12; ++j) {
            // Row i steps 0.02 degree of latitude (about 2.2 km), so 24 rows span about 50 km. (j
            // % 3) adds a small jitter to the latitude.
            double lat = 59.7 + i * 0.02 + (j % 3) * 0.0011;
            // The first 12 rows are dense, with columns 0.01 degree of longitude apart. The last
            // 12 are sparse, at 0.06 degree, about 3.3 km at this latitude. (i % 5) jitters the
            // longitude.
            double lon = 10.4 + j * (i < 12 ? 0.01 : 0.06) + (i % 5) * 0.0007;
            std::string name = "d" + std::to_string(i) + "_" + std::to_string(j);
            names[this->add({name, true, lat, lon})] = name;
            // The expected order comes from the same distanceKm the checks elsewhere use, measured
            // to every driver, 288 in all.
            everyone.emplace_back(distanceKm(59.91, 10.75, lat, lon), name);
        }
    }
    // Pairs sort by distance first, then by name.
    std::sort(everyone.begin(), everyone.end());
    // Nine radius and limit pairs: small, middle and wide radii, each with a limit that stops
    // first at 1, 20 or 50.
    for (double radius : {3.0, 15.0, 80.0}) {
        for (std::size_t limit : {std::size_t{1}, std::size_t{20}, std::size_t{50}}) {
            std::vector<std::string> expected;
            for (const auto& [d, name] : everyone) {
                // Expected are the nearest within the radius, up to the limit.
                if (d <= radius && expected.size() < limit)
                    expected.push_back(name);
            }
            EXPECT_EQ(this->nearestNames(59.91, 10.75, radius, limit, std::nullopt, names), expected)
                << "radius " << radius << ", limit " << limit;
        }
    }
}

TYPED_TEST(StoreConformance, ShoutoutsAreKeptFoundByPlaceNewestFirstAndDeleted) {
    // The author is no driver. Shoutouts need only a user id.
    std::int64_t author = this->add({"author", false, 59.91, 10.75});
    struct Made {
        const char* pid;
        double lat;
        double lon;
        std::int64_t at;
    };
    // About 1.1 km per 0.01 degree of latitude.
    const Made made[] = {
        {"old-near", 59.911, 10.75, kNow - 300}, {"new-far", 59.95, 10.75, kNow},
        {"new-near", 59.912, 10.75, kNow},       {"middle", 59.93, 10.75, kNow - 100},
        {"elsewhere", 63.43, 10.39, kNow},       {"gone", 59.9105, 10.75, kNow - 50},
    };
    // Maps the ids the store assigns back to the made pids, so the search results can be compared
    // by name.
    std::map<std::int64_t, std::string> pids;
    {
        auto work = this->storage().begin(Access::Write);
        for (const auto& m : made) {
            std::int64_t id = work->shoutouts().add(m.pid, author, std::string("text of ") + m.pid,
                                                    std::string("Oslo S"), m.lat, m.lon, m.at);
            pids[id] = m.pid;
        }
        auto gone = work->shoutouts().byPid("gone");
        ASSERT_TRUE(gone.has_value());
        // Removing marks the shoutout deleted at kNow + 5. It stays readable by pid, but searches
        // leave it out.
        work->shoutouts().remove(gone->id, kNow + 5);
        work->commit();
    }
    auto work = this->storage().begin(Access::Read);
    auto kept = work->shoutouts().byPid("middle");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->userId, author);
    EXPECT_EQ(kept->description, "text of middle");
    EXPECT_EQ(kept->locationName, "Oslo S");
    EXPECT_DOUBLE_EQ(kept->lat, 59.93);
    EXPECT_EQ(kept->createdAt, kNow - 100);
    // Without a kind given, a shoutout is "text" and starts with no comments.
    EXPECT_EQ(kept->kind, "text");
    EXPECT_EQ(kept->numComments, 0);
    EXPECT_FALSE(kept->deletedAt.has_value());
    ASSERT_TRUE(work->shoutouts().byId(kept->id).has_value());
    EXPECT_EQ(work->shoutouts().byId(kept->id)->pid, "middle");
    EXPECT_EQ(work->shoutouts().byPid("gone")->deletedAt, kNow + 5) << "deleted ones are still read";
    EXPECT_FALSE(work->shoutouts().byPid("never").has_value());

    struct Case {
        double radiusKm;
        std::size_t limit;
        std::vector<std::string> expected;
    };
    // Newest first, and at the same time nearer first. New-near (about 0.22 km) comes before
    // new-far (about 4.5 km), and elsewhere (about 390 km) comes after both. "gone" never appears.
    const Case cases[] = {
        {10, 100, {"new-near", "new-far", "middle", "old-near"}},
        {3, 100, {"new-near", "middle", "old-near"}},
        {10, 2, {"new-near", "new-far"}},
        {0.05, 100, {}},
        {500, 100, {"new-near", "new-far", "elsewhere", "middle", "old-near"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        double lastDistance = -1;
        for (const auto& hit : work->shoutouts().search(59.91, 10.75, c.radiusKm, c.limit)) {
            got.push_back(pids[hit.id]);
            if (pids[hit.id] == "new-near") {
                // The reported distance is the geodesic one to the shoutout's point, within 1e-9
                // km.
                EXPECT_NEAR(hit.distanceKm, distanceKm(59.91, 10.75, 59.912, 10.75), 1e-9);
                lastDistance = hit.distanceKm;
            }
        }
        EXPECT_EQ(got, c.expected) << "radius " << c.radiusKm << ", limit " << c.limit;
        // lastDistance is set only when new-near is found. Every non-empty expected list holds it.
        if (!c.expected.empty()) {
            EXPECT_GE(lastDistance, 0);
        }
    }
}

TYPED_TEST(StoreConformance, CommentsAreCountedOnTheirThreadAndListedNewestFirst) {
    std::int64_t alice = this->add({"alice", false, 59.91, 10.75});
    std::int64_t bob = this->add({"bob", false, 59.91, 10.75});
    CommentThread thread;
    {
        auto work = this->storage().begin(Access::Write);
        // The thread is keyed by the shoutout's pid "ride", and its id lets the comment count on
        // the shoutout be kept.
        thread.shoutoutId =
            work->shoutouts().add("ride", alice, "Anyone going north?", std::nullopt, 59.91, 10.75, kNow);
        work->comments().add("c1", thread, "ride", bob, "first", kNow + 1);
        work->comments().add("c2", thread, "ride", alice, "second", kNow + 2);
        work->comments().add("c3", thread, "ride", bob, "third", kNow + 3);
        // This thread has no shoutout and is keyed by "pid-alice". Its comment does not count on
        // the shoutout, so the count below is 3, not 4.
        work->comments().add("elsewhere", CommentThread{std::nullopt, alice}, "pid-alice", bob, "hi",
                             kNow + 4);
        work->commit();
    }
    auto work = this->storage().begin(Access::Write);
    EXPECT_EQ(work->shoutouts().byId(*thread.shoutoutId)->numComments, 3);
    // Lists the messages of the "ride" thread, newest first, up to the limit.
    auto messages = [&](std::size_t limit) {
        std::vector<std::string> out;
        for (const auto& c : work->comments().forThread("ride", limit))
            out.push_back(c.message);
        return out;
    };
    EXPECT_EQ(messages(500), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(messages(2), (std::vector<std::string>{"third", "second"}));
    // Each writer appears once, in no fixed order, so the list is sorted before comparing.
    auto writers = work->comments().writers("ride");
    std::sort(writers.begin(), writers.end());
    EXPECT_EQ(writers, (std::vector<std::int64_t>{std::min(alice, bob), std::max(alice, bob)}));

    auto second = work->comments().byPid("c2");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->threadPid, "ride");
    EXPECT_EQ(second->userId, alice);
    EXPECT_EQ(second->createdAt, kNow + 2);
    // The thread is passed along so the shoutout's count goes down with the removed comment, from
    // 3 to 2.
    work->comments().remove(*second, thread);
    EXPECT_FALSE(work->comments().byPid("c2").has_value());
    EXPECT_EQ(messages(500), (std::vector<std::string>{"third", "first"}));
    EXPECT_EQ(work->shoutouts().byId(*thread.shoutoutId)->numComments, 2);
    // The other thread's writer is bob alone.
    EXPECT_EQ(work->comments().writers("pid-alice"), std::vector<std::int64_t>{bob});
    EXPECT_TRUE(work->comments().forThread("nothing", 500).empty());
}

TYPED_TEST(StoreConformance, MessagesFormConversationsWithDealsThatOpenAndSettle) {
    std::int64_t alice = this->add({"alice", false, 59.91, 10.75});
    std::int64_t bob = this->add({"bob", true, 59.91, 10.75});
    std::int64_t carol = this->add({"carol", true, 59.91, 10.75});
    auto work = this->storage().begin(Access::Write);
    auto& store = work->messages();
    store.add("m1", alice, bob, "hello", kNow, "Text", std::nullopt, std::nullopt);
    store.add("m2", bob, alice, "hi", kNow + 1, "Text", std::nullopt, std::nullopt);
    store.add("m3", alice, carol, "going north?", kNow + 2, "Text", std::nullopt, std::nullopt);
    // Bob offers twice: the second offer cancels the first.
    std::int64_t first = store.offer("d1", bob, alice, "150.00", "NOK", kNow + 3, kNow + 60);
    // A message of kind "Deal" carries the offer's id, which is how byPid reports the deal with
    // it.
    store.add("m4", bob, alice, "DEAL 150", kNow + 3, "Deal", first, std::nullopt);
    // Cancels bob's open offers to alice at kNow + 4, before the second offer is made.
    store.cancelOffers(bob, alice, kNow + 4);
    std::int64_t second = store.offer("d2", bob, alice, "120.00", "NOK", kNow + 4, kNow + 60);
    store.add("m5", bob, alice, "DEAL 120", kNow + 4, "Deal", second, std::nullopt);
    EXPECT_EQ(store.openOffer(bob, alice), second);
    EXPECT_FALSE(store.openOffer(alice, bob).has_value()) << "offers go one way";

    auto pids = [](const std::vector<Message>& list) {
        std::vector<std::string> out;
        for (const auto& m : list)
            out.push_back(m.pid);
        return out;
    };
    // The newest of each conversation, newest first.
    EXPECT_EQ(pids(store.inbox(alice, 200)), (std::vector<std::string>{"m5", "m3"}));
    // Inbox returns the newest message of each conversation, newest first. For alice that is m5
    // (kNow + 4) and then m3 (kNow + 2).
    EXPECT_EQ(pids(store.inbox(carol, 200)), std::vector<std::string>{"m3"});
    EXPECT_EQ(pids(store.inbox(alice, 1)), std::vector<std::string>{"m5"});
    // The newest ones between two, oldest first.
    EXPECT_EQ(pids(store.conversation(alice, bob, 500)), (std::vector<std::string>{"m1", "m2", "m4", "m5"}));
    // A conversation keeps its newest messages up to the limit but lists them oldest first. With a
    // limit of 2, m1 and m2 fall off.
    EXPECT_EQ(pids(store.conversation(bob, alice, 2)), (std::vector<std::string>{"m4", "m5"}));

    auto m4 = store.byPid("m4");
    ASSERT_TRUE(m4 && m4->deal);
    // The cancel is recorded on the first deal, with the time it happened.
    EXPECT_EQ(m4->deal->state, "Cancelled");
    EXPECT_EQ(m4->deal->stateChangedAt, kNow + 4);
    EXPECT_EQ(m4->kind, "Deal");
    ASSERT_TRUE(m4->from && m4->to);
    EXPECT_EQ(m4->from->pid, "pid-bob");
    EXPECT_EQ(m4->to->pid, "pid-alice");

    // Settling the second offer leaves bob with no open offer to alice.
    store.settle(second, "Accepted", kNow + 5);
    auto m5 = store.byId(store.byPid("m5")->id);
    ASSERT_TRUE(m5 && m5->deal);
    EXPECT_EQ(m5->deal->pid, "d2");
    EXPECT_EQ(m5->deal->amount, "120.00");
    EXPECT_EQ(m5->deal->currency, "NOK");
    EXPECT_EQ(m5->deal->state, "Accepted");
    EXPECT_EQ(m5->deal->expiresAt, kNow + 60);
    EXPECT_FALSE(store.openOffer(bob, alice).has_value());

    // An open offer past its time is timed out as of its expiry, either way round.
    std::int64_t third = store.offer("d3", alice, bob, "99.50", "EUR", kNow + 6, kNow + 10);
    // This offer is alice's to bob and runs out at kNow + 10.
    store.add("m6", alice, bob, "DEAL 99.50 EUR", kNow + 6, "Deal", third, std::nullopt);
    // expireDeals takes the two users in either order. At kNow + 9 the offer is still open.
    store.expireDeals(bob, alice, kNow + 9);
    EXPECT_EQ(store.byPid("m6")->deal->state, "Offered");
    store.expireDeals(bob, alice, kNow + 10);
    EXPECT_EQ(store.byPid("m6")->deal->state, "TimedOut");
    // The state change is dated at the expiry time itself.
    EXPECT_EQ(store.byPid("m6")->deal->stateChangedAt, kNow + 10);

    // Removing the newest message of a conversation shows the one before in
    // the inbox; removing the only one takes the conversation out.
    EXPECT_FALSE(store.byPid("m6")->payment.has_value());
    // Removing m6, the newest between alice and bob, makes m5 their newest again. Removing m3,
    // carol's only message, takes her conversation out.
    store.remove(store.byPid("m6")->id);
    store.remove(store.byPid("m3")->id);
    EXPECT_FALSE(store.byPid("m3").has_value());
    EXPECT_TRUE(store.inbox(carol, 200).empty());
    EXPECT_EQ(pids(store.inbox(alice, 200)), std::vector<std::string>{"m5"});
}

TYPED_TEST(StoreConformance, CardsKeepTheirPinCountAndPaymentsTheirKeys) {
    std::int64_t alice = this->add({"alice", false, 59.91, 10.75});
    std::int64_t bob = this->add({"bob", true, 59.91, 10.75});
    auto work = this->storage().begin(Access::Write);
    auto& payments = work->payments();
    EXPECT_FALSE(payments.card(alice).has_value());

    // A token is good for one card.
    payments.addToken("tok_1", {"Visa", "4242"}, kNow);
    // Taking an unknown token gives nothing. Taking a known one returns its card once.
    EXPECT_FALSE(payments.takeToken("tok_unknown", kNow).has_value());
    auto card = payments.takeToken("tok_1", kNow + 1);
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->brand, "Visa");
    EXPECT_EQ(card->lastFour, "4242");
    EXPECT_FALSE(payments.takeToken("tok_1", kNow + 2).has_value()) << "used already";

    // The card starts with 3 PIN tries. Two wrong PINs leave 1, and a reset gives 3 again.
    payments.saveCard(alice, *card, "pin-hash", 3, kNow + 1);
    payments.countWrongPin(alice);
    payments.countWrongPin(alice);
    EXPECT_EQ(payments.card(alice)->pinRetriesLeft, 1);
    payments.resetPinRetries(alice, 3);
    EXPECT_EQ(payments.card(alice)->pinRetriesLeft, 3);
    // A new card replaces the old one with its own PIN.
    payments.countWrongPin(alice);
    // One wrong PIN first leaves 2 on the old card. The new card comes with its own hash and
    // count.
    payments.addToken("tok_2", {"MasterCard", "4444"}, kNow + 3);
    payments.saveCard(alice, *payments.takeToken("tok_2", kNow + 3), "other-hash", 3, kNow + 3);
    auto saved = payments.card(alice);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->brand, "MasterCard");
    EXPECT_EQ(saved->pinHash, "other-hash");
    EXPECT_EQ(saved->pinRetriesLeft, 3);
    EXPECT_FALSE(payments.card(bob).has_value());

    // The 0 id is a placeholder: add() returns the id the store assigns.
    std::int64_t id = payments.add({0, "RN-AB12C", alice, bob, "150.00", "NOK", kNow + 4});
    // The key is stored under the payer, alice, so byKey finds the payment only for her.
    payments.keepKey(alice, "key-1", id);
    auto again = payments.byKey(alice, "key-1");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, id);
    EXPECT_EQ(again->reference, "RN-AB12C");
    EXPECT_EQ(again->toId, bob);
    EXPECT_EQ(again->amount, "150.00");
    EXPECT_EQ(again->currency, "NOK");
    EXPECT_EQ(again->createdAt, kNow + 4);
    EXPECT_FALSE(payments.byKey(bob, "key-1").has_value()) << "keys are the payer's own";
    EXPECT_FALSE(payments.byKey(alice, "key-2").has_value());
    // A second payment with the same reference is refused, whatever its other fields.
    EXPECT_ANY_THROW(payments.add({0, "RN-AB12C", alice, bob, "1.00", "NOK", kNow + 5}))
        << "references are unique";
}

TYPED_TEST(StoreConformance, PeopleChangeTheirRecordsFavouritesAndLinks) {
    std::int64_t alice = this->add({"alice", false, 59.91, 10.75});
    std::int64_t bob = this->add({"bob", true, 59.92, 10.76});
    std::int64_t carol = this->add({"carol", false, 59.91, 10.75});
    auto work = this->storage().begin(Access::Write);
    auto& people = work->people();
    // idByPid returns the user for the pid that add() gave him, or nothing for an unknown one.
    EXPECT_EQ(people.idByPid("pid-bob"), bob);
    EXPECT_FALSE(people.idByPid("pid-nobody").has_value());

    // Names stay unique, also when changed (without regard to case).
    EXPECT_THROW(people.set(alice, ProfileField::Username, std::string("BOB")), UsernameTaken);
    // After renaming, the old name is free and the new one names alice.
    people.set(alice, ProfileField::Username, std::string("alice2"));
    EXPECT_EQ(work->accounts().userIdByName("alice2"), alice);
    EXPECT_FALSE(work->accounts().userIdByName("alice").has_value());
    // Every kind of value, and clearing one, is taken.
    people.set(alice, ProfileField::FirstName, std::string("Alice"));
    // An empty FieldValue clears the field. A bool and a double are taken as well.
    people.set(alice, ProfileField::FirstName, FieldValue{});
    people.set(alice, ProfileField::AllowContactByEmail, true);
    people.set(alice, ProfileField::LocationLat, 60.5);

    // A window makes a driver available; without one he is not.
    EXPECT_TRUE(people.availability(bob).from.has_value());
    // Bob had add()'s default window. Clearing it removes both ends, and after the reindex
    // nearest() no longer finds him.
    people.setAvailability(bob, {});
    EXPECT_FALSE(people.availability(bob).from.has_value());
    EXPECT_FALSE(people.availability(bob).to.has_value());
    work->drivers().reindex(bob);
    EXPECT_TRUE(work->drivers().nearest(59.92, 10.76, 10, 5, std::nullopt, kNow).empty());
    // Carol was added as a passenger. A window alone lists her as a driver after reindexing.
    people.setAvailability(carol, {kNow - 60, kNow + 600});
    EXPECT_EQ(people.availability(carol).from, kNow - 60);
    EXPECT_EQ(people.availability(carol).to, kNow + 600);
    work->drivers().reindex(carol);
    auto found = work->drivers().nearest(59.91, 10.75, 10, 5, std::nullopt, kNow);
    ASSERT_EQ(found.size(), 1u) << "a window makes carol a driver";
    EXPECT_EQ(found[0].id, carol);
    // Where her phone says she is counts before where she lives.
    people.setRealtimePosition(carol, 59.95, 10.75, kNow);
    // Her realtime position is about 4.5 km from home. A 1 km search there finds her within 0.01
    // km.
    work->drivers().reindex(carol);
    found = work->drivers().nearest(59.95, 10.75, 1, 5, std::nullopt, kNow);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LT(found[0].distanceKm, 0.01);

    // Favourites are kept once; fans hear of the one they favour through
    // their devices.
    people.addFavourite(alice, carol, kNow);
    // Favouring twice is kept once, so dev-alice appears only once among carol's fans' devices.
    people.addFavourite(alice, carol, kNow + 1);
    people.addFavourite(bob, carol, kNow);
    work->pushDevices().add("dev-alice", alice, kNow, 5);
    work->pushDevices().add("dev-bob-1", bob, kNow, 5);
    work->pushDevices().add("dev-bob-2", bob, kNow, 5);
    auto fans = [&](std::int64_t who) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& d : people.devicesOfFans(who))
            out.emplace_back(d.token, d.userId);
        std::sort(out.begin(), out.end());
        return out;
    };
    using Devices = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(fans(carol), (Devices{{"dev-alice", alice}, {"dev-bob-1", bob}, {"dev-bob-2", bob}}));
    people.removeFavourite(bob, carol);
    EXPECT_EQ(fans(carol), (Devices{{"dev-alice", alice}}));
    // No one favours alice, so she has no fans' devices.
    EXPECT_TRUE(fans(alice).empty());

    // One social account per user, and one user per account.
    auto& social = work->social();
    // addAccount returns an optional id. These two addresses differ, so both are added.
    const std::int64_t first = *social.addAccount("s1", "alice@example.org", "Alice A", std::nullopt, kNow);
    const std::int64_t second = *social.addAccount("s2", "alice@example.com", "Alice A", std::nullopt, kNow);
    EXPECT_FALSE(people.isLinked(alice));
    people.link(alice, first, kNow);
    EXPECT_TRUE(people.isLinked(alice));
    EXPECT_EQ(people.linkedUser(first), alice);
    // A user has one linked account. Linking a second one unlinks the first.
    people.link(alice, second, kNow + 1);
    EXPECT_FALSE(people.linkedUser(first).has_value()) << "linking another replaces it";
    EXPECT_EQ(people.linkedUser(second), alice);
    // A user made for a social sign-in gets the username and names given, but no password.
    std::int64_t dave = people.addSocialUser("pid-dave", "dave", std::string("Dave"), std::nullopt,
                                             std::string("dave@example.org"), kNow);
    EXPECT_EQ(work->accounts().userIdByName("dave"), dave);
    EXPECT_FALSE(work->accounts().passwordLogin("dave").has_value()) << "no password";
    // "Dave" clashes with "dave" regardless of case.
    EXPECT_THROW(people.addSocialUser("pid-dave2", "Dave", std::nullopt, std::nullopt, std::nullopt, kNow),
                 UsernameTaken);

    // Vehicles change field by field.
    people.updateVehicle(bob, {std::string("Volvo"), 4, std::nullopt, std::nullopt, std::nullopt});
    // Field order as the checks show: make, seats, model, then two more. nullopt leaves a field as
    // it was, and an empty text clears it.
    people.updateVehicle(bob,
                         {std::string(""), std::nullopt, std::string("V70"), std::nullopt, std::nullopt});
    // personById calls the lambda with the person's row and returns whether he was found. The
    // checks run inside the callback.
    ASSERT_TRUE(people.personById(bob, -1, [&](const Row& row) {
        EXPECT_FALSE(row.isNull(core::cVehicleUser));
        EXPECT_TRUE(row.isNull(core::cMake)) << "an empty text clears its field";
        EXPECT_EQ(row.textView(core::cModel), "V70");
        EXPECT_EQ(row.integer(core::cSeats), 4) << "a field not given stays";
    }));
    work->commit();
}

TYPED_TEST(StoreConformance, TheSocialStandInKeepsAccountsCodesAndTokens) {
    auto work = this->storage().begin(Access::Write);
    auto& social = work->social();
    auto ann = social.addAccount("sid-ann", "ann@example.org", "Ann", std::string("hash"), kNow);
    ASSERT_TRUE(ann.has_value());
    // A second account for the same address in another case is refused with an empty result.
    EXPECT_FALSE(social.addAccount("sid-x", "ANN@example.org", "Other Ann", std::nullopt, kNow).has_value())
        << "one account per address, whatever its case";
    auto ben = social.addAccount("sid-ben", "ben@example.org", "Ben", std::nullopt, kNow);
    auto cid = social.addAccount("sid-cid", "cid@example.org", "Ann", std::nullopt, kNow);
    ASSERT_TRUE(ben && cid);
    auto found = social.accountByEmail("Ann@Example.org");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, *ann);
    EXPECT_EQ(found->sid, "sid-ann");
    EXPECT_EQ(found->passwordHash, "hash");
    // An account made without a password hash reads back without one.
    EXPECT_FALSE(social.accountByEmail("ben@example.org")->passwordHash.has_value());

    social.befriend(*ann, *ben);
    social.befriend(*ben, *ann);
    social.befriend(*cid, *ben);
    using Friends = std::vector<std::pair<std::string, std::string>>;
    // Befriending both ways is kept once. Ben's friends are ordered by name, then id: both are
    // named Ann, and ann, added first, comes before cid.
    EXPECT_EQ(social.friends(*ben, 10), (Friends{{"sid-ann", "Ann"}, {"sid-cid", "Ann"}}))
        << "by name, then id";
    EXPECT_EQ(social.friends(*ben, 1), (Friends{{"sid-ann", "Ann"}}));
    EXPECT_EQ(social.friends(*ann, 10), (Friends{{"sid-ben", "Ben"}}));

    // A code waits for approval until it ends; user codes are unique.
    EXPECT_TRUE(social.addCode("hash-1", "BCDFGHJK", "public_profile email", kNow, kNow + 600));
    // User codes are unique, so a second code with the same user code is refused.
    EXPECT_FALSE(social.addCode("hash-2", "BCDFGHJK", "public_profile", kNow, kNow + 600));
    EXPECT_TRUE(social.addCode("hash-3", "LMNPQRST", "public_profile", kNow, kNow + 600));
    EXPECT_EQ(social.pendingScope("BCDFGHJK", kNow + 599), "public_profile email");
    // The code ends at kNow + 600: one second before, it is pending, and at that time it is not.
    EXPECT_FALSE(social.pendingScope("BCDFGHJK", kNow + 600).has_value());
    EXPECT_FALSE(social.approve("BCDFGHJK", *ann, kNow + 600)) << "ended";
    EXPECT_TRUE(social.approve("BCDFGHJK", *ann, kNow + 10));
    // A code can be decided only once. After approval, neither approve nor deny succeeds.
    EXPECT_FALSE(social.approve("BCDFGHJK", *ben, kNow + 11)) << "approved already";
    EXPECT_FALSE(social.deny("BCDFGHJK", kNow + 11));
    EXPECT_TRUE(social.deny("LMNPQRST", kNow + 11));
    auto code = social.code("hash-1");
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->state, "approved");
    EXPECT_EQ(code->accountId, *ann);
    EXPECT_EQ(code->expiresAt, kNow + 600);
    // Delivering the token moves an approved code on to "delivered".
    social.markDelivered("hash-1");
    EXPECT_EQ(social.code("hash-1")->state, "delivered");
    EXPECT_EQ(social.code("hash-3")->state, "denied");
    EXPECT_FALSE(social.code("hash-3")->accountId.has_value());
    // Codes that have ended by the given time are removed, so hash-1, which ended at kNow + 600,
    // is gone.
    social.forgetCodes(kNow + 601);
    EXPECT_FALSE(social.code("hash-1").has_value());

    // A token carries its account, scope, issue and end times, and no revocation.
    social.addToken("tok-1", *ann, "public_profile email", kNow, kNow + 3600);
    social.addToken("tok-2", *ann, "public_profile", kNow, kNow + 3600);
    auto token = social.token("tok-1");
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->account.sid, "sid-ann");
    EXPECT_EQ(token->account.email, "ann@example.org");
    EXPECT_EQ(token->scope, "public_profile email");
    EXPECT_EQ(token->expiresAt, kNow + 3600);
    EXPECT_FALSE(token->revokedAt.has_value());
    // Both of ann's tokens are revoked at kNow + 5. A second revoke finds no live ones, and the
    // token keeps the first revocation time.
    EXPECT_EQ(social.revokeTokens(*ann, kNow + 5), 2);
    EXPECT_EQ(social.revokeTokens(*ann, kNow + 6), 0);
    EXPECT_EQ(social.token("tok-2")->revokedAt, kNow + 5);
    EXPECT_FALSE(social.token("tok-unknown").has_value());
}

TYPED_TEST(StoreConformance, ListenersAndAreaCountsGoByWhereUsersAreNow) {
    // Oslo centre; one user 20 km north, one 30 km north (outside 25 km).
    std::int64_t here = this->add({"here", true, 59.91, 10.75, -3600, 3600});
    // Off is a driver without a window. countArea reports him as an inactive driver.
    std::int64_t off = this->add({"off", true, 59.91, 10.75, 0, 0});
    std::int64_t north = this->add({"north", false, 60.09, 10.75});
    std::int64_t far = this->add({"far", false, 60.18, 10.75});
    {
        auto work = this->storage().begin(Access::Write);
        // The far one's phone puts him in the centre now.
        work->people().setRealtimePosition(far, 59.92, 10.75, kNow);
        // Far has two devices and off has none. Here is the user whose listeners are asked for.
        for (auto [token, who] : {std::pair{"d-here", here}, std::pair{"d-north", north},
                                  std::pair{"d-far-1", far}, std::pair{"d-far-2", far}})
            work->pushDevices().add(token, who, kNow, 5);
        work->commit();
    }
    auto work = this->storage().begin(Access::Read);
    std::map<std::int64_t, std::pair<double, double>> listeners;
    // Listeners are the other users with a device, each listed once with where they are now.
    for (const auto& l : work->people().listeners(here, 100)) {
        ASSERT_TRUE(l.lat && l.lon);
        EXPECT_TRUE(listeners.emplace(l.userId, std::pair{*l.lat, *l.lon}).second) << "each once";
    }
    EXPECT_EQ(listeners.size(), 2u) << "not the one left out, not one without a device";
    // Far is reported at his realtime position, not at his home 30 km north.
    EXPECT_EQ(listeners[far], (std::pair{59.92, 10.75}));
    EXPECT_EQ(listeners[north], (std::pair{60.09, 10.75}));
    EXPECT_FALSE(listeners.contains(off));

    // Within 25 km all four users count, far by his position now. With kNow − 1 as the cutoff, all
    // four are new, since they were made at kNow.
    auto counts = work->people().countArea(59.91, 10.75, 25, kNow, kNow - 1);
    EXPECT_EQ(counts.users, 4);  // here, off, north (20 km) and far (in the centre now)
    EXPECT_EQ(counts.newUsers, 4);
    EXPECT_EQ(counts.inactiveDrivers, 1);  // off
    // Made exactly at the cutoff does not count as new.
    EXPECT_EQ(work->people().countArea(59.91, 10.75, 25, kNow, kNow).newUsers, 0);
    // Around north's home, only north remains, since far now counts in the centre.
    EXPECT_EQ(work->people().countArea(60.09, 10.75, 5, kNow, kNow).users, 1);
}

TYPED_TEST(StoreConformance, PictureBlobsKeepTheBytesOfNamesAStoreChose) {
    // Each backend's blob store, reached directly because pictures are kept apart from the storage
    // units.
    PictureBlobs& blobs = this->backend.pictures();
    const std::string name = std::string(32, 'a') + ".jpg";
    // The length is given explicitly, so the embedded NUL bytes are kept in the string.
    const std::string bytes("\xFF\xD8\x00\x01 binary \x00 bytes\xFF\xD9", 22);
    EXPECT_FALSE(blobs.get(name).has_value());
    blobs.put(name, bytes);
    EXPECT_EQ(blobs.get(name), bytes);
    // A name of 32 characters with .png is also accepted, as with .jpg above.
    const std::string other = std::string(31, 'b') + "c.png";
    blobs.put(other, std::string(300000, 'x'));
    EXPECT_EQ(blobs.get(other)->size(), 300000u);
    // Writing a second name leaves the first one's bytes unchanged.
    EXPECT_EQ(blobs.get(name), bytes);
    // Anything but a name a picture store chooses is never read or written.
    for (const std::string& bad :
         std::vector<std::string>{"../ridenear.sqlite", "", std::string(32, 'a') + ".gif", "/etc/passwd"}) {
        // Reading an unacceptable name gives nothing, and writing it throws std::runtime_error.
        // This holds for a path outside the store, an empty name, an extension not accepted and an
        // absolute path.
        EXPECT_FALSE(blobs.get(bad).has_value()) << bad;
        EXPECT_THROW(blobs.put(bad, "x"), std::runtime_error) << bad;
    }
}

TYPED_TEST(StoreConformance, ABulkFillWritesWholeUsersAndShoutouts) {
    auto work = this->storage().begin(Access::Write);
    auto& seeding = work->seeding();
    // The store starts empty.
    EXPECT_EQ(seeding.userCount(), 0);
    NewUser user;
    user.pid = "pid-kari";
    user.username = "kari";
    user.firstName = "Kari";
    user.createdAt = kNow - 86400;
    user.isDriver = true;
    user.locationName = "Grünerløkka";
    user.locationLat = 59.92;
    user.locationLon = 10.76;
    user.visibility = "everyone";
    user.statusMessage = "Going north";
    user.availableFrom = kNow - 60;
    user.availableTo = kNow + 3600;
    user.currency = "NOK";
    user.allowContactByEmail = true;
    // addUser writes the whole user in one call and returns his id. The user has no password.
    const std::int64_t id = seeding.addUser(user);
    EXPECT_EQ(seeding.userCount(), 1);
    EXPECT_FALSE(work->accounts().passwordLogin("kari").has_value());
    bool seen = false;
    ASSERT_TRUE(work->people().personById(id, -1, [&](const Row& row) {
        seen = true;
        EXPECT_EQ(row.textView(core::cUsername), "kari");
        EXPECT_EQ(row.textView(core::cFirstName), "Kari");
        // Fields not set on NewUser read back as null, or as 0 for the permission flags.
        EXPECT_TRUE(row.isNull(core::cLastName));
        EXPECT_EQ(row.textView(core::cLocationName), "Grünerløkka");
        EXPECT_DOUBLE_EQ(row.real(core::cLocationLat), 59.92);
        EXPECT_EQ(row.integer(core::cIsDriver), 1);
        EXPECT_EQ(row.textView(core::cStatus), "Going north");
        EXPECT_EQ(row.integer(core::cTo), kNow + 3600);
        EXPECT_EQ(row.integer(core::cAllowEmail), 1);
        EXPECT_EQ(row.integer(core::cAllowPhone), 0);
    }));
    EXPECT_TRUE(seen);
    // Seeding does not index, so the test reindexes before searching. The user's window and driver
    // flag then list him.
    work->drivers().reindex(id);
    EXPECT_EQ(work->drivers().nearest(59.92, 10.76, 1, 5, std::nullopt, kNow).size(), 1u);

    Shoutout advert;
    advert.pid = "advert-1";
    advert.description = "Car wash: 20% off";
    advert.lat = 59.921;
    advert.lon = 10.761;
    advert.createdAt = kNow;
    advert.kind = "picture";
    advert.picture = std::string(32, 'c') + ".jpg";
    advert.navigationUrl = "https://example.com/advert";
    // An advert has no user. It is found by search and keeps its kind, picture and navigation URL.
    const std::int64_t advertId = seeding.addShoutout(advert);
    auto hits = work->shoutouts().search(59.92, 10.76, 1, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, advertId);
    auto kept = work->shoutouts().byPid("advert-1");
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->userId.has_value());
    EXPECT_EQ(kept->kind, "picture");
    EXPECT_EQ(kept->picture, advert.picture);
    EXPECT_EQ(kept->navigationUrl, advert.navigationUrl);
}

TYPED_TEST(StoreConformance, PushDevicesBelongToWhoRegisteredThemLastWithinHisLimit) {
    std::int64_t alice = this->add({"alice", false, 59.91, 10.75});
    std::int64_t bob = this->add({"bob", false, 59.91, 10.75});
    auto work = this->storage().begin(Access::Write);
    auto& devices = work->pushDevices();
    // The first add of a token has no previous owner. Alice's limit is 2.
    EXPECT_FALSE(devices.add("aa01", alice, kNow, 2).previousOwner.has_value());
    EXPECT_TRUE(devices.add("aa02", alice, kNow + 1, 2).dropped.empty());
    // A third device of hers lets go of her oldest.
    auto third = devices.add("aa03", alice, kNow + 2, 2);
    // Her third device drops the oldest, aa01, which then has no owner.
    EXPECT_EQ(third.dropped, std::vector<std::string>{"aa01"});
    EXPECT_FALSE(devices.owner("aa01").has_value());
    // Registered again by another user, a device changes hands.
    auto taken = devices.add("aa02", bob, kNow + 3, 2);
    // Adding aa02 for bob reports alice as the previous owner, and it does not count against her
    // limit any longer.
    EXPECT_EQ(taken.previousOwner, alice);
    EXPECT_TRUE(taken.dropped.empty());
    EXPECT_EQ(devices.owner("aa02"), bob);
    EXPECT_EQ(devices.tokensOf(alice), std::vector<std::string>{"aa03"});
    EXPECT_EQ(devices.tokensOf(bob), std::vector<std::string>{"aa02"});

    work->accounts().addKey("key-alice", alice, kNow);
    // streamValid needs a live key of the user, and a device he owns now.
    EXPECT_TRUE(devices.streamValid("key-alice", "aa03", alice));
    EXPECT_FALSE(devices.streamValid("key-alice", "aa02", alice)) << "no longer hers";
    EXPECT_FALSE(devices.streamValid("key-other", "aa03", alice));

    // remove succeeds only for the owner, and only once.
    EXPECT_FALSE(devices.remove("aa03", bob)) << "not his";
    EXPECT_TRUE(devices.remove("aa03", alice));
    EXPECT_FALSE(devices.remove("aa03", alice));
    EXPECT_TRUE(devices.tokensOf(alice).empty());

    // Revoking her keys lets go of her devices and ends what her key vouched for.
    devices.add("aa04", alice, kNow + 4, 2);
    EXPECT_TRUE(devices.streamValid("key-alice", "aa04", alice));
    // Revoking alice's keys also frees her devices, so both her stream and her ownership of aa04
    // end.
    work->accounts().revokeKeys(alice, kNow + 5);
    EXPECT_FALSE(devices.streamValid("key-alice", "aa04", alice));
    EXPECT_FALSE(devices.owner("aa04").has_value());
}

}  // namespace
}  // namespace ridenear::service::storage
