/*
 * Tests GpsdLocationServices against ScriptedGpsd, a TCP server on the loopback address. The
 * client must send the watch request, turn position reports into Location updates, report each bad
 * line through the delegate without dropping the connection, and close the connection when updates
 * stop or a line grows too long. ScriptedGpsd accepts and reads on its own thread and shares its
 * state with the test through a mutex and condition variable. Recorder collects the delegate
 * calls. Reconnect delays run on a ManualRunLoop clock that the test moves with advance.
 */
#include "platform/linux/GpsdLocation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/ManualRunLoop.h"

namespace ridenear::platform::native {
namespace {

using namespace std::chrono_literals;

// A stand-in for the daemon on 127.0.0.1 and a port of its own: it accepts
// connections one at a time, keeps what the client sends and sends what the
// test scripts.
class ScriptedGpsd {
  public:
    // Binding port 0 lets the kernel pick a free port, read back with getsockname; the thread
    // starts last so port_ is set before serve runs.
    ScriptedGpsd() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);  // NOLINT
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);  // NOLINT
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stopping_ is set under the lock before the listener is shut down, so serve returns whether
    // accept fails or a last connection slips in. hangUp ends any current read, and the listener
    // is closed only after the thread has joined.
    ~ScriptedGpsd() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ::shutdown(listener_, SHUT_RDWR);
        hangUp();
        thread_.join();
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }

    // Waits until `count` connections have sent a line; returns what the
    // last one sent.
    std::string waitForClient(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return clientsHeard_ >= count; });
        // received_ is cleared for each connection, so this is the current connection's data; an
        // empty string means the count was not reached within 10 seconds.
        return clientsHeard_ >= count ? received_ : std::string();
    }
    // Waits until the client has closed the current connection.
    bool waitForClientToLeave() {
        std::unique_lock lock(mutex_);
        // serve sets client_ to -1 once the client's side has closed and the fd is closed.
        return changed_.wait_for(lock, 10s, [&] { return client_ < 0; });
    }
    int connections() const {
        std::lock_guard lock(mutex_);
        // Counts accepted connections, including ones the client later left.
        return accepted_;
    }

    // Loops over partial sends; MSG_NOSIGNAL avoids SIGPIPE when the client is gone, and without a
    // client nothing is sent.
    void send(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::string_view rest = text;
        while (client_ >= 0 && !rest.empty()) {
            const ssize_t n = ::send(client_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // The daemon goes away mid-stream.
    void hangUp() {
        std::lock_guard lock(mutex_);
        if (client_ >= 0) {
            ::shutdown(client_, SHUT_RDWR);
        }
    }

  private:
    void serve() {
        while (true) {
            // Serves one connection at a time; accept fails once the destructor shuts the listener
            // down.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    ::close(fd);
                    return;
                }
                client_ = fd;
                ++accepted_;
                received_.clear();
            }
            bool heard = false;
            char buffer[1024];
            while (true) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                std::lock_guard lock(mutex_);
                received_.append(buffer, static_cast<std::size_t>(n));
                // A connection counts as heard only once, at the first newline it sends.
                if (!heard && received_.find('\n') != std::string::npos) {
                    heard = true;
                    ++clientsHeard_;
                    changed_.notify_all();
                }
            }
            // The fd is closed under the lock, so send and hangUp never write to a closed
            // descriptor.
            std::lock_guard lock(mutex_);
            ::close(fd);
            client_ = -1;
            changed_.notify_all();
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int client_ = -1;
    int accepted_ = 0;
    int clientsHeard_ = 0;
    std::string received_;
    bool stopping_ = false;
    std::thread thread_;
};

class Recorder : public LocationManagerDelegate {
  public:
    void locationManagerDidUpdateLocations(LocationManager&,
                                           const std::vector<Location>& locations) override {
        updates.insert(updates.end(), locations.begin(), locations.end());
    }
    void locationManagerDidFailWithError(LocationManager&, const LocationError& error) override {
        errors.push_back(error);
    }
    // Looks only at the first error whose text holds the fragment, and is true only if that error
    // is kLocationUnknown.
    bool hasError(const std::string& fragment) const {
        for (const auto& e : errors) {
            if (e.description.find(fragment) != std::string::npos) {
                return e.isLocationError(location_error::kLocationUnknown);
            }
        }
        return false;
    }
    std::vector<Location> updates;
    std::vector<LocationError> errors;
};

// A VERSION report, as the daemon sends first on a connection.
constexpr const char* kVersion =
    R"({"class":"VERSION","release":"3.22","rev":"3.22","proto_major":3,"proto_minor":14})"
    "\n";
// A 3D TPV report carrying position, altitude, error estimates, course and speed.
constexpr const char* kGoodFix =
    R"({"class":"TPV","device":"/dev/ttyUSB0","mode":3,"time":"2024-05-01T10:00:00.000Z",)"
    R"("lat":59.9139,"lon":10.7522,"altMSL":23.5,"eph":7.5,"epv":12.0,"track":271.5,"speed":13.25})"
    "\n";

class GpsdTest : public ::testing::Test {
  protected:
    // Location permission is granted as AuthorizedAlways; startUpdatingLocation is what opens the
    // connection.
    std::shared_ptr<LocationManager> startListening(std::uint16_t port) {
        GpsdLocationServices::Options options;
        options.port = port;
        source = std::make_shared<GpsdLocationServices>(
            loop, ConfiguredLocationServices::Permission{true, AuthorizationStatus::AuthorizedAlways},
            options);
        auto manager = source->makeLocationManager();
        manager->setDelegate(recorder);
        manager->startUpdatingLocation();
        return manager;
    }
    // Fails the test if done does not become true within 10 seconds.
    void runUntil(const std::function<bool()>& done) { ASSERT_TRUE(loop->runUntil(done, 10s)); }

    // Members are destroyed in reverse order, so the recorder and the services go before the
    // server, and the log capture outlives them all.
    base::ScopedLogCapture logs;
    std::shared_ptr<base::ManualRunLoop> loop = std::make_shared<base::ManualRunLoop>();
    ScriptedGpsd gpsd;
    std::shared_ptr<GpsdLocationServices> source;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(GpsdTest, WatchesAndTurnsTpvReportsIntoFixes) {
    auto manager = startListening(gpsd.port());
    // The first line the client sends is the watch request, ending in ";\n".
    EXPECT_EQ(gpsd.waitForClient(1), "?WATCH={\"enable\":true,\"json\":true};\n");
    gpsd.send(kVersion);
    // Mode 1 has no position, so it brings neither an update nor an error.
    gpsd.send(R"({"class":"TPV","mode":1})"
              "\n");  // no fix yet: nothing
    gpsd.send(kGoodFix);
    runUntil([&] { return !recorder->updates.empty(); });
    const Location& fix = recorder->updates[0];
    EXPECT_EQ(fix.coordinate, (Coordinate{59.9139, 10.7522}));
    EXPECT_DOUBLE_EQ(fix.altitude, 23.5);
    EXPECT_DOUBLE_EQ(fix.horizontalAccuracy, 7.5);
    EXPECT_DOUBLE_EQ(fix.verticalAccuracy, 12.0);
    EXPECT_DOUBLE_EQ(fix.course, 271.5);
    EXPECT_DOUBLE_EQ(fix.speed, 13.25);
    // The timestamp is the loop's current time, not the report's "time" field.
    EXPECT_EQ(fix.timestamp, loop->now());
    EXPECT_TRUE(recorder->errors.empty());

    // A 2D fix of an older daemon: accuracy from epx/epy, no altitude.
    gpsd.send(R"({"class":"TPV","mode":2,"lat":59.95,"lon":10.76,"alt":99,"epx":4,"epy":6.5})"
              "\n");
    runUntil([&] { return recorder->updates.size() == 2; });
    EXPECT_DOUBLE_EQ(recorder->updates[1].horizontalAccuracy, 6.5);
    EXPECT_LT(recorder->updates[1].verticalAccuracy, 0);

    // Nobody listens any more: the connection is closed.
    manager->stopUpdatingLocation();
    // Stopping updates closes the connection.
    EXPECT_TRUE(gpsd.waitForClientToLeave());
}

TEST_F(GpsdTest, GarbageLinesAreReportedAndTheStreamGoesOn) {
    auto manager = startListening(gpsd.port());
    ASSERT_FALSE(gpsd.waitForClient(1).empty());
    gpsd.send("this is not json\n");
    gpsd.send("[1,2,3]\n");
    gpsd.send(R"({"class":"TPV","mode":3,"lat":"59.9","lon":10.7})"
              "\n");
    gpsd.send(R"({"class":"TPV","mode":3,"lat":95.0,"lon":10.7})"
              "\n");
    gpsd.send(R"({"class":"TPV","mode":3,"lat":59.9,"lon":10.7,"speed":"fast"})"
              "\n");
    gpsd.send(R"({"class":"ERROR","message":"Unrecognized request"})"
              "\n");
    gpsd.send(R"({"class":"ERROR","message":""})"
              "\n");
    gpsd.send(std::string("{\"class\":\"TPV\",\x01\x02\n"));
    gpsd.send(kGoodFix);
    runUntil([&] { return !recorder->updates.empty(); });
    // Eight bad lines come before the good report: plain text, an array, a string latitude,
    // latitude 95, a string speed, two ERROR reports and control bytes; each gives one error.
    EXPECT_EQ(recorder->errors.size(), 8u);
    EXPECT_TRUE(recorder->hasError("gpsd: an error without a message"));
    EXPECT_TRUE(recorder->hasError("unreadable report \"this is not json\""));
    EXPECT_TRUE(recorder->hasError("without a valid position"));
    EXPECT_TRUE(recorder->hasError("malformed \"speed\""));
    EXPECT_TRUE(recorder->hasError("gpsd: Unrecognized request"));
    EXPECT_TRUE(logs.contains("Unrecognized request"));
    EXPECT_EQ(recorder->updates.size(), 1u);
    // Bad lines never cost the connection: it is still the first one.
    EXPECT_EQ(gpsd.connections(), 1);
}

TEST_F(GpsdTest, ALostConnectionIsReportedAndOpenedAgainLater) {
    auto manager = startListening(gpsd.port());
    ASSERT_FALSE(gpsd.waitForClient(1).empty());
    gpsd.send(kGoodFix);
    runUntil([&] { return recorder->updates.size() == 1; });
    gpsd.hangUp();
    runUntil([&] { return recorder->hasError("ended"); });
    // The lost connection is not reopened at once.
    EXPECT_EQ(gpsd.connections(), 1);

    // The retry comes 5 clock units after the loss: at 4 there is still one attempt, at 5 there is
    // a second.
    loop->advance(4);
    EXPECT_EQ(source->connectionAttempts(), 1);
    loop->advance(1);
    EXPECT_EQ(source->connectionAttempts(), 2);
    // The second connection must send the watch request again.
    ASSERT_FALSE(gpsd.waitForClient(2).empty());
    gpsd.send(kGoodFix);
    runUntil([&] { return recorder->updates.size() == 2; });
}

TEST_F(GpsdTest, AnEndlessLineEndsTheConnection) {
    auto manager = startListening(gpsd.port());
    ASSERT_FALSE(gpsd.waitForClient(1).empty());
    // A line kMaxLineBytes + 10 bytes long with no newline.
    gpsd.send(std::string(GpsdLocationServices::kMaxLineBytes + 10, 'x'));
    runUntil([&] { return recorder->hasError("longer than"); });
    EXPECT_TRUE(gpsd.waitForClientToLeave());
}

TEST_F(GpsdTest, NoDaemonIsReportedAndTriedAgainWhileWanted) {
    // A port with nobody listening: take one and give it back.
    std::uint16_t port = 0;
    {
        // The server is gone as soon as its port is known, so nothing listens there.
        ScriptedGpsd gone;
        port = gone.port();
    }
    auto manager = startListening(port);
    runUntil([&] { return recorder->hasError("cannot connect"); });
    // Each failed connect is reported, and another attempt follows 5 units later.
    loop->advance(5);
    runUntil([&] { return recorder->errors.size() == 2; });
    EXPECT_EQ(source->connectionAttempts(), 2);

    manager->stopUpdatingLocation();
    loop->advance(60);
    // Once updates stop, 60 more units bring no new attempt.
    EXPECT_EQ(source->connectionAttempts(), 2);
}

}  // namespace
}  // namespace ridenear::platform::native
