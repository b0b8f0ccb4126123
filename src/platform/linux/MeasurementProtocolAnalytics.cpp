/*
 * Turns app views and events into measurement-protocol hits and delivers them to the collector in
 * batches. Each hit is URL-encoded at once from the fixed parameters, the fields set so far and
 * its own parameters, then queued with the time it was queued. A timer on the main loop starts a
 * dispatch one interval after the first queued hit. The dispatch moves up to one batch into the
 * in-flight list and posts it. The HTTP completion then either clears the batch, puts it back at
 * the front of the queue, or drops it, and schedules what is left.
 */
#include "platform/linux/MeasurementProtocolAnalytics.h"

#include <fmt/format.h>

#include <array>
#include <random>

#include "base/Log.h"
#include "platform/HttpClient.h"
#include "platform/Preferences.h"

namespace ridenear::platform::native {

namespace {

// Reads 16 bytes from std::random_device, one byte per call, and prints them as 32 lowercase hex
// digits in 8-4-4-4-12 groups.
std::string newClientId() {
    std::random_device random;
    std::array<unsigned char, 16> b{};
    for (auto& byte : b) {
        byte = static_cast<unsigned char>(random() & 0xFFu);
    }
    // A version 4 (random) UUID of the variant 10xx.
    b[6] = static_cast<unsigned char>((b[6] & 0x0Fu) | 0x40u);
    b[8] = static_cast<unsigned char>((b[8] & 0x3Fu) | 0x80u);
    return fmt::format(
        "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:"
        "02x}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

// Accepts only the layout newClientId prints: 36 characters, dashes at 8, 13, 18 and 23, and
// lowercase hex everywhere else. An uppercase or braced id fails the check and is replaced. The
// version and variant bits are not checked.
bool looksLikeClientId(const std::string& id) {
    if (id.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The id kept in the preferences, or a new one that is kept from now on.
std::string clientIdFrom(Preferences& preferences) {
    if (auto kept = preferences.getString(MeasurementProtocolAnalytics::kClientIdKey);
        kept && looksLikeClientId(*kept)) {
        return *kept;
    }
    // A missing or malformed stored id is overwritten. The flush writes the new id to storage now,
    // so a crash before a later save still keeps this installation's id.
    std::string id = newClientId();
    preferences.set(MeasurementProtocolAnalytics::kClientIdKey, boost::json::value(id));
    preferences.flush();
    return id;
}

// Whether a failed batch may succeed later.
bool isPassing(int status) {
    // 408, 429 and every status from 500 up count as failures that may pass. Any other status
    // outside 200–299, such as 400 or a 3xx, makes finishBatch drop the batch.
    return status == 408 || status == 429 || status >= 500;
}

}  // namespace

std::optional<MeasurementProtocolAnalytics::Options> MeasurementProtocolAnalytics::Options::fromSettings(
    const base::Settings& settings) {
    const std::string trackingId = settings.getString("analytics.trackingId");
    const std::string endpoint = settings.getString("analytics.endpoint");
    // The tracking id is checked first, so a run with no analytics configured logs nothing. Only
    // the half-configured case logs.
    if (trackingId.empty()) {
        return std::nullopt;
    }
    if (endpoint.empty()) {
        base::log("analytics: a tracking id is set but no analytics.endpoint; analytics stays off");
        return std::nullopt;
    }
    Options options;
    options.trackingId = trackingId;
    options.endpoint = endpoint;
    return options;
}

std::shared_ptr<MeasurementProtocolAnalytics> MeasurementProtocolAnalytics::create(
    Options options, std::shared_ptr<base::RunLoop> mainLoop, std::shared_ptr<HttpClient> http,
    std::shared_ptr<Preferences> preferences) {
    std::string clientId = clientIdFrom(*preferences);
    // The constructor is private, so std::make_shared cannot reach it and the object is built with
    // new.
    return std::shared_ptr<MeasurementProtocolAnalytics>(new MeasurementProtocolAnalytics(
        std::move(options), std::move(mainLoop), std::move(http), std::move(clientId)));
}

std::shared_ptr<MeasurementProtocolAnalytics> MeasurementProtocolAnalytics::fromSettings(
    const base::Settings& settings, std::shared_ptr<base::RunLoop> mainLoop, std::shared_ptr<HttpClient> http,
    std::shared_ptr<Preferences> preferences) {
    auto options = Options::fromSettings(settings);
    if (!options) {
        return nullptr;
    }
    return create(std::move(*options), std::move(mainLoop), std::move(http), std::move(preferences));
}

MeasurementProtocolAnalytics::MeasurementProtocolAnalytics(Options options,
                                                           std::shared_ptr<base::RunLoop> mainLoop,
                                                           std::shared_ptr<HttpClient> http,
                                                           std::string clientId)
    : options_(std::move(options)),
      loop_(std::move(mainLoop)),
      http_(std::move(http)),
      clientId_(std::move(clientId)) {}

MeasurementProtocolAnalytics::~MeasurementProtocolAnalytics() = default;

void MeasurementProtocolAnalytics::set(const std::string& field, const std::optional<std::string>& value) {
    // Fields are named as the tracker names them ("&cd"); the parameter is
    // the name without the ampersand.
    const std::string name = !field.empty() && field.front() == '&' ? field.substr(1) : field;
    if (name.empty()) {
        return;
    }
    if (value) {
        fields_[name] = *value;
    } else {
        fields_.erase(name);
    }
}

void MeasurementProtocolAnalytics::sendAppView() {
    enqueue("screenview", {});
}

void MeasurementProtocolAnalytics::sendEvent(const std::string& category, const std::string& action,
                                             const std::optional<std::string>& label,
                                             const std::optional<long long>& value) {
    std::vector<std::pair<std::string, std::string>> params{{"ec", category}, {"ea", action}};
    if (label) {
        params.emplace_back("el", *label);
    }
    if (value) {
        params.emplace_back("ev", std::to_string(*value));
    }
    enqueue("event", params);
}

void MeasurementProtocolAnalytics::enqueue(const std::string& hitType,
                                           const std::vector<std::pair<std::string, std::string>>& params) {
    // The order of the parameters is v, tid, cid, t, an, then av when there is one, then the set
    // fields in key order (fields_ is a std::map), then the hit's own parameters.
    FormFields fields{{"v", "1"}, {"tid", options_.trackingId}, {"cid", clientId_}, {"t", hitType}};
    fields.emplace_back("an", options_.appName);
    if (!options_.appVersion.empty()) {
        fields.emplace_back("av", options_.appVersion);
    }
    for (const auto& [name, value] : fields_) {
        fields.emplace_back(name, value);
    }
    for (const auto& param : params) {
        fields.push_back(param);
    }
    std::string payload = formEncode(fields);
    // Room for "&qt=" and a queue time of up to a day in milliseconds.
    if (payload.size() + 14 > options_.maxHitBytes) {
        base::logf("analytics: a {} hit of {} bytes is too long to send and is dropped", hitType,
                   payload.size());
        return;
    }
    queue_.push_back(Hit{std::move(payload), loop_->monotonicNow()});
    trimQueue();
    scheduleDispatch();
}

void MeasurementProtocolAnalytics::trimQueue() {
    // The bound counts the in-flight batch as well, but only queued hits are removed, oldest
    // first. While a batch is out, the queue can shrink to empty before the count is back under
    // the bound.
    while (!queue_.empty() && queuedHits() > options_.maxQueuedHits) {
        queue_.pop_front();
        ++dropped_;
    }
}

void MeasurementProtocolAnalytics::scheduleDispatch() {
    // The timer is not restarted while it is pending, so the interval runs from the first hit
    // queued since the last dispatch. Nothing is scheduled while a batch is in flight, because
    // finishBatch schedules the next one.
    if (queue_.empty() || !inFlight_.empty() || timer_.isPending()) {
        return;
    }
    std::weak_ptr<MeasurementProtocolAnalytics> weak = weak_from_this();
    // The timer holds only a weak pointer, so a tracker destroyed before the timer fires is not
    // kept alive and nothing is sent.
    timer_ = loop_->postDelayed(options_.dispatchInterval, [weak] {
        if (auto self = weak.lock()) {
            self->dispatch();
        }
    });
}

void MeasurementProtocolAnalytics::dispatch() {
    // Cancelling first means a direct call does not leave a pending timer that would start a
    // second dispatch later.
    timer_.cancel();
    if (!inFlight_.empty() || queue_.empty()) {
        return;
    }
    if (dropped_ > 0) {
        base::logf("analytics: {} hits dropped, the queue was full", dropped_);
        dropped_ = 0;
    }
    const base::MonoTime now = loop_->monotonicNow();
    std::string body;
    // The queue time is added only when the hit is sent, measured from queuedAt. A retried hit
    // therefore reports its whole wait. One hit always fits even if it alone exceeds
    // maxBatchBytes, because the byte check applies only once the body is not empty. With 25
    // queued hits and the limit of 20, 20 go now and continueAfterBatch_ becomes true.
    while (!queue_.empty() && inFlight_.size() < options_.maxHitsPerBatch) {
        const Hit& hit = queue_.front();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - hit.queuedAt).count();
        std::string line = hit.payload + "&qt=" + std::to_string(std::max<long long>(0, waited));
        if (!body.empty() && body.size() + 1 + line.size() > options_.maxBatchBytes) {
            break;
        }
        if (!body.empty()) {
            body += '\n';
        }
        body += line;
        inFlight_.push_back(queue_.front());
        queue_.pop_front();
    }
    // Hits left over by the limits of one batch follow at once after it.
    continueAfterBatch_ = !queue_.empty();

    HttpRequest request;
    request.method = "POST";
    request.url = options_.endpoint;
    request.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    request.body = std::move(body);
    std::weak_ptr<MeasurementProtocolAnalytics> weak = weak_from_this();
    task_ = http_->start(std::move(request), [weak](HttpResult result) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (result.error) {
            self->finishBatch(0, true, result.error->description);
        } else {
            self->finishBatch(result.response.status, false, {});
        }
    });
}

void MeasurementProtocolAnalytics::finishBatch(int status, bool transportError, const std::string& reason) {
    task_.detach();  // the exchange is over
    // Moving out of a vector leaves it in an unspecified state. The clear guarantees inFlight_ is
    // empty, which isSending, scheduleDispatch and dispatch rely on.
    std::vector<Hit> batch = std::move(inFlight_);
    inFlight_.clear();
    const bool delivered = !transportError && status >= 200 && status < 300;
    if (delivered) {
        // After a delivered batch, hits held back by the batch limits go at once. Hits queued
        // later wait for the timer.
        if (continueAfterBatch_) {
            dispatch();
        } else {
            scheduleDispatch();
        }
        return;
    }
    if (transportError || isPassing(status)) {
        // Kept for the next dispatch, ahead of the hits queued since.
        queue_.insert(queue_.begin(), batch.begin(), batch.end());
        trimQueue();
        if (transportError) {
            base::logf("analytics: sending {} hits failed ({}); kept for the next dispatch", batch.size(),
                       reason);
        } else {
            base::logf("analytics: the collector answered {}; {} hits kept for the next dispatch", status,
                       batch.size());
        }
    } else {
        base::logf("analytics: the collector refused {} hits with status {}; dropped", batch.size(), status);
    }
    // A failed batch is retried only after a full dispatch interval, not at once.
    scheduleDispatch();
}

}  // namespace ridenear::platform::native
