// The libpq wrapper and the PostgreSQL schema steps, on the test program's
// private server: values go through parameters and come back exactly,
// errors carry the server's SQLSTATE, transactions keep or drop what they
// did, and no password ever shows in a message.

#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/ManualRunLoop.h"
#include "service/storage/PgBroadcast.h"
#include "service/storage/PgNotifier.h"
#include "service/storage/PgSchema.h"
#include "service/storage/PgStorage.h"
#include "service/storage/Postgres.h"
#include "support/PrivatePostgres.h"

namespace ridenear::service::storage {
namespace {

TEST(PostgresConnectionString, PasswordsAreRedacted) {
    struct Case {
        const char* given;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://alice:s3cret@db.example:5432/rides", "postgresql://alice:***@db.example:5432/rides"},
        {"postgres://alice:p%40ss@db/rides?sslmode=require", "postgres://alice:***@db/rides?sslmode=require"},
        {"postgresql://alice@db/rides?password=s3cret&sslmode=require",
         "postgresql://alice@db/rides?password=***&sslmode=require"},
        {"postgresql://alice:one@db/rides?password=two", "postgresql://alice:***@db/rides?password=***"},
        {"postgresql:///rides?host=/run/postgresql", "postgresql:///rides?host=/run/postgresql"},
        {"postgresql://db.example/rides?user=a:b@c", "postgresql://db.example/rides?user=a:b@c"},
        {"host=db user=alice password=s3cret dbname=rides", "host=db user=alice password=*** dbname=rides"},
        {"host=db password = 'it\\'s a \\\\ secret' dbname=rides", "host=db password = *** dbname=rides"},
        {"host=db passwordless=yes", "host=db passwordless=yes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactConnectionString(c.given), c.shown) << c.given;
}

class PostgresTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        server = ridenear::test::PrivatePostgres::instance(&whyNot);
        if (!server)
            GTEST_SKIP() << "no private PostgreSQL: " << whyNot;
        uri = server->createDatabase();
        c = std::make_unique<PgConnection>(uri);
    }

    // The SQLSTATE of the error `f` throws, or "none".
    template <class F>
    static std::string sqlstateOf(F&& f) {
        try {
            f();
        } catch (const PgError& e) {
            return e.sqlstate();
        }
        return "none";
    }

    ridenear::test::PrivatePostgres* server = nullptr;
    std::string uri;
    std::unique_ptr<PgConnection> c;
};

TEST_F(PostgresTest, ValuesComeBackExactlyAsBoundWithNullsAsEmpty) {
    const std::string bytes("\0\x01\xff\\x'\"", 7);
    const std::string hostile = "x'); DROP TABLE users; --";
    auto r = c->exec(
        "SELECT $1::bigint, $2::bigint, $3::float8, $4::float8, $5::text, $6::text, $7::bytea, $8::boolean, "
        "$9::bigint, $10::text, $11::bytea",
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0.1 + 0.2,
         1e-300, std::string("Blåbær ✓"), hostile, PgBytes{bytes}, true, std::nullopt,
         std::optional<std::string>(), PgBytes{std::string_view()}});
    ASSERT_EQ(r.rows(), 1);
    EXPECT_EQ(r.integer(0, 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(r.integer(0, 1), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(r.real(0, 2), 0.1 + 0.2);
    EXPECT_EQ(r.real(0, 3), 1e-300);
    EXPECT_EQ(r.text(0, 4), "Blåbær ✓");
    EXPECT_EQ(r.text(0, 5), hostile) << "a parameter is a value, never SQL";
    EXPECT_EQ(r.bytes(0, 6), bytes);
    EXPECT_TRUE(r.boolean(0, 7));
    EXPECT_EQ(r.optInteger(0, 8), std::nullopt);
    EXPECT_EQ(r.optText(0, 9), std::nullopt);
    EXPECT_EQ(r.optBytes(0, 10), std::string());
    EXPECT_THROW(r.integer(0, 8), PgError) << "NULL is not a number";
    EXPECT_THROW(r.integer(0, 4), PgError) << "text is not a number";
    EXPECT_THROW(r.text(0, 11), PgError) << "no such column";
    EXPECT_THROW(r.text(1, 0), PgError) << "no such row";

    auto special = c->exec("SELECT 'Infinity'::float8, '-Infinity'::float8, 'NaN'::float8");
    EXPECT_EQ(special.real(0, 0), HUGE_VAL);
    EXPECT_EQ(special.real(0, 1), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(special.real(0, 2)));
}

TEST_F(PostgresTest, ErrorsCarryTheServersMessageAndSqlstate) {
    c->execScript("CREATE TABLE t (k text PRIMARY KEY, n bigint CHECK (n > 0))");
    c->exec("INSERT INTO t VALUES ($1, $2)", {"a", 1});
    struct Case {
        const char* sql;
        const char* sqlstate;
    };
    const Case cases[] = {
        {"INSERT INTO t VALUES ('a', 2)", "23505"},
        {"INSERT INTO t VALUES ('b', -1)", "23514"},
        {"SELECT 1 / 0", "22012"},
        {"SELEC 1", "42601"},
        {"SELECT * FROM missing", "42P01"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(sqlstateOf([&] { c->exec(k.sql); }), k.sqlstate) << k.sql;
    try {
        c->exec("INSERT INTO t VALUES ($1, $2)", {"a", 3});
        FAIL() << "a duplicate key was accepted";
    } catch (const PgError& e) {
        EXPECT_TRUE(e.isUniqueViolation());
        EXPECT_EQ(e.constraint(), "t_pkey");
        EXPECT_NE(std::string(e.what()).find("duplicate key value violates unique constraint"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(PostgresTest, TransactionsKeepWhatIsCommittedOnly) {
    c->execScript("CREATE TABLE t (k text PRIMARY KEY)");
    auto count = [&] { return c->exec("SELECT count(*) FROM t").integer(0, 0); };
    {
        PgTransaction tx(*c, PgTransaction::ReadWrite);
        c->exec("INSERT INTO t VALUES ($1)", {"kept"});
        tx.commit();
    }
    {
        PgTransaction tx(*c, PgTransaction::ReadWrite);
        c->exec("INSERT INTO t VALUES ($1)", {"dropped"});
    }
    EXPECT_EQ(count(), 1);
    {
        PgTransaction tx(*c, PgTransaction::ReadOnly);
        EXPECT_EQ(sqlstateOf([&] { c->exec("INSERT INTO t VALUES ($1)", {"refused"}); }), "25006");
    }
    {
        // After an error the server refuses the rest; the commit must say so.
        PgTransaction tx(*c, PgTransaction::ReadWrite);
        c->exec("INSERT INTO t VALUES ($1)", {"lost"});
        EXPECT_EQ(sqlstateOf([&] { c->exec("INSERT INTO t VALUES ($1)", {"kept"}); }), "23505");
        EXPECT_EQ(sqlstateOf([&] { tx.commit(); }), "25P02");
    }
    EXPECT_EQ(count(), 1);
    {
        // Inside a savepoint, a failed statement undoes only itself.
        PgTransaction tx(*c, PgTransaction::ReadWrite);
        c->exec("INSERT INTO t VALUES ($1)", {"second"});
        EXPECT_THROW(c->guarded([&] { c->exec("INSERT INTO t VALUES ($1)", {"kept"}); }), PgError);
        EXPECT_EQ(c->guarded(
                      [&] { return c->exec("INSERT INTO t VALUES ($1) RETURNING k", {"third"}).text(0, 0); }),
                  "third");
        tx.commit();
    }
    EXPECT_EQ(count(), 3);
}

TEST_F(PostgresTest, APasswordIsNeverShown) {
    // A password the server never asks for (trust over the socket) still
    // must not be repeated by any message about the connection.
    const std::string password = "Zq8-unshown-pw";
    const std::string dir = server->directory().string();
    const std::string wrongDatabase = "postgresql://postgres:" + password + "@/no_such_db?host=" + dir;
    const std::string noServer = "postgresql://postgres:" + password + "@/x?host=" + dir + "/nowhere";
    const std::string badUri = "postgresql://postgres:" + password + "@/x?host=" + dir + "&port=notaport";
    for (const auto& bad : {wrongDatabase, noServer, badUri}) {
        try {
            PgConnection connection(bad);
            ADD_FAILURE() << "connected with " << redactConnectionString(bad);
        } catch (const PgError& e) {
            std::string message = e.what();
            EXPECT_EQ(message.find(password), std::string::npos) << message;
            EXPECT_NE(message.find("***"), std::string::npos) << message;
        }
    }
    std::string withPassword = uri;
    withPassword.replace(withPassword.find("postgres@"), 9, "postgres:" + password + "@");
    PgConnection fine(withPassword);
    EXPECT_EQ(fine.exec("SELECT 1").integer(0, 0), 1);
    EXPECT_EQ(fine.description().find(password), std::string::npos);
}

TEST_F(PostgresTest, SchemaStepsRunOnceAndANewerSchemaIsRefused) {
    migratePostgres(*c);
    migratePostgres(*c);
    EXPECT_EQ(c->exec("SELECT version FROM schema_version").integer(0, 0), postgresSchemaVersion());
    EXPECT_EQ(c->exec("SELECT count(*) FROM schema_version").integer(0, 0), 1);
    // Every table of the SQLite schema is there, and the pictures.
    for (const char* table : {"users",          "auth_keys",           "favourites",    "vehicles",
                              "driver_index",   "shoutouts",           "comments",      "deals",
                              "payments",       "payment_keys",        "messages",      "conversations",
                              "payment_cards",  "card_tokens",         "push_devices",  "social_accounts",
                              "social_friends", "social_device_codes", "social_tokens", "social_links",
                              "pictures"}) {
        EXPECT_FALSE(
            c->exec("SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = $1", {table})
                .empty())
            << table;
    }
    // Triggers plan for the row at hand, whatever the connection's plans.
    EXPECT_EQ(c->exec("SELECT count(*) FROM pg_proc WHERE proname IN ('users_record_version', "
                      "'touch_users_record', 'messages_conversation') "
                      "AND 'plan_cache_mode=force_custom_plan' = ANY(proconfig)")
                  .integer(0, 0),
              3);
    c->exec("UPDATE schema_version SET version = $1", {postgresSchemaVersion() + 1});
    try {
        PgStorage storage(uri);
        FAIL() << "a newer schema was taken";
    } catch (const PgError& e) {
        EXPECT_NE(std::string(e.what()).find("newer version"), std::string::npos) << e.what();
    }
}

TEST_F(PostgresTest, ARoleThatIsNoSuperuserRunsTheStorageOncePostgisIsThere) {
    // As in production: an administrator made the database (with PostGIS)
    // for the service's own role, which may not do what only a superuser
    // may (load extensions, change lc_messages).
    // (Roles belong to the whole server: one for each database. The names
    // are the fixture's own.)
    std::string database = c->exec("SELECT current_database()").text(0, 0);
    std::string role = "service_" + database;
    c->execScript(("CREATE ROLE " + role + " LOGIN NOSUPERUSER").c_str());
    c->execScript(("ALTER DATABASE " + database + " OWNER TO " + role).c_str());
    std::string asService = uri;
    asService.replace(asService.find("postgres@"), 9, role + "@");
    PgStorage storage(asService);
    auto work = storage.begin(Access::Write);
    std::int64_t id = work->accounts().addUser("p1", "alice", "hash", 0);
    EXPECT_THROW(work->accounts().addUser("p2", "Alice", "hash", 0), UsernameTaken);
    work->commit();
    EXPECT_EQ(storage.begin(Access::Read)->accounts().userIdByName("ALICE"), id);
    EXPECT_EQ(c->exec("SELECT tableowner FROM pg_tables WHERE tablename = 'users'").text(0, 0), role);
}

TEST_F(PostgresTest, RecordVersionsAndConversationsFollowTheirRows) {
    migratePostgres(*c);
    auto user = [&](const char* name) {
        return c
            ->exec("INSERT INTO users (pid, username, created_at) VALUES ($1, $1, 0) RETURNING id", {name})
            .integer(0, 0);
    };
    auto version = [&](std::int64_t id) {
        return c->exec("SELECT record_version FROM users WHERE id = $1", {id}).integer(0, 0);
    };
    std::int64_t a = user("a");
    std::int64_t b = user("b");
    c->exec("UPDATE users SET status_message = 'hi' WHERE id = $1", {a});
    EXPECT_EQ(version(a), 1);
    c->exec("INSERT INTO favourites (user_id, favourite_id, created_at) VALUES ($1, $2, 0)", {a, b});
    EXPECT_EQ(version(a), 2);
    EXPECT_EQ(version(b), 1);
    c->exec("INSERT INTO vehicles (user_id, make) VALUES ($1, 'Volvo')", {b});
    EXPECT_EQ(version(b), 2);

    auto send = [&](std::int64_t from, std::int64_t to, const char* pid) {
        return c
            ->exec(
                "INSERT INTO messages (pid, from_id, to_id, text, created_at) VALUES ($1, $2, $3, '', 0) "
                "RETURNING id",
                {pid, from, to})
            .integer(0, 0);
    };
    auto last = [&](std::int64_t who, std::int64_t partner) {
        return c
            ->exec("SELECT last_id FROM conversations WHERE user_id = $1 AND partner_id = $2", {who, partner})
            .optInteger(0, 0);
    };
    std::int64_t m1 = send(a, b, "m1");
    std::int64_t m2 = send(b, a, "m2");
    send(a, a, "note to self");
    EXPECT_EQ(last(a, b), m2);
    EXPECT_EQ(last(b, a), m2);
    c->exec("DELETE FROM messages WHERE id = $1", {m2});
    EXPECT_EQ(last(a, b), m1) << "the one before takes its place";
    c->exec("DELETE FROM messages WHERE id = $1", {m1});
    EXPECT_EQ(c->exec("SELECT 1 FROM conversations WHERE user_id = $1 AND partner_id = $2", {a, b}).rows(),
              0);
    EXPECT_EQ(sqlstateOf([&] { c->exec("UPDATE messages SET to_id = $1 WHERE pid = 'note to self'", {b}); }),
              "P0001");
}

TEST_F(PostgresTest, ParallelRegistrationsOfOneUserStayWithinHisDeviceLimit) {
    // Two instances register two devices of one user at the same time, with
    // room for one more: he ends with two, not three.
    PgStorage storage(uri);
    std::int64_t user = 0;
    {
        auto work = storage.begin(Access::Write);
        user = work->accounts().addUser("pid-u", "u", "hash", 0);
        work->pushDevices().add("aa01", user, 1, 2);
        work->commit();
    }
    auto first = storage.begin(Access::Write);
    first->pushDevices().add("aa02", user, 2, 2);
    std::thread other([&] {
        auto second = storage.begin(Access::Write);
        second->pushDevices().add("aa03", user, 3, 2);
        second->commit();
    });
    // The second waits for the first's lock (a generous bound: without the
    // lock it never waits, and then ends with three devices).
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (c->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                   "AND wait_event_type = 'Lock'")
                   .integer(0, 0) == 0 &&
           std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    first->commit();
    other.join();
    auto work = storage.begin(Access::Read);
    auto tokens = work->pushDevices().tokensOf(user);
    EXPECT_EQ(tokens, (std::vector<std::string>{"aa02", "aa03"}));
}

TEST_F(PostgresTest, ABrokenConnectionIsNotReused) {
    PgStorage storage(uri);
    {
        auto work = storage.begin(Access::Write);
        work->accounts().addUser("p1", "alice", "hash", 0);
        work->commit();
    }
    // The server ends every session of the database but this test's own,
    // and says when they are gone.
    c->exec(
        "SELECT pg_terminate_backend(pid, 60000) FROM pg_stat_activity WHERE datname = current_database() "
        "AND pid <> pg_backend_pid()");
    EXPECT_THROW(
        {
            auto work = storage.begin(Access::Read);
            work->accounts().userIdByName("alice");
        },
        PgError);
    auto work = storage.begin(Access::Read);
    EXPECT_TRUE(work->accounts().userIdByName("alice").has_value());
}

TEST_F(PostgresTest, NotificationsReachEveryListenerOnItsRunLoop) {
    base::ManualRunLoop loop;
    PgNotifier here(uri, loop);
    PgNotifier there(uri, loop);
    std::vector<std::string> heardHere;
    std::vector<std::string> heardThere;
    here.listen("rides", [&](const std::string& p) { heardHere.push_back(p); });
    there.listen("rides", [&](const std::string& p) { heardThere.push_back("rides: " + p); });
    there.listen("with \"quotes\"", [&](const std::string& p) { heardThere.push_back("quoted: " + p); });

    const std::string payload = "{\"pid\": \"x'); NOTIFY rides; --\", \"text\": \"Blåbær\"}";
    there.publish("rides", payload);
    here.publish("elsewhere", "nobody listens");
    here.publish("with \"quotes\"", "odd name");
    ASSERT_TRUE(loop.runUntil([&] { return heardHere.size() == 1 && heardThere.size() == 2; },
                              std::chrono::seconds(60)));
    EXPECT_EQ(heardHere, std::vector<std::string>{payload});
    EXPECT_EQ(heardThere, (std::vector<std::string>{"rides: " + payload, "quoted: odd name"}))
        << "the publisher hears itself too";

    there.unlisten("rides");
    here.publish("rides", "second");
    ASSERT_TRUE(loop.runUntil([&] { return heardHere.size() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(heardHere.back(), "second");
    EXPECT_EQ(heardThere.size(), 2u) << "no longer listening";

    // The server ends the listener's session: the loss is told, once.
    std::vector<std::string> losses;
    here.setOnLost([&](const std::string& why) { losses.push_back(why); });
    c->exec(
        "SELECT pg_terminate_backend(pid, 60000) FROM pg_stat_activity WHERE datname = current_database() "
        "AND pid <> pg_backend_pid()");
    ASSERT_TRUE(loop.runUntil([&] { return !losses.empty(); }, std::chrono::seconds(60)));
    loop.runUntilIdle();
    EXPECT_EQ(losses.size(), 1u);
    EXPECT_NE(losses[0].find("lost"), std::string::npos) << losses[0];
}

TEST_F(PostgresTest, BroadcastsReachEveryInstanceOnceInTheOrderEachPublished) {
    // (What the handlers use outlives the broadcasts, whose threads call them.)
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> heardByFirst;
    std::vector<std::string> heardBySecond;
    PgBroadcast first(uri);
    PgBroadcast second(uri);
    auto keep = [&](std::vector<std::string>& into) {
        return [&](const std::string& message) {
            std::lock_guard lock(mutex);
            into.push_back(message);
            changed.notify_all();
        };
    };
    first.listen(keep(heardByFirst));
    second.listen(keep(heardBySecond));
    auto waitFor = [&](const std::vector<std::string>& list, std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return list.size() >= count; });
    };

    for (int i = 0; i < 5; ++i)
        first.publish("first " + std::to_string(i));
    second.publish("same");
    second.publish("same");
    ASSERT_TRUE(waitFor(heardByFirst, 7));
    ASSERT_TRUE(waitFor(heardBySecond, 7));
    auto fromFirst = [](const std::vector<std::string>& heard) {
        std::vector<std::string> out;
        std::copy_if(heard.begin(), heard.end(), std::back_inserter(out),
                     [](const std::string& m) { return m.rfind("first ", 0) == 0; });
        return out;
    };
    const std::vector<std::string> inOrder = {"first 0", "first 1", "first 2", "first 3", "first 4"};
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(fromFirst(heardByFirst), inOrder) << "the sender hears itself too";
        EXPECT_EQ(fromFirst(heardBySecond), inOrder);
        EXPECT_EQ(std::count(heardBySecond.begin(), heardBySecond.end(), "same"), 2)
            << "equal messages both go";
    }

    // An instance that stops listening hears nothing more.
    first.listen(nullptr);
    second.publish("after");
    ASSERT_TRUE(waitFor(heardBySecond, 8));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(heardByFirst.size(), 7u);
        EXPECT_EQ(heardBySecond.back(), "after");
    }
    EXPECT_THROW(first.publish(std::string(9000, 'x')), std::runtime_error) << "longer than PostgreSQL takes";
    second.listen(nullptr);
}

}  // namespace
}  // namespace ridenear::service::storage
