/*
 * Tests the Linux file stores. FileSecureStore keeps one file per item in a 0700 directory,
 * refuses names that could reach outside it and keeps secrets out of its log lines.
 * FilePreferences keeps typed values in a JSON file written by flush, moves an unreadable file
 * aside and starts empty, and survives a writer killed at any point. writeFileAtomically returns
 * an empty string on success and error text otherwise. Timestamps come from a ManualRunLoop clock,
 * so they stay fixed for the whole test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>

#include "base/Log.h"
#include "base/ManualRunLoop.h"
#include "platform/linux/AtomicFile.h"
#include "platform/linux/FileStores.h"
#include "support/TempDir.h"

namespace ridenear::platform::native {
namespace {

namespace json = boost::json;

// Masks with 0777 so the file-type bits do not enter the comparison.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(FileSecureStoreTest, ItemsLiveInAPrivateDirectoryInPrivateFiles) {
    test::TempDir dir;
    FileSecureStore store(dir / "data" / "secure");
    EXPECT_FALSE(store.get("AuthKey"));
    ASSERT_TRUE(store.set("AuthKey", "k3y"));
    EXPECT_EQ(modeOf(dir / "data" / "secure"), 0700u);
    EXPECT_EQ(modeOf(dir / "data" / "secure" / "AuthKey"), 0600u);
    EXPECT_EQ(store.get("AuthKey"), "k3y");
    ASSERT_TRUE(store.set("AuthKey", "other"));
    EXPECT_EQ(FileSecureStore(dir / "data" / "secure").get("AuthKey"), "other");
    EXPECT_TRUE(store.remove("AuthKey"));
    // Removing an item that is already gone still reports success.
    EXPECT_TRUE(store.remove("AuthKey"));
    EXPECT_FALSE(store.get("AuthKey"));
}

TEST(FileSecureStoreTest, ItemNamesCannotLeaveTheDirectory) {
    test::TempDir dir;
    FileSecureStore store(dir / "secure");
    base::ScopedLogCapture capture;
    // Each name climbs out of the directory, holds a separator, is empty, is a parent reference or
    // holds a space; set and get must both refuse every one.
    for (const char* key : {"../escape", "a/b", "", "..", "x y"}) {
        EXPECT_FALSE(store.set(key, "v")) << key;
        EXPECT_FALSE(store.get(key)) << key;
    }
    // Checks that "../escape" did not create a file next to the store's directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
}

TEST(FileSecureStoreTest, FailedWriteIsLoggedWithoutTheSecret) {
    test::TempDir dir;
    // A regular file stands where the store's parent directory must go, so creating the directory
    // fails.
    test::writeFile(dir / "blocked", "a file where the directory should be");
    FileSecureStore store(dir / "blocked" / "secure");
    base::ScopedLogCapture capture;
    EXPECT_FALSE(store.set("AuthKey", "s3cret-value"));
    ASSERT_FALSE(capture.lines().empty());
    // Every captured line is searched, not only the first.
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.find("s3cret-value"), std::string::npos) << line;
    }
}

class FilePreferencesTest : public ::testing::Test {
  protected:
    FilePreferences open() {
        // The preferences read the loop's clock, which never moves in these tests, so every
        // moved-aside name carries the same time.
        return FilePreferences(file, [this] { return loop.now(); });
    }
    test::TempDir dir;
    std::filesystem::path file = dir / "config" / "preferences.json";
    base::ManualRunLoop loop;
};

TEST_F(FilePreferencesTest, ValuesSurviveAFlushAndAReopen) {
    {
        auto prefs = open();
        prefs.set("StrobeOn", true);
        prefs.set("NumUnreadInbox", 1);
        prefs.set("Person", json::object{{"Pid", "p1"}, {"NumComments", 3}});
        // The fractional second must survive the round trip through the file.
        prefs.setDate("DeviceTokenUpdatedAt", base::fromSecondsSince1970(1400315400.25));
        prefs.set("gone", "x");
        prefs.remove("gone");
        ASSERT_TRUE(prefs.flush());
    }
    EXPECT_EQ(modeOf(file), 0600u);
    auto prefs = open();
    EXPECT_EQ(prefs.getBool("StrobeOn"), true);
    EXPECT_EQ(prefs.getInt("NumUnreadInbox"), 1);
    EXPECT_EQ(prefs.get("Person")->as_object().at("Pid").as_string(), "p1");
    EXPECT_EQ(*prefs.getDate("DeviceTokenUpdatedAt"), base::fromSecondsSince1970(1400315400.25));
    EXPECT_FALSE(prefs.get("gone"));
    // A value of another type reads as absent.
    EXPECT_FALSE(prefs.getString("StrobeOn"));
    EXPECT_FALSE(prefs.getBool("NumUnreadInbox"));
}

TEST_F(FilePreferencesTest, UnreadableFilesAreMovedAsideAndTheAppStartsWithDefaults) {
    // A truncated object, plain text, an array, a bare string and an empty file: only a JSON
    // object at the top level is readable.
    const char* bad[] = {"{\"StrobeOn\": tr", "not json at all", "[true]", "\"text\"", ""};
    int n = 0;
    for (const char* content : bad) {
        SCOPED_TRACE(content);
        test::writeFile(file, content);
        base::ScopedLogCapture capture;
        auto prefs = open();
        EXPECT_FALSE(prefs.get("StrobeOn"));
        ASSERT_FALSE(prefs.movedAside().empty());
        EXPECT_EQ(test::readFile(prefs.movedAside()), content);
        // The moved-aside name is the file's own name, "unreadable" and the clock's time.
        EXPECT_NE(prefs.movedAside().filename().string().find("preferences.json.unreadable-20260101T120000Z"),
                  std::string::npos)
            << prefs.movedAside();
        EXPECT_TRUE(capture.contains("moved aside"));
        // The original path stays absent until the next flush writes it again.
        EXPECT_FALSE(std::filesystem::exists(file));
        prefs.set("StrobeOn", true);
        EXPECT_TRUE(prefs.flush());
        ++n;
    }
    // Every bad file was kept under its own name.
    int aside = 0;
    // All rounds read the same clock time, so a count equal to n shows that the moved-aside names
    // still differ and no bad file overwrote an earlier one.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        aside += entry.path().filename().string().find("unreadable") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(aside, n);
}

// A writer killed at any moment leaves a file that reads back whole: either
// an earlier or a later version, never a mix.
TEST_F(FilePreferencesTest, WriterKilledMidWriteLeavesAReadableFile) {
    // A large filler makes each flush write a lot of bytes, so the kill often lands mid-write.
    const std::string filler(200000, 'x');
    // In round r the child signals once version r has been flushed, so the parent expects at least
    // that version on disk.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            FilePreferences prefs(file, [] { return base::WallTime{}; });
            // The child writes forever; only SIGKILL ends it.
            for (long version = 0;; ++version) {
                prefs.set("version", version);
                prefs.set("filler", json::string(filler));
                prefs.set("check", version * 7);
                prefs.flush();
                if (version == round) {
                    char byte = 1;
                    (void)::write(ready[1], &byte, 1);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the child reports that version round is on disk.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        base::ScopedLogCapture capture;
        auto prefs = open();
        // Nothing moved aside means the file parsed; on failure the first log line shows why.
        EXPECT_TRUE(prefs.movedAside().empty()) << capture.lines().front();
        auto version = prefs.getInt("version");
        ASSERT_TRUE(version);
        EXPECT_GE(*version, round);
        // check is always version times 7 within one write, so a mismatch would expose a file
        // mixing two versions.
        EXPECT_EQ(prefs.getInt("check"), *version * 7);
        EXPECT_EQ(prefs.getString("filler"), filler);
        // Temporary files of the killed writer are cleaned up on open.
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            // Only the preferences file may remain: opening removed the killed writer's temporary
            // files.
            EXPECT_EQ(entry.path().filename(), "preferences.json");
        }
    }
}

TEST(AtomicFileTest, ReplacesContentAndMode) {
    test::TempDir dir;
    // An empty result means the write succeeded.
    EXPECT_EQ(writeFileAtomically(dir / "f", "one", 0600), "");
    // A second write replaces the mode as well as the content.
    EXPECT_EQ(writeFileAtomically(dir / "f", "two", 0644), "");
    EXPECT_EQ(test::readFile(dir / "f"), "two");
    EXPECT_EQ(modeOf(dir / "f"), 0644u);
    // A missing parent directory is not created; the write fails with error text.
    EXPECT_NE(writeFileAtomically(dir / "missing" / "f", "x", 0600), "");
}

}  // namespace
}  // namespace ridenear::platform::native
