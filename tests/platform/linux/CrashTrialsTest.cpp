// Crash trials of the app's stores: a writer process saving the preferences
// and the secure store over and over is killed (SIGKILL) at a random moment;
// afterwards every file reads as one whole version, never a broken one.
// RIDENEAR_CRASH_TRIALS sets the number of trials (scripts/crash-trials.sh
// runs 1000; the test run a few).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "base/Log.h"
#include "platform/linux/FileStores.h"
#include "support/TempDir.h"

namespace ridenear::platform::native {
namespace {

namespace json = boost::json;

int trialCount(int fallback) {
    const char* text = std::getenv("RIDENEAR_CRASH_TRIALS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Version `v` of a secure item: its name, the version, and a long tail that
// says the version again, so that a mix of two versions shows.
std::string itemValue(const std::string& name, long v) {
    std::string tail(4000, static_cast<char>('a' + v % 26));
    return name + ":" + std::to_string(v) + ":" + tail + ":" + std::to_string(v);
}

// The version an item's value is whole for; -1 when it is broken.
long versionOf(const std::string& name, const std::string& value) {
    const std::string head = name + ":";
    if (!value.starts_with(head))
        return -1;
    const long v = std::strtol(value.c_str() + head.size(), nullptr, 10);
    return value == itemValue(name, v) ? v : -1;
}

[[noreturn]] void writeForever(const std::filesystem::path& dir, int readyFd) {
    FilePreferences prefs(dir / "config" / "preferences.json", [] { return base::WallTime{}; });
    FileSecureStore secure(dir / "data" / "secure");
    const std::string filler(100000, 'x');
    for (long v = 0;; ++v) {
        prefs.set("version", v);
        prefs.set("filler", json::string(filler));
        prefs.set("check", v * 7);
        prefs.flush();
        secure.set("AuthKey", itemValue("AuthKey", v));
        secure.set("FacebookToken", itemValue("FacebookToken", v));
        if (v == 0) {
            char byte = 1;
            (void)::write(readyFd, &byte, 1);
        }
    }
}

TEST(CrashTrials, StoresReadWholeAfterAWriterIsKilledAtAnyMoment) {
    const int trials = trialCount(10);
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delayMicroseconds(0, 30000);
    test::TempDir dir;
    long highest = -1;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            writeForever(dir.path(), ready[1]);
        }
        ::close(ready[1]);
        // Once a first save is whole, the kill comes at a moment of chance
        // among the saves that follow: the outcome must not depend on it.
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        base::ScopedLogCapture capture;
        FilePreferences prefs(dir / "config" / "preferences.json", [] { return base::WallTime{}; });
        ASSERT_TRUE(prefs.movedAside().empty()) << (capture.lines().empty() ? "" : capture.lines().front());
        const auto version = prefs.getInt("version");
        ASSERT_TRUE(version);
        EXPECT_EQ(prefs.getInt("check"), *version * 7);
        EXPECT_EQ(prefs.getString("filler"), std::string(100000, 'x'));
        FileSecureStore secure(dir / "data" / "secure");
        for (const std::string name : {"AuthKey", "FacebookToken"}) {
            const auto value = secure.get(name);
            ASSERT_TRUE(value) << name;
            const long v = versionOf(name, *value);
            EXPECT_GE(v, 0) << name << " is broken";
            // Saved in order: an item is the version of the preferences or a
            // neighbour of it.
            EXPECT_LE(std::labs(v - *version), 1) << name;
        }
        highest = std::max<long>(highest, *version);
    }
    // The trials did kill writers in the middle of later saves too.
    RecordProperty("highest_version", static_cast<int>(highest));
    std::printf("%d trials, the writer killed at save %ld at the latest\n", trials, highest);
}

}  // namespace
}  // namespace ridenear::platform::native
