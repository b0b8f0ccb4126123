#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/LocationSources.h"

namespace ridenear::platform::native {

// What one report line of gpsd says for the location services: a fix (TPV
// with a 2D or 3D fix and a valid position), a failure (the daemon's ERROR,
// an unreadable line, a TPV with a broken position or a malformed number),
// or nothing (other classes, no fix yet).
struct GpsdReport {
    enum class Kind { Nothing, Fix, Failure };
    Kind kind = Kind::Nothing;
    Location fix;             // for Fix, stamped with `now`
    std::string description;  // for Failure
};
GpsdReport readGpsdReport(std::string_view line, base::WallTime now);

// A client of gpsd, the GPS daemon: a TCP connection to its JSON protocol,
// opened while some manager wants fixes. It asks for reports with
// ?WATCH={"enable":true,"json":true}; and turns each TPV report with a 2D
// or 3D fix into a fix (latitude, longitude, altitude, accuracy from the
// error estimates, course, speed; stamped with the main loop's clock). The
// daemon's ERROR reports, lines that are not readable JSON reports, TPV
// reports with a broken position and a lost or refused connection reach the
// listening managers as kLocationUnknown with the reason; after a lost
// connection the client connects again `reconnectDelay` later (on the main
// loop's clock) for as long as fixes are wanted.
//
// The socket is served by a thread of its own; every report is handled on
// the main run loop.
class GpsdLocationServices final : public ConfiguredLocationServices {
  public:
    struct Options {
        std::string host = "127.0.0.1";
        std::uint16_t port = 2947;
        base::Seconds reconnectDelay{5};
    };
    // The longest report line accepted; a longer one ends the connection.
    static constexpr std::size_t kMaxLineBytes = 256 * 1024;

    GpsdLocationServices(std::shared_ptr<base::RunLoop> loop, Permission permission, Options options);
    ~GpsdLocationServices() override;

    // How many connections were started (for tests and diagnostics).
    int connectionAttempts() const { return attempts_; }

    struct Connection;

  private:
    void startReceiving() override;
    void stopReceiving() override;
    void connect();
    void disconnect();
    void handleLine(const Connection* from, const std::string& line);
    void handleEnd(const Connection* from, const std::string& reason);
    void fail(const std::string& description);

    Options options_;
    std::shared_ptr<Connection> connection_;
    base::ScopedTimer reconnect_;
    int attempts_ = 0;
};

}  // namespace ridenear::platform::native
