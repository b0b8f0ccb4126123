#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Cancellable.h"
#include "base/RunLoop.h"
#include "base/Settings.h"
#include "platform/Analytics.h"

namespace ridenear::platform {
class HttpClient;
class Preferences;
}  // namespace ridenear::platform

namespace ridenear::platform::native {

// The usage-analytics tracker as a measurement-protocol client: every hit
// is one line of URL-encoded parameters (v, tid, cid, t, an, av, the fields
// that are set, the hit's own parameters and its queue time qt); hits are
// queued and posted together to the collector's batch endpoint once the
// dispatch interval (30 s) has passed since the first of them was queued.
// A batch that fails for a reason that may pass (no connection, a timeout,
// status 408, 429 or 5xx) stays queued for the next dispatch; the queue is
// bounded and drops its oldest hits beyond the bound. A batch that the
// collector refuses outright (another 4xx) is dropped and logged.
//
// The client id (a random UUID) is kept in the preferences under
// "analytics.clientId", so one installation keeps one id.
//
// Settings (environment overrides RIDENEAR_ANALYTICS_...):
//   "analytics.trackingId"  the property's tracking id; absent or empty:
//                           no tracker at all, nothing is sent
//   "analytics.endpoint"    the collector's batch address (https, or http
//                           to loopback)
//
// Main thread only: hits are queued, timers run and completions arrive on
// the main run loop.
class MeasurementProtocolAnalytics final : public Analytics,
                                           public std::enable_shared_from_this<MeasurementProtocolAnalytics> {
  public:
    static constexpr const char* kClientIdKey = "analytics.clientId";

    struct Options {
        std::string trackingId;
        std::string endpoint;
        std::string appName = "ridenear";
        std::string appVersion;
        base::Seconds dispatchInterval{30};
        // Hits kept at most (queued and in flight); the oldest go first.
        std::size_t maxQueuedHits = 500;
        // Limits of the protocol: hits per batch, bytes per batch, bytes per hit.
        std::size_t maxHitsPerBatch = 20;
        std::size_t maxBatchBytes = 16 * 1024;
        std::size_t maxHitBytes = 8 * 1024;

        // None when no tracking id is set. A tracking id without an
        // endpoint is logged and gives none as well.
        static std::optional<Options> fromSettings(const base::Settings& settings);
    };

    static std::shared_ptr<MeasurementProtocolAnalytics> create(Options options,
                                                                std::shared_ptr<base::RunLoop> mainLoop,
                                                                std::shared_ptr<HttpClient> http,
                                                                std::shared_ptr<Preferences> preferences);
    // The tracker the settings ask for, or none when they set no tracking id.
    static std::shared_ptr<MeasurementProtocolAnalytics> fromSettings(
        const base::Settings& settings, std::shared_ptr<base::RunLoop> mainLoop,
        std::shared_ptr<HttpClient> http, std::shared_ptr<Preferences> preferences);
    ~MeasurementProtocolAnalytics() override;
    MeasurementProtocolAnalytics(const MeasurementProtocolAnalytics&) = delete;
    MeasurementProtocolAnalytics& operator=(const MeasurementProtocolAnalytics&) = delete;

    void set(const std::string& field, const std::optional<std::string>& value) override;
    void sendAppView() override;
    void sendEvent(const std::string& category, const std::string& action,
                   const std::optional<std::string>& label, const std::optional<long long>& value) override;

    // Sends the queued hits now (the dispatch timer calls this).
    void dispatch();
    // Hits not yet delivered, including those of a batch in flight.
    std::size_t queuedHits() const { return queue_.size() + inFlight_.size(); }
    bool isSending() const { return !inFlight_.empty(); }
    const std::string& clientId() const { return clientId_; }

  private:
    struct Hit {
        std::string payload;  // URL-encoded parameters without the queue time
        base::MonoTime queuedAt;
    };

    MeasurementProtocolAnalytics(Options options, std::shared_ptr<base::RunLoop> mainLoop,
                                 std::shared_ptr<HttpClient> http, std::string clientId);
    void enqueue(const std::string& hitType, const std::vector<std::pair<std::string, std::string>>& params);
    void trimQueue();
    void scheduleDispatch();
    void finishBatch(int status, bool transportError, const std::string& reason);

    Options options_;
    std::shared_ptr<base::RunLoop> loop_;
    std::shared_ptr<HttpClient> http_;
    std::string clientId_;
    std::map<std::string, std::string> fields_;
    std::deque<Hit> queue_;
    std::vector<Hit> inFlight_;
    // The batch in flight; dropped with the tracker.
    base::Cancellable task_;
    base::ScopedTimer timer_;
    std::size_t dropped_ = 0;
    bool continueAfterBatch_ = false;
};

}  // namespace ridenear::platform::native
