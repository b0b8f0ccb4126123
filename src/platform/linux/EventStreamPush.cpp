/*
 * Keeps one server-sent event stream open on a background thread and posts each event's data to
 * the main loop. receive stops any running thread and starts run, which calls openStream in a loop
 * with a backoff wait on the condition variable until stop sets stopping. openStream drives a
 * blocking libcurl transfer. onData feeds body bytes through the parser only while the status is
 * 200, and onProgress aborts the transfer once stopping is set. The generation counter is shared
 * with posted tasks, so payloads from an earlier receive are dropped. registerDevice creates or
 * reloads the hex device token kept in the preferences.
 */
#include "platform/linux/EventStreamPush.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "base/Log.h"
#include "platform/linux/EventStreamParser.h"

namespace ridenear::platform::native {

namespace {

// Each byte becomes two lowercase hex digits; the three-character buffer holds both digits plus
// the terminator.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> bytesOf(const std::string& hex) {
    // Accepts at most 128 hex characters, which is 64 bytes; empty or odd-length text is rejected.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 128) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        // sscanf alone would accept a lone digit, a sign or leading space, so both characters are
        // also checked. Example: "0g" scans as 0 but fails the second isxdigit.
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1 ||
            !std::isxdigit(static_cast<unsigned char>(hex[i])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// A session key goes into a header: one with line breaks or control
// characters could add lines to the request and is never sent.
bool isHeaderSafe(const std::string& text) {
    // Rejects bytes below 0x20, including CR, LF and tab, and DEL; everything else passes,
    // including bytes above 0x7f.
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

struct EventStreamPush::Impl {
    std::shared_ptr<base::RunLoop> mainLoop;
    std::shared_ptr<Preferences> preferences;
    std::string baseUrl;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
    // Incremented at every change of delivery: a payload posted for an
    // earlier one is not handed over.
    std::shared_ptr<std::atomic<int>> generation = std::make_shared<std::atomic<int>>(0);
    // Counts every curl transfer started, whether or not the service accepted it; it can be read
    // from any thread.
    std::atomic<int> connections{0};

    // Parsing state of the stream thread.
    EventStreamParser parser;
    // The response code of the current stream, looked up at the first body chunk; 0 means not yet
    // known.
    long status = 0;

    // Sets stopping under the lock so the backoff wait and onProgress see it, bumps the generation
    // so payloads already posted are dropped, then joins the thread. stopping is reset afterwards
    // so a later receive can start again.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        ++*generation;
        wake.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
        stopping = false;
    }

    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void deliver(std::string data, const Payload& payload, int gen) {
        // The shared generation pointer is captured by value, so the check still has its counter
        // when the task runs.
        mainLoop->post([payload, data = std::move(data), gen, generation = generation] {
            if (generation->load() == gen && payload) {
                payload(data);
            }
        });
    }

    // Per-transfer context for the curl callbacks; it lives on openStream's stack and is valid
    // only during curl_easy_perform.
    struct Call {
        Impl* impl;
        const Payload* payload;
        int gen;
        CURL* easy;
    };

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* call = static_cast<Call*>(user);
        Impl& self = *call->impl;
        const std::size_t n = size * count;
        // Looked up once, when the first body bytes arrive after the headers, and kept for the
        // rest of the stream.
        if (self.status == 0) {
            curl_easy_getinfo(call->easy, CURLINFO_RESPONSE_CODE, &self.status);
        }
        if (self.status != 200) {
            return n;  // an error body: read and dropped
        }
        const bool readable = self.parser.feed(std::string_view(data, n), [call](std::string event) {
            call->impl->deliver(std::move(event), *call->payload, call->gen);
        });
        // An endless line is no event stream.
        return readable ? n : 0;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* call = static_cast<Call*>(user);
        // curl calls this periodically even while no data arrives, so stop can end an idle stream;
        // a non-zero return aborts the transfer.
        return call->impl->isStopping() ? 1 : 0;
    }

    // One stream, until it ends; true when the service accepted it.
    bool openStream(const std::string& token, const std::string& key, const Payload& payload, int gen) {
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            return false;
        }
        Call call{this, &payload, gen, easy};
        // The parser keeps its last event id across streams, so a reconnect sends Last-Event-ID
        // and resent events are dropped.
        parser.startStream();
        status = 0;
        const std::string url = baseUrl + "/push/stream?token=" + token;
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, ("Authorization: Token token=\"" + key + "\"").c_str());
        headers = curl_slist_append(headers, "Accept: text/event-stream");
        if (!parser.lastEventId().empty()) {
            headers = curl_slist_append(headers, ("Last-Event-ID: " + parser.lastEventId()).c_str());
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // Limits the URL to the HTTP and HTTPS schemes.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &call);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &call);
        // Only connecting is time-limited, so an open stream may stay quiet indefinitely while TCP
        // keepalive probes the connection; NOSIGNAL keeps curl from using signals on this non-main
        // thread.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 15L);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        ++connections;
        const CURLcode result = curl_easy_perform(easy);
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
        // Transport failures are logged unless stop caused them; otherwise a non-200 answer is
        // logged as a refusal.
        if (result != CURLE_OK && result != CURLE_ABORTED_BY_CALLBACK && !isStopping()) {
            base::log(std::string("Push: the stream failed: ") + curl_easy_strerror(result));
        } else if (code != 200 && code != 0) {
            base::log("Push: the service refused the stream with HTTP " + std::to_string(code));
        }
        // Accepted means the service answered 200, even if the stream broke later; that resets the
        // backoff.
        return code == 200;
    }

    void run(std::string token, std::string key, Payload payload, int gen) {
        double pause = kFirstRetrySeconds;
        while (!isStopping()) {
            const bool accepted = openStream(token, key, payload, gen);
            // After a refusal or failure the pause doubles, up to 60 seconds; an accepted stream
            // resets it to one second. Example: three failures in a row wait 2, 4 and 8 seconds.
            pause = accepted ? kFirstRetrySeconds : std::min(pause * 2, kMaxRetrySeconds);
            std::unique_lock lock(mutex);
            // The wait ends early when stop sets stopping and notifies, so shutdown does not wait
            // out the pause.
            wake.wait_for(lock, std::chrono::duration<double>(pause), [this] { return stopping; });
        }
    }
};

EventStreamPush::EventStreamPush(std::shared_ptr<base::RunLoop> mainLoop,
                                 std::shared_ptr<Preferences> preferences, std::string serviceBaseUrl)
    : impl_(std::make_shared<Impl>()) {
    impl_->mainLoop = std::move(mainLoop);
    impl_->preferences = std::move(preferences);
    while (!serviceBaseUrl.empty() && serviceBaseUrl.back() == '/') {
        serviceBaseUrl.pop_back();
    }
    impl_->baseUrl = std::move(serviceBaseUrl);
}

EventStreamPush::~EventStreamPush() {
    impl_->stop();
}

int EventStreamPush::connections() const {
    return impl_->connections.load();
}

void EventStreamPush::registerDevice(Registered done) {
    // One token per installation, made the first time.
    std::optional<std::vector<std::uint8_t>> token;
    // A stored token that is not valid hex is replaced by a new random one, which is written over
    // it in the preferences.
    if (auto stored = impl_->preferences->getString(kDeviceTokenKey)) {
        token = bytesOf(*stored);
    }
    if (!token) {
        std::random_device random;
        std::vector<std::uint8_t> bytes(16);
        for (auto& b : bytes) {
            // Each random_device draw supplies only its lowest eight bits, one byte of the 16-byte
            // token.
            b = static_cast<std::uint8_t>(random() & 0xff);
        }
        impl_->preferences->set(kDeviceTokenKey, boost::json::value(hexOf(bytes)));
        token = std::move(bytes);
    }
    // The completion runs later on the main loop, not inside registerDevice, with a
    // default-constructed second argument.
    impl_->mainLoop->post([done = std::move(done), token = std::move(*token)] {
        if (done) {
            done(token, {});
        }
    });
}

void EventStreamPush::receive(const std::optional<std::string>& sessionKey, Payload payload) {
    // Any earlier stream is stopped first, so passing no session key or no payload simply ends
    // delivery.
    impl_->stop();
    const auto stored = impl_->preferences->getString(kDeviceTokenKey);
    // No stream starts without a valid stored token, so registerDevice has to run first.
    if (!sessionKey || !payload || !stored || !bytesOf(*stored)) {
        return;
    }
    if (!isHeaderSafe(*sessionKey)) {
        base::log("Push: the session key cannot be sent; no notifications are received");
        return;
    }
    // Payloads of this stream carry this generation; the next stop increments it, and they are
    // then dropped.
    const int gen = ++*impl_->generation;
    // The thread gets its own copies of the token, key and payload and uses the raw Impl pointer;
    // the destructor calls stop, which joins the thread before the Impl is released.
    impl_->thread = std::thread([impl = impl_.get(), token = *stored, key = *sessionKey,
                                 payload = std::move(payload), gen] { impl->run(token, key, payload, gen); });
}

}  // namespace ridenear::platform::native
