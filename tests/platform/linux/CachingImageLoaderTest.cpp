/*
 * Tests CachingImageLoader through a real CurlHttpClient talking to a local ScriptedHttpServer,
 * with completions delivered by a ManualRunLoop that the test thread drives. The fixture wires
 * these together: server, then HTTP client, then loader, with the loader's cache kept in a
 * per-test temporary directory. By default the server answers every request with a 3 x 2 PNG of
 * the test pattern, and each test enqueues special replies ahead of it. Every load goes through
 * load(), which runs the loop until the completion arrives. The tests cover the memory and disk
 * caches, damaged cache files, failures, limits, shared and cancelled fetches, eviction and
 * cleanup of leftover temporary files.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestPictures.h"
#include "base/Log.h"
#include "base/ManualRunLoop.h"
#include "platform/linux/CachingImageLoader.h"
#include "platform/linux/CurlHttpClient.h"
#include "platform/linux/PictureCodec.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"

// The process environment, which DiskCacheSurvivesANewProcess copies into the child it spawns
// before adding the two variables below.
extern char** environ;

namespace ridenear::platform::native {
namespace {

namespace fs = std::filesystem;
using test::pattern;
using test::ScriptedHttpServer;
using test::ScriptedReply;

// Handed to the child process of the disk cache test.
constexpr const char* kChildCacheDir = "RIDENEAR_TEST_IMAGE_CACHE_DIR";
// Both names are read back with getenv by ChildLoadsFromTheDiskCache, which skips itself when
// either is absent.
constexpr const char* kChildUrl = "RIDENEAR_TEST_IMAGE_URL";

// The default 3 x 2 size matches the width, height and pattern(3, 2) pixels the tests expect from
// the server's default reply.
std::string png(int width = 3, int height = 2) {
    return *encodePng(PixelsView::of(pattern(width, height)));
}

// Builds a 200 reply that carries the given bytes. The content type defaults to image/png but can
// be set to anything, as the failure cases do.
ScriptedReply picture(std::string body, std::string contentType = "image/png") {
    ScriptedReply reply;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

// Records what one completion received, plus whether it ran on the loop's thread, so tests can
// check delivery happens there.
struct Outcome {
    std::shared_ptr<const DecodedImage> image;
    std::optional<ImageError> error;
    bool onLoopThread = false;
};

class CachingImageLoaderTest : public ::testing::Test {
  protected:
    // Every request with no enqueued reply gets this picture, including the follow-up loads that
    // prove a failure was not remembered.
    CachingImageLoaderTest() { server.setDefaultReply(picture(png())); }

    // Only the cache directory is set; every other option keeps the loader's default until a test
    // overrides it.
    CachingImageLoader::Options options() {
        CachingImageLoader::Options o;
        o.cacheDir = cacheDir;
        return o;
    }

    std::unique_ptr<CachingImageLoader> makeLoader(CachingImageLoader::Options o) {
        return std::make_unique<CachingImageLoader>(loop, http, std::move(o));
    }

    // Loads `url` to its end on the manual loop.
    Outcome load(ImageLoader& with, const std::string& url) {
        // Written by the completion; it stays empty if the load never finishes within the
        // deadline.
        std::optional<Outcome> outcome;
        // The handle is held in `request` until this function returns, because destroying it
        // cancels the load, as ACancelledLoadNeverCompletesWhileTheOthersDo shows.
        auto request =
            with.load(url, [&](std::shared_ptr<const DecodedImage> image, std::optional<ImageError> error) {
                outcome = Outcome{std::move(image), std::move(error), loop->isOnLoopThread()};
            });
        // Even a memory hit must not call back synchronously; the answer has to come through the
        // loop.
        EXPECT_FALSE(outcome.has_value()) << "completed inside load()";
        EXPECT_TRUE(loop->runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
        // An empty Outcome on timeout lets the caller's assertions fail instead of value()
        // throwing.
        return outcome.value_or(Outcome{});
    }
    Outcome load(const std::string& url) { return load(*loader, url); }

    // Passing an error_code means a cache directory that does not exist yet gives an empty list
    // instead of an exception.
    std::vector<fs::path> cacheFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::directory_iterator it(cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
            files.push_back(it->path());
        }
        return files;
    }

    // Members are built in declaration order: cacheDir needs temp, and the loader needs loop, http
    // and cacheDir. They are destroyed in reverse, so the loader goes before the HTTP client, the
    // server and the loop.
    base::ScopedLogCapture logs;
    test::TempDir temp;
    fs::path cacheDir = temp / "cache" / "images";
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    ScriptedHttpServer server;
    std::shared_ptr<CurlHttpClient> http = std::make_shared<CurlHttpClient>(loop, CurlHttpClient::Options{});
    std::unique_ptr<CachingImageLoader> loader = makeLoader(options());
};

// The first load fetches and decodes; the second is answered from memory with the very same shared
// image and no new request.
TEST_F(CachingImageLoaderTest, LoadsAPictureAndAnswersTheNextLoadFromMemory) {
    const std::string url = server.url("/pictures/17.jpg?w=120&h=80");
    Outcome first = load(url);
    ASSERT_TRUE(first.image) << (first.error ? first.error->description : "");
    EXPECT_FALSE(first.error);
    EXPECT_TRUE(first.onLoopThread);
    EXPECT_EQ(first.image->width, 3);
    EXPECT_EQ(first.image->height, 2);
    EXPECT_EQ(first.image->rgba, pattern(3, 2).rgba);
    // The full target, query included, reaches the server unchanged.
    EXPECT_EQ(server.requests().at(0).target, "/pictures/17.jpg?w=120&h=80");

    // cachedImage answers synchronously with the pointer the completion got.
    EXPECT_EQ(loader->cachedImage(url), first.image);
    Outcome second = load(url);
    EXPECT_EQ(second.image, first.image);
    EXPECT_TRUE(second.onLoopThread);
    EXPECT_EQ(server.requestCount(), 1u);
    // Another size is another picture.
    load(server.url("/pictures/17.jpg?w=60&h=40"));
    // Only the query differs, yet the count rises to 2, so the whole address is the key.
    EXPECT_EQ(server.requestCount(), 2u);
}

// A fresh loader starts with an empty memory cache but finds the picture on disk, so the server
// still sees one request.
TEST_F(CachingImageLoaderTest, DiskCacheSurvivesANewLoader) {
    const std::string url = server.url("/pictures/a.png?w=10");
    ASSERT_TRUE(load(url).image);
    EXPECT_TRUE(fs::exists(loader->cacheFileFor(url)));
    // The disk file is named by cacheKeyFor(url) plus ".img".
    EXPECT_EQ(loader->cacheFileFor(url).filename().string(), cacheKeyFor(url) + ".img");

    loader = makeLoader(options());
    EXPECT_FALSE(loader->cachedImage(url));
    Outcome again = load(url);
    ASSERT_TRUE(again.image);
    EXPECT_EQ(again.image->rgba, pattern(3, 2).rgba);
    EXPECT_EQ(server.requestCount(), 1u);
}

// Run by the next test in a process of its own.
TEST_F(CachingImageLoaderTest, ChildLoadsFromTheDiskCache) {
    // Both variables are set only by DiskCacheSurvivesANewProcess when it spawns this binary, so a
    // normal run skips this test.
    const char* dir = std::getenv(kChildCacheDir);
    const char* url = std::getenv(kChildUrl);
    if (dir == nullptr || url == nullptr) {
        GTEST_SKIP() << "runs as the child of DiskCacheSurvivesANewProcess";
    }
    CachingImageLoader::Options o;
    o.cacheDir = dir;
    auto own = makeLoader(o);
    Outcome outcome = load(*own, url);
    ASSERT_TRUE(outcome.image);
    EXPECT_EQ(outcome.image->rgba, pattern(3, 2).rgba);
}

TEST_F(CachingImageLoaderTest, DiskCacheSurvivesANewProcess) {
    const std::string url = server.url("/pictures/b.png?w=10");
    ASSERT_TRUE(load(url).image);
    ASSERT_EQ(server.requestCount(), 1u);

    // The child gets the parent's whole environment plus the cache directory and the address,
    // built as a null-terminated char* array.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.push_back(std::string(kChildCacheDir) + "=" + cacheDir.string());
    env.push_back(std::string(kChildUrl) + "=" + url);
    std::vector<char*> envp;
    for (auto& e : env) {
        // The pointers refer into `env`, which is not touched again before the spawn, so they stay
        // valid.
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // The child is this very test binary, found through /proc/self/exe.
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=CachingImageLoaderTest.ChildLoadsFromTheDiskCache";
    // The filter limits the child to the one test that loads from disk.
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    // posix_spawn returns 0 on success and otherwise an error number.
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // An exit status of 0 means the child's gtest run passed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child had the server's address but asked it nothing.
    EXPECT_EQ(server.requestCount(), 1u);
}

// Each damaged form of the cache file must be dropped: the picture is fetched once more and the
// file is written again in full.
TEST_F(CachingImageLoaderTest, DamagedCacheFilesAreDroppedAndThePictureFetchedAgain) {
    const std::string url = server.url("/pictures/c.png");
    ASSERT_TRUE(load(url).image);
    const fs::path file = loader->cacheFileFor(url);
    const std::string good = test::readFile(file);
    ASSERT_FALSE(good.empty());

    std::string otherAddress = good;
    // The address is 15 characters long, so it is swapped for another of the same length. The file
    // then differs only in the address it records, which must not match a load of c.png.
    otherAddress.replace(otherAddress.find("/pictures/c.png"), 15, "/pictures/d.png");
    std::string notAPicture = good;
    // Keeps the file's length but overwrites its last 40 bytes, so the stored body no longer
    // decodes.
    notAPicture.replace(notAPicture.size() - 40, 40, std::string(40, 'x'));
    const std::pair<const char*, std::string> damages[] = {
        {"garbage", "garbage"},
        {"empty", ""},
        {"cut short", good.substr(0, good.size() - 10)},
        {"longer than said", good + "tail"},
        {"another address", otherAddress},
        {"body is no picture", notAPicture},
    };
    std::size_t requests = server.requestCount();
    for (const auto& [name, content] : damages) {
        test::writeFile(file, content);
        // A new loader each round empties the memory cache, so the load has to consult the damaged
        // file.
        loader = makeLoader(options());
        Outcome outcome = load(url);
        ASSERT_TRUE(outcome.image) << name;
        EXPECT_EQ(outcome.image->rgba, pattern(3, 2).rgba) << name;
        // `requests` grows by one per round: exactly one new fetch for each damage.
        EXPECT_EQ(server.requestCount(), ++requests) << name;
        EXPECT_EQ(test::readFile(file), good) << name;  // written afresh
    }
}

TEST_F(CachingImageLoaderTest, FailuresReachTheCompletionAndAreNotKept) {
    // The first 40 bytes of an 8 x 8 PNG, which cannot decode to a whole picture.
    const std::string truncated = png(8, 8).substr(0, 40);
    ScriptedReply notFound = ScriptedReply::json(R"({"error":"no such picture"})", 404);
    ScriptedReply serverError = picture("oops", "text/plain");
    serverError.status = 500;
    ScriptedReply cutShort = picture(png(8, 8));
    cutShort.kind = ScriptedReply::Kind::CloseMidBody;
    struct Case {
        const char* name;
        ScriptedReply reply;
        int code;
        // The expected httpStatus; 0 where the failure has no HTTP status.
        int status;
    };
    const Case cases[] = {
        {"404 with a body", notFound, url_error::kBadServerResponse, 404},
        {"500", serverError, url_error::kBadServerResponse, 500},
        {"html instead of a picture", picture("<html>hello</html>", "text/html"),
         url_error::kCannotDecodeContentData, 0},
        {"empty body", picture(""), url_error::kCannotDecodeContentData, 0},
        {"truncated picture", picture(truncated), url_error::kCannotDecodeContentData, 0},
        {"connection closed mid-body", cutShort, url_error::kNetworkConnectionLost, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A distinct address per case keeps one case's cached or in-flight state from reaching the
        // next.
        const std::string url = server.url("/pictures/fail" + std::to_string(n++) + ".png");
        // Only the first load of the case gets this reply; the retry below gets the server's
        // default picture.
        server.enqueue(c.reply);
        Outcome outcome = load(url);
        EXPECT_FALSE(outcome.image) << c.name;
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->code, c.code) << c.name << ": " << outcome.error->description;
        EXPECT_EQ(outcome.error->httpStatus, c.status) << c.name;
        EXPECT_FALSE(loader->cachedImage(url)) << c.name;
        // A failure leaves no trace in memory or on disk.
        EXPECT_FALSE(fs::exists(loader->cacheFileFor(url))) << c.name;
        // A failure is not remembered: the next load asks again and succeeds.
        const std::size_t before = server.requestCount();
        EXPECT_TRUE(load(url).image) << c.name;
        EXPECT_EQ(server.requestCount(), before + 1) << c.name;
    }
}

TEST_F(CachingImageLoaderTest, UnreachableServerAndMissingAddress) {
    // closedUrl yields an address where nothing listens, so the connection is refused.
    Outcome refused = load(test::closedUrl("/p.png"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, url_error::kCannotConnectToHost);
    // An empty address is rejected as a bad URL.
    Outcome empty = load("");
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->code, url_error::kBadUrl);
}

TEST_F(CachingImageLoaderTest, OversizedBodiesAndPicturesAreRefused) {
    auto o = options();
    o.maxBodyBytes = 200;
    // Set small enough that a 17 x 1 picture exceeds them, while the checks below use the same
    // error code as the body limit.
    o.limits = DecodeLimits{16, 256};
    loader = makeLoader(o);
    // 1000 bytes against a body limit of 200.
    server.enqueue(picture(std::string(1000, 'x')));
    Outcome large = load(server.url("/large"));
    ASSERT_TRUE(large.error);
    EXPECT_EQ(large.error->code, url_error::kDataLengthExceedsMaximum);

    // A small body (within the body limit) claiming a large picture.
    ASSERT_LT(png(17, 1).size(), o.maxBodyBytes);
    server.enqueue(picture(png(17, 1)));
    Outcome wide = load(server.url("/wide"));
    ASSERT_TRUE(wide.error);
    EXPECT_EQ(wide.error->code, url_error::kDataLengthExceedsMaximum);
    // Neither refused load leaves a file in the cache directory.
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(CachingImageLoaderTest, LoadsOfOneAddressShareOneFetch) {
    ScriptedReply slow = picture(png());
    // The delay keeps the first fetch in flight while the second load for the same address joins
    // it.
    slow.delay = std::chrono::milliseconds(100);
    server.enqueue(slow);
    const std::string url = server.url("/shared.png");
    int done = 0;
    std::vector<std::shared_ptr<const DecodedImage>> images;
    auto completion = [&](std::shared_ptr<const DecodedImage> image, std::optional<ImageError>) {
        images.push_back(std::move(image));
        ++done;
    };
    auto a = loader->load(url, completion);
    auto b = loader->load(url, completion);
    // Both loads start before the loop runs once; they end with one request and one shared image.
    ASSERT_TRUE(loop->runUntil([&] { return done == 2; }));
    EXPECT_EQ(server.requestCount(), 1u);
    ASSERT_TRUE(images[0]);
    EXPECT_EQ(images[0], images[1]);
}

TEST_F(CachingImageLoaderTest, ACancelledLoadNeverCompletesWhileTheOthersDo) {
    ScriptedReply slow = picture(png());
    slow.delay = std::chrono::milliseconds(300);
    server.enqueue(slow);
    const std::string url = server.url("/cancel.png");
    bool cancelledRan = false;
    bool keptRan = false;
    // The two loads of one address share a single fetch.
    auto cancelled = loader->load(url, [&](auto, auto) { cancelledRan = true; });
    auto kept = loader->load(url, [&](auto image, auto) { keptRan = image != nullptr; });
    // The cancellation must happen while the fetch is underway, not before it begins.
    ASSERT_TRUE(server.waitForRequests(1));
    cancelled = {};  // destroying the handle cancels
    ASSERT_TRUE(loop->runUntil([&] { return keptRan; }));
    // The other load of the shared fetch still completes with an image.
    EXPECT_FALSE(cancelledRan);

    // When every load of an address is cancelled, its exchange ends.
    server.enqueue(ScriptedReply::of(ScriptedReply::Kind::Hang));
    // Hang never answers, so only cancelling can end this exchange.
    bool ran = false;
    auto only = loader->load(server.url("/hang.png"), [&](auto, auto) { ran = true; });
    ASSERT_TRUE(server.waitForRequests(2));
    only.cancel();
    // A second cancel changes nothing.
    only.cancel();
    // The exchange is aborted: its connection closes.
    ASSERT_TRUE(server.waitForConnectionsClosed(1));
    // The next load of that address starts afresh and succeeds.
    Outcome again = load(server.url("/hang.png"));
    EXPECT_TRUE(again.image);
    // Flushes anything the cancelled load might have posted.
    loop->runUntilIdle();
    EXPECT_FALSE(ran);
}

TEST_F(CachingImageLoaderTest, LoadsInFlightEndQuietlyWithTheLoader) {
    ScriptedReply slow = picture(png());
    slow.delay = std::chrono::milliseconds(100);
    server.enqueue(slow);
    bool ran = false;
    // The 100 ms delay keeps the fetch running while the loader is destroyed.
    auto request = loader->load(server.url("/late.png"), [&](auto, auto) { ran = true; });
    ASSERT_TRUE(server.waitForRequests(1));
    loader.reset();
    request = {};  // a handle that outlives its loader is harmless
    // Nothing from the ended fetch reaches the completion.
    loop->runUntilIdle();
    EXPECT_FALSE(ran);
}

TEST_F(CachingImageLoaderTest, AnAnswerWaitingOnTheLoopIsDroppedWithItsHandleAndADetachedLoadCompletes) {
    const std::string url = server.url("/handle.png");
    bool detachedRan = false;
    // detach lets the load run to its end with no handle held.
    loader->load(url, [&](auto image, auto) { detachedRan = image != nullptr; }).detach();
    ASSERT_TRUE(loop->runUntil([&] { return detachedRan; }));
    // In memory now: the answer is posted at once, then its handle goes.
    bool ran = false;
    auto request = loader->load(url, [&](auto, auto) { ran = true; });
    // A memory hit posts its answer to the loop instead of calling back inside load().
    EXPECT_GE(loop->pendingTasks(), 1u);
    request = {};
    loop->runUntilIdle();
    // Dropping the handle before the loop ran silences even an answer already posted.
    EXPECT_FALSE(ran);
}

TEST_F(CachingImageLoaderTest, MemoryCacheDropsTheLeastRecentlyUsed) {
    auto o = options();
    // Two entries at most, counted in pictures.
    o.memoryEntries = 2;
    loader = makeLoader(o);
    const std::string a = server.url("/a.png"), b = server.url("/b.png"), c = server.url("/c.png"),
                      d = server.url("/d.png");
    load(a);
    load(b);
    load(c);
    EXPECT_FALSE(loader->cachedImage(a));
    // Besides checking, cachedImage marks b as most recently used, so loading d below evicts c and
    // not b.
    EXPECT_TRUE(loader->cachedImage(b));  // now the most recently used
    EXPECT_TRUE(loader->cachedImage(c));
    EXPECT_TRUE(loader->cachedImage(b));
    load(d);
    EXPECT_FALSE(loader->cachedImage(c));
    EXPECT_TRUE(loader->cachedImage(b));
    // Two 3 x 2 pictures at 4 bytes per RGBA pixel: 2 x 24 = 48 bytes.
    EXPECT_EQ(loader->memoryBytesUsed(), 2u * 3 * 2 * 4);

    // A budget in bytes: one 3 x 2 picture fits, two do not.
    o.memoryEntries = 100;
    // 24 bytes, exactly one 3 x 2 picture, so loading b pushes a out.
    o.memoryBytes = 3 * 2 * 4;
    loader = makeLoader(o);
    load(a);
    load(b);
    EXPECT_FALSE(loader->cachedImage(a));
    EXPECT_TRUE(loader->cachedImage(b));
    loader->clearMemory();
    EXPECT_FALSE(loader->cachedImage(b));
    EXPECT_EQ(loader->memoryBytesUsed(), 0u);
}

TEST_F(CachingImageLoaderTest, DiskCacheStaysWithinItsBudget) {
    const std::string first = server.url("/disk0.png");
    load(first);
    // Every cached file here has the same size: the same picture, and addresses of the same
    // length.
    const auto fileSize = fs::file_size(loader->cacheFileFor(first));
    auto o = options();
    // Room for three and a half files, so keeping all five is impossible.
    o.diskBytes = fileSize * 3 + fileSize / 2;
    // disk0's file was written by the earlier loader with no budget; the new loader must still
    // count it and may evict it.
    loader = makeLoader(o);
    std::string last;
    for (int i = 1; i <= 5; ++i) {
        last = server.url("/disk" + std::to_string(i) + ".png");
        load(last);
    }
    std::uintmax_t total = 0;
    for (const auto& file : cacheFiles()) {
        total += fs::file_size(file);
    }
    EXPECT_LE(total, o.diskBytes);
    EXPECT_TRUE(fs::exists(loader->cacheFileFor(last)));
    // The oldest file is the one evicted.
    EXPECT_FALSE(fs::exists(loader->cacheFileFor(first)));
}

TEST_F(CachingImageLoaderTest, TemporaryFilesOfDeadWritersAreCleared) {
    fs::create_directories(cacheDir);
    // A leftover file named like a temporary write of a cache entry, as a writer that never
    // finished would leave it.
    const fs::path stale = cacheDir / "0123456789abcdef0123456789abcdef.img.tmp.2147483646.1";
    test::writeFile(stale, "half a picture");
    loader = makeLoader(options());
    load(server.url("/after.png"));  // the worker cleans up before it loads
    EXPECT_FALSE(fs::exists(stale));
}

}  // namespace
}  // namespace ridenear::platform::native
