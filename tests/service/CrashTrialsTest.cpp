// Crash trials of the reference service: writers sign users up, send
// positions, post shoutouts and messages and make payments at the same time;
// the service is killed (SIGKILL) at a random moment. Afterwards the
// database passes PRAGMA integrity_check, every write the service had
// acknowledged is there, and the service starts again on it.
// RIDENEAR_CRASH_TRIALS sets the number of trials (scripts/crash-trials.sh
// runs 100; the test run a few).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "service/ServiceHarness.h"

namespace ridenear::service::test {
namespace {

namespace json = boost::json;

int trialCount(int fallback) {
    const char* text = std::getenv("RIDENEAR_CRASH_TRIALS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// A read-only look at the database file of a killed service.
class DatabaseFile {
  public:
    explicit DatabaseFile(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~DatabaseFile() { sqlite3_close(db_); }
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    // The first column of every row, as text.
    std::vector<std::string> column(const char* sql, const std::string& parameter = "") {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        if (!parameter.empty())
            sqlite3_bind_text(stmt, 1, parameter.c_str(), static_cast<int>(parameter.size()),
                              SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(stmt);
        return out;
    }
    bool has(const char* sql, const std::string& parameter) { return !column(sql, parameter).empty(); }

  private:
    sqlite3* db_ = nullptr;
};

std::string keyHeader(const std::string& key) {
    return "Token token=\"" + key + "\"";
}

class ServiceCrashTrials : public testing::Test {
  protected:
    ServiceFixture service;
    std::string alice = service.signUp("alice");
    std::string bob = service.signUp("bob");
    std::string bobPid = pidOf(bob);

    std::string pidOf(const std::string& key) {
        return std::string(
            service.call("getuserself", {{"authkey", key}}).at("result").at("Pid").as_string());
    }

    HttpResult v2(const std::string& method, const std::string& path, const std::string& key,
                  const Fields& fields) {
        return httpRequest(service.process().port(), method, "/v2/" + path,
                           "application/x-www-form-urlencoded", formEncode(fields),
                           {{"Authorization", keyHeader(key)}});
    }

    void SetUp() override {
        // Alice pays with a card of her own and a PIN.
        HttpResult token = httpRequest(service.process().port(), "POST", "/cardprocessor/v1/tokens",
                                       "application/x-www-form-urlencoded",
                                       formEncode({{"card[number]", "4242424242424242"},
                                                   {"card[exp_month]", "12"},
                                                   {"card[exp_year]", "2099"},
                                                   {"card[cvc]", "123"}}),
                                       {{"Authorization", "Bearer pk_test_ridenear_local"}});
        ASSERT_EQ(token.status, 200) << token.body;
        const std::string id(json::parse(token.body).at("id").as_string());
        HttpResult card = v2("PUT", "paymentcard", alice, {{"Token", id}, {"PinCode", "2468"}});
        ASSERT_LT(card.status, 300) << card.body;
    }
};

TEST_F(ServiceCrashTrials, EveryAcknowledgedWriteSurvivesAKillAtAnyMoment) {
    const int trials = trialCount(3);
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> killAfterMs(0, 400);
    int acknowledgedTotal = 0;
    int counts[5] = {};  // sign-ups, positions, shoutouts, messages, payments
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::string mark = "t" + std::to_string(trial) + "-";
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::vector<std::string> users, shoutouts, messages, payments;  // acknowledged, under `mutex`
        int lastPosition = -1;
        const unsigned short port = service.process().port();
        auto acknowledged = [&](std::vector<std::string>& list, std::string what) {
            std::lock_guard lock(mutex);
            list.push_back(std::move(what));
        };
        std::vector<std::thread> writers;
        writers.emplace_back([&] {  // sign-ups
            for (int i = 0; !stop; ++i) {
                const std::string name = "u" + mark + std::to_string(i);
                if (service.addUser(name, "correct horse") && !stop)
                    acknowledged(users, name);
            }
        });
        writers.emplace_back([&] {  // positions
            for (int i = 0; !stop; ++i) {
                const auto r = httpRequest(
                    port, "POST", "/v1/?setrealtimelocation", "application/x-www-form-urlencoded",
                    formEncode({{"authkey", bob}, {"lat", std::to_string(59 + i * 1e-4)}, {"lon", "10.75"}}));
                if (r.status != 200 || r.body.find("\"errorCode\":0") == std::string::npos)
                    break;
                std::lock_guard lock(mutex);
                lastPosition = i;
            }
        });
        writers.emplace_back([&] {  // shoutouts
            for (int i = 0; !stop; ++i) {
                const std::string text = "shout " + mark + std::to_string(i);
                const auto r = v2("POST", "shoutouts", alice,
                                  {{"Description", text},
                                   {"LocationLat", "59.91"},
                                   {"LocationLon", "10.75"},
                                   {"LocationName", "Oslo"}});
                if (r.status != 201)
                    break;
                acknowledged(shoutouts, text);
            }
        });
        writers.emplace_back([&] {  // messages
            for (int i = 0; !stop; ++i) {
                const std::string text = "message " + mark + std::to_string(i);
                const auto r = v2("POST", "messages", alice, {{"ToUserId", bobPid}, {"Text", text}});
                if (r.status != 201)
                    break;
                acknowledged(messages, text);
            }
        });
        writers.emplace_back([&] {  // payments
            for (int i = 0; !stop; ++i) {
                const auto r = v2("POST", "payments", alice,
                                  {{"RecipientPid", bobPid},
                                   {"Amount", "1." + std::to_string(10 + i % 90)},
                                   {"CurrencyCode", "NOK"},
                                   {"PinCode", "2468"}});
                if (r.status != 201)
                    break;
                acknowledged(payments, std::string(json::parse(r.body).at("Reference").as_string()));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
        service.process().kill();
        stop = true;
        for (auto& w : writers)
            w.join();

        {
            DatabaseFile db(service.dataDir() / "ridenear.sqlite");
            EXPECT_EQ(db.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
            for (const auto& name : users)
                EXPECT_TRUE(db.has("SELECT 1 FROM users WHERE username = ?1", name)) << name;
            for (const auto& text : shoutouts)
                EXPECT_TRUE(db.has("SELECT 1 FROM shoutouts WHERE description = ?1", text)) << text;
            for (const auto& text : messages)
                EXPECT_TRUE(db.has("SELECT 1 FROM messages WHERE text = ?1", text)) << text;
            for (const auto& reference : payments)
                EXPECT_TRUE(db.has("SELECT 1 FROM payments WHERE reference = ?1", reference)) << reference;
            if (lastPosition >= 0) {
                // The last acknowledged position, or the one after it that was
                // committed but whose answer was lost with the process.
                const auto stored = db.column("SELECT realtime_lat FROM users WHERE username = ?1", "bob");
                ASSERT_EQ(stored.size(), 1u);
                const double lat = std::stod(stored[0]);
                EXPECT_GE(lat, 59 + lastPosition * 1e-4 - 1e-9);
                EXPECT_LE(lat, 59 + (lastPosition + 1) * 1e-4 + 1e-9);
            }
        }
        const int these[5] = {static_cast<int>(users.size()), lastPosition + 1,
                              static_cast<int>(shoutouts.size()), static_cast<int>(messages.size()),
                              static_cast<int>(payments.size())};
        for (int k = 0; k < 5; ++k) {
            counts[k] += these[k];
            acknowledgedTotal += these[k];
        }
        // The service starts again on the database and the users sign in.
        service.start();
        EXPECT_EQ(errorCode(service.call("getuserself", {{"authkey", alice}})), 0);
        if (!users.empty()) {
            EXPECT_FALSE(service.login(users.back()).empty());
        }
    }
    // The kills came while writes were being acknowledged.
    EXPECT_GT(acknowledgedTotal, 0);
    RecordProperty("acknowledged_writes", acknowledgedTotal);
    std::printf(
        "%d trials, %d acknowledged writes checked: %d sign-ups, %d positions, %d shoutouts, %d messages, "
        "%d payments\n",
        trials, acknowledgedTotal, counts[0], counts[1], counts[2], counts[3], counts[4]);
}

}  // namespace
}  // namespace ridenear::service::test
