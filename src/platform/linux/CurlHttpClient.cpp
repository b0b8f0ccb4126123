/*
 * Runs HTTP exchanges through libcurl's multi interface on one worker thread, which starts on the
 * first submit. `begin` checks the URL (https anywhere, plain http only to a loopback host) and
 * wraps the request in a Transfer, which `Impl::submit` puts on a mutex-guarded queue. The worker
 * swaps that queue out, attaches an easy handle to each Transfer, drives them with
 * `curl_multi_perform` and polls an eventfd for wake-ups. `finish` turns each done handle into an
 * HttpResult, and `Transfer::complete` posts it to the run loop. Cancels and shutdown race that
 * path through one atomic flag per Transfer; shutdown joins the worker before it releases any
 * handlers on the owner's thread.
 */
#include "platform/linux/CurlHttpClient.h"

#include <curl/curl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/Log.h"

namespace ridenear::platform::native {

namespace {

// Read only when an extra CA file is configured and libcurl reports no built-in bundle path.
constexpr const char* kDefaultCaBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kUserAgent = "ridenear/0.1";
// Set as CURLMOPT_MAX_HOST_CONNECTIONS: a seventh exchange to the same host waits inside the multi
// handle.
constexpr long kMaxConnectionsPerHost = 6;
// Easy handles kept for reuse between exchanges.
constexpr std::size_t kMaxIdleHandles = 8;
// How long the idle worker sleeps when nothing wakes it and libcurl has no
// timer of its own; every piece of work wakes it at once.
constexpr int kIdlePollMilliseconds = 60 * 1000;

// call_once makes curl_global_init run once per process, even when clients are built on several
// threads.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Gives nullopt only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Zero, negative or NaN seconds take the fallback (the negated comparison also catches NaN); the
// result is clamped to 1..1e9 ms. For example, 0.0004 s gives 0.4 ms, raised to 1, and 30 s gives
// 30000.
long millisecondsOf(base::Seconds s, base::Seconds fallback) {
    if (!(s.count() > 0)) {
        s = fallback;
    }
    const double ms = s.count() * 1000.0;
    return ms < 1 ? 1L : ms > 1e9 ? 1000000000L : static_cast<long>(ms);
}

// An empty description takes the standard text for the code from describeUrlError.
HttpError makeError(int code, std::string description = {}) {
    return HttpError{code, description.empty() ? describeUrlError(code) : std::move(description)};
}

// An error for a URL that must not be sent. `loopback` tells whether its
// host is a loopback address.
std::optional<HttpError> checkUrl(const std::string& url, bool& loopback) {
    // Cleared first, so every error path leaves it false.
    loopback = false;
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return makeError(url_error::kUnknown);
    }
    std::optional<HttpError> error;
    char* scheme = nullptr;
    char* host = nullptr;
    // Without CURLU_DEFAULT_SCHEME, text with no scheme fails to parse and counts as kBadUrl.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        error = makeError(url_error::kBadUrl);
    } else if (std::strcmp(scheme, "http") != 0 && std::strcmp(scheme, "https") != 0) {
        error = makeError(url_error::kUnsupportedUrl);
    } else if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        error = makeError(url_error::kBadUrl);
    } else {
        loopback = isLoopbackHost(host);
        // Plain http passes only for a host that isLoopbackHost accepts; any other host gets
        // kInsecureConnectionRefused with the host named.
        if (std::strcmp(scheme, "http") == 0 && !loopback) {
            error = makeError(url_error::kInsecureConnectionRefused,
                              std::string("Plain http is only allowed to this computer (") + host +
                                  " is not a loopback address); use https.");
        }
    }
    // curl_free ignores null, so these calls are correct on every path, including early parse
    // failures.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return error;
}

}  // namespace

// `osErrno` matters only for CURLE_COULDNT_CONNECT: there, ENETUNREACH or ENETDOWN means this
// machine has no network, not that the host refused.
int urlErrorForCurlCode(int curlCode, long osErrno) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OK:
            return 0;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return url_error::kUnsupportedUrl;
        case CURLE_URL_MALFORMAT:
            return url_error::kBadUrl;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return url_error::kDnsLookupFailed;
        case CURLE_COULDNT_RESOLVE_HOST:
            return url_error::kCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) {
                return url_error::kNotConnectedToInternet;
            }
            return url_error::kCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT:
            return url_error::kTimedOut;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return url_error::kNetworkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP3:
            return url_error::kBadServerResponse;
        case CURLE_TOO_MANY_REDIRECTS:
            return url_error::kTooManyRedirects;
        case CURLE_BAD_CONTENT_ENCODING:
            return url_error::kCannotDecodeRawData;
        case CURLE_FILESIZE_EXCEEDED:
            return url_error::kDataLengthExceedsMaximum;
        // Raised when onProgress returns nonzero for an exchange that is already completed or
        // cancelled.
        case CURLE_ABORTED_BY_CALLBACK:
            return url_error::kCancelled;
        case CURLE_PEER_FAILED_VERIFICATION:
            return url_error::kServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return url_error::kSecureConnectionFailed;
        // Every code not listed, CURLE_WRITE_ERROR included, becomes kUnknown.
        default:
            return url_error::kUnknown;
    }
}

// One exchange. Fields written by the worker are touched only on the worker
// thread; `completed_` decides, once, whether the completion is delivered
// (the worker with the outcome) or dropped (`cancel`). `dropped_` stops what
// was posted to the run loop before a cancel from running after it.
class Transfer final : public std::enable_shared_from_this<Transfer> {
  public:
    // Holds the client weakly, so a Transfer kept by a caller does not keep Impl alive; `cancel`
    // reaches the worker only while Impl exists.
    Transfer(std::weak_ptr<CurlHttpClient::Impl> client, std::shared_ptr<base::RunLoop> loop, HttpRequest req,
             HttpClient::Completion completion, HttpClient::Progress progress)
        : request(std::move(req)),
          client_(std::move(client)),
          loop_(std::move(loop)),
          completion_(std::move(completion)),
          progress_(std::move(progress)) {}

    // Ends the exchange without its completion. Safe from any thread,
    // idempotent.
    void cancel();
    // handleOf copies this flag and cancels it before it tries to reach the Transfer.
    const base::CancellationFlag& droppedFlag() const { return dropped_; }

    // Hands the completion to the run loop unless that already happened.
    // Returns false when someone else completed first.
    bool complete(HttpResult result) {
        // The single decision point: whichever of complete, abandon or cancel swaps `completed_`
        // first decides the outcome.
        bool expected = false;
        if (!completed_.compare_exchange_strong(expected, true)) {
            return false;
        }
        auto delivered = delivered_;
        // The completion moves into the posted task, so the Transfer no longer holds it. The
        // dropped flag is checked again on the loop because a cancel can land between posting and
        // running.
        loop_->post([completion = std::move(completion_), result = std::move(result), delivered,
                     dropped = dropped_]() mutable {
            if (dropped.isCancelled()) {
                return;
            }
            *delivered = true;
            if (completion) {
                completion(std::move(result));
            }
        });
        // Wakes startAndWait once the completion is posted, not once it has run.
        markFinished();
        return true;
    }

    // Ends without a completion (the client is going away).
    void abandon() {
        bool expected = false;
        // `abandoned_` is true only when this call won; a delivered or cancelled exchange has no
        // handlers left to release.
        abandoned_ = completed_.compare_exchange_strong(expected, true);
        markFinished();
    }

    // Lets go of the handlers of an abandoned exchange, and of whatever they
    // hold: a caller that keeps its task and whose completion keeps the
    // caller would otherwise never be freed. Called by the client's owner
    // once the worker has stopped, so the handlers die on the owner's thread.
    void releaseHandlers() {
        // A winning complete has already moved the completion out, and cancel releases it, so only
        // abandoned exchanges still hold handlers here.
        if (abandoned_) {
            completion_ = nullptr;
            progress_ = nullptr;
        }
    }

    bool isCompleted() const { return completed_.load(); }

    void reportProgress(std::uint64_t sent, std::uint64_t total) {
        // The check runs on the worker and can race a cancel; the loop-side check of `dropped`
        // catches what slips through.
        if (!progress_ || isCompleted()) {
            return;
        }
        // Reports that reach the loop after the completion are dropped.
        loop_->post([progress = progress_, delivered = delivered_, dropped = dropped_, sent, total] {
            if (!*delivered && !dropped.isCancelled()) {
                progress(sent, total);
            }
        });
    }

    void waitUntilFinished() {
        std::unique_lock lock(finishMutex_);
        // Returns once an outcome is decided; the completion itself runs later on the run loop.
        finishedCv_.wait(lock, [this] { return finished_; });
    }

    HttpRequest request;
    // Whether the URL's host is a loopback address (set before submitting).
    bool loopback = false;
    // Worker-thread state.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpResponse response;
    // Set by onBody when the body would pass maxResponseBytes; finish then reports
    // kDataLengthExceedsMaximum whatever code libcurl gave.
    bool tooLarge = false;
    // Starts at -1 so the first upload report, even one of 0 bytes, is passed on.
    curl_off_t lastSent = -1;
    // Given to libcurl as CURLOPT_ERRORBUFFER; zeroed so finish can tell whether libcurl wrote a
    // message.
    char errorBuffer[CURL_ERROR_SIZE] = {};

  private:
    void markFinished() {
        {
            // The flag is set under the mutex before notify, so a waiter cannot check it and then
            // miss the wake-up.
            std::lock_guard lock(finishMutex_);
            finished_ = true;
        }
        finishedCv_.notify_all();
    }

    std::weak_ptr<CurlHttpClient::Impl> client_;
    std::shared_ptr<base::RunLoop> loop_;
    HttpClient::Completion completion_;
    HttpClient::Progress progress_;
    std::atomic<bool> completed_{false};
    base::CancellationFlag dropped_;
    bool abandoned_ = false;
    // Touched only on the run loop's thread.
    std::shared_ptr<bool> delivered_ = std::make_shared<bool>(false);
    std::mutex finishMutex_;
    std::condition_variable finishedCv_;
    bool finished_ = false;
};

// Shared by the client, weakly by each Transfer, and by the worker thread. `mutex` guards
// incoming, removals, stopping and worker. active, stopped and idleHandles are touched only by the
// worker until it is joined.
struct CurlHttpClient::Impl : std::enable_shared_from_this<CurlHttpClient::Impl> {
    Impl(std::shared_ptr<base::RunLoop> loop, Options opts)
        : mainLoop(std::move(loop)), options(std::move(opts)) {
        globalInit();
        // When this fails, multi stays null, and begin completes every request at once with
        // kUnknown.
        multi = curl_multi_init();
        if (multi != nullptr) {
            // Like the phone's own client: a few connections per host, the
            // rest wait their turn.
            curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
        }
        // The worker's wake-up: a counter it polls beside its sockets. It is
        // cheaper to signal than libcurl's own wake-up socket pair, which
        // stays the fallback.
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Read once; if it fails, caError stays set and every later https request is refused.
        if (!options.extraCaFile.empty()) {
            loadCaBundle();
        }
    }

    // By now run has removed every easy handle and then reset or freed it; a worker that never
    // started created none.
    ~Impl() {
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
        if (wakeFd >= 0) {
            close(wakeFd);
        }
    }

    // Makes the worker look at its queues. A wake-up that finds the worker
    // busy is kept until its next wait.
    void wakeWorker() {
        // Writes to the eventfd add to its counter, so several wake-ups before a read show as one
        // readable state, which run drains after its poll.
        if (wakeFd >= 0) {
            eventfd_write(wakeFd, 1);
        } else if (multi != nullptr) {
            curl_multi_wakeup(multi);
        }
    }

    void loadCaBundle() {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        // Uses the CA path libcurl was built with, else kDefaultCaBundle.
        const std::string systemBundle =
            info != nullptr && info->cainfo != nullptr ? info->cainfo : kDefaultCaBundle;
        auto system = readWholeFile(systemBundle);
        auto extra = readWholeFile(options.extraCaFile);
        if (!extra) {
            caError = "The extra certificate file " + options.extraCaFile + " cannot be read.";
            base::logf("HTTP: {}", caError);
            return;
        }
        // If the system bundle cannot be read, https trusts only the extra certificates. The
        // newline keeps the last block of one file from running into the next.
        caBundle = system.value_or("") + "\n" + *extra;
    }

    // The worker takes both queues at once, so only work that finds them
    // empty needs to wake it; later work rides on the wake-up still pending.
    void submit(const std::shared_ptr<Transfer>& transfer) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            // Once shutdown has begun, new work is abandoned at once and its completion never
            // runs.
            if (stopping) {
                transfer->abandon();
                return;
            }
            // For example, three submits in a row write the eventfd only once, for the first.
            wake = incoming.empty() && removals.empty();
            incoming.push_back(transfer);
            if (!worker.joinable()) {
                // Captures a raw pointer; this holds only because ~CurlHttpClient calls shutdown,
                // which joins the thread.
                worker = std::thread([self = this] { self->run(); });
            }
        }
        if (wake) {
            wakeWorker();
        }
    }

    // Does not check `stopping`; a removal queued late is simply cleared by shutdown.
    void requestRemoval(const std::shared_ptr<Transfer>& transfer) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            wake = incoming.empty() && removals.empty();
            removals.push_back(transfer);
        }
        if (wake) {
            wakeWorker();
        }
    }

    // The order matters: `stopping` is set and the worker is woken and joined before the queues
    // are touched, so nothing is attached after the loop ends.
    void shutdown() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wakeWorker();
        if (worker.joinable()) {
            worker.join();
        }
        std::lock_guard lock(mutex);
        // Submitted but never picked up by the worker, so these are abandoned here.
        for (auto& transfer : incoming) {
            transfer->abandon();
            transfer->releaseHandlers();
        }
        for (auto& transfer : stopped) {
            transfer->releaseHandlers();
        }
        incoming.clear();
        removals.clear();
        stopped.clear();
    }

    // Worker thread.
    void run() {
        // Swapped with the shared queues so the lock is held only for the swap; clearing them
        // afterwards keeps their capacity for the next round.
        std::vector<std::shared_ptr<Transfer>> added;
        std::vector<std::shared_ptr<Transfer>> removed;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    break;
                }
                added.swap(incoming);
                removed.swap(removals);
            }
            for (auto& transfer : added) {
                // A Transfer cancelled before the worker saw it never gets a handle; its later
                // removal finds `easy` null and does nothing.
                if (!transfer->isCompleted()) {
                    attach(transfer);
                }
            }
            for (auto& transfer : removed) {
                detach(transfer.get());
            }
            added.clear();
            removed.clear();
            int running = 0;
            // onBody, onHeader and onProgress all run inside this call, on the worker.
            curl_multi_perform(multi, &running);
            int queued = 0;
            // Every finished message is drained before waiting; finish removes each handle from
            // the multi handle.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    finish(message->easy_handle, message->data.result);
                }
            }
            // libcurl shortens the wait to its own next timer.
            if (wakeFd >= 0) {
                curl_waitfd wake{wakeFd, CURL_WAIT_POLLIN, 0};
                // Waits for socket activity, the next libcurl timer, a wake-up, or at most 60 s.
                curl_multi_poll(multi, &wake, 1, kIdlePollMilliseconds, nullptr);
                if (wake.revents != 0) {
                    eventfd_t count = 0;
                    // Reading resets the counter to zero, so the next poll blocks again.
                    eventfd_read(wakeFd, &count);
                }
            } else {
                curl_multi_poll(multi, nullptr, 0, kIdlePollMilliseconds, nullptr);
            }
        }
        // Exchanges still running are removed and abandoned; they stay in `stopped` so shutdown
        // can release their handlers after the join.
        for (auto& [easy, transfer] : active) {
            curl_multi_remove_handle(multi, easy);
            cleanup(*transfer);
            transfer->abandon();
            stopped.push_back(transfer);
        }
        active.clear();
        for (CURL* easy : idleHandles) {
            curl_easy_cleanup(easy);
        }
        idleHandles.clear();
    }

    // Returning anything but `bytes` makes libcurl fail the exchange with a write error. For
    // example, with an 8 MiB limit and 8 MiB already received, any further chunk sets tooLarge.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        // An exchange already completed or cancelled stops at its next chunk.
        if (transfer->isCompleted()) {
            return 0;
        }
        if (transfer->response.body.size() + bytes > transfer->request.maxResponseBytes) {
            transfer->tooLarge = true;
            return 0;
        }
        transfer->response.body.append(data, bytes);
        return bytes;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        std::string_view line(data, bytes);
        // Line endings are stripped, so the blank line that ends the headers becomes empty and is
        // ignored.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        // Headers of a redirect or an interim response are discarded, so only the final response's
        // headers remain.
        if (line.starts_with("HTTP/")) {
            // A new response (after a redirect or an interim answer).
            transfer->response.headers.clear();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            // Names are kept as sent, with no case folding; a repeated header stays as separate
            // entries, and trailing spaces in a value stay.
            transfer->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return bytes;
    }

    // Only the upload counts are used. Returning nonzero aborts the exchange with
    // CURLE_ABORTED_BY_CALLBACK.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
        auto* transfer = static_cast<Transfer*>(user);
        if (transfer->isCompleted()) {
            return 1;
        }
        // Calls with an unknown total (0) or an unchanged count are skipped, so each distinct
        // upload count is reported once.
        if (ultotal > 0 && ulnow != transfer->lastSent) {
            transfer->lastSent = ulnow;
            transfer->reportProgress(static_cast<std::uint64_t>(ulnow), static_cast<std::uint64_t>(ultotal));
        }
        return 0;
    }

    void attach(const std::shared_ptr<Transfer>& transfer) {
        // Null only when curl_easy_init fails; the Transfer then completes with kUnknown and never
        // enters `active`.
        CURL* easy = takeHandle();
        if (easy == nullptr) {
            transfer->complete(HttpResult{{}, makeError(url_error::kUnknown)});
            return;
        }
        Transfer& t = *transfer;
        HttpRequest& r = t.request;
        t.easy = easy;
        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        // Redirects are followed only to https targets, five at most; a redirect to any http URL,
        // loopback included, fails as CURLE_UNSUPPORTED_PROTOCOL, which maps to kUnsupportedUrl.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        // Keeps libcurl from using signals for its timeouts, which a worker thread needs.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        // An empty string asks for every encoding libcurl supports and has it decode the body.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        // Uses the request's own timeout, else the client's; a value that is not positive falls
        // back to the client's, and the result is clamped.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         millisecondsOf(r.timeout.value_or(options.timeout), options.timeout));
        curl_easy_setopt(
            easy, CURLOPT_CONNECTTIMEOUT_MS,
            millisecondsOf(r.connectTimeout.value_or(options.connectTimeout), options.connectTimeout));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caBundle.empty()) {
            // With NOCOPY, libcurl reads caBundle in place; that holds because caBundle is set
            // only in the constructor.
            curl_blob blob{caBundle.data(), caBundle.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        // Lets libcurl refuse early when a declared length is too large; onBody still enforces the
        // limit for bodies with no declared length.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxResponseBytes));
        if (t.loopback) {
            // Loopback requests bypass any proxy, even one set in the environment.
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        }
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

        // A GET with a body falls through to the last branch and is sent as a custom "GET" request
        // that carries the body.
        if (r.method == "GET" && r.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            // POSTFIELDS does not copy the body; it lives in the Transfer, which `active` keeps
            // alive until the handle is removed.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
            if (r.method != "POST") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            }
        }
        // No "Expect: 100-continue" round trip before a body.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        for (const auto& [name, value] : r.headers) {
            std::string line = name + ": " + value;
            // A header whose name or value contains CR or LF is dropped without any error.
            if (line.find_first_of("\r\n") != std::string::npos) {
                continue;  // a header must not smuggle in another line
            }
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        // The Transfer owns headerList; cleanup frees it only after the handle has left the multi
        // handle.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);

        // On failure, the handle goes back to the idle list and the exchange completes with
        // kUnknown.
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            cleanup(t);
            transfer->complete(HttpResult{{}, makeError(url_error::kUnknown)});
            return;
        }
        // Holds a strong reference, so the Transfer and the buffers libcurl points into stay alive
        // while the handle runs.
        active.emplace(easy, transfer);
    }

    void detach(Transfer* transfer) {
        auto it = active.find(transfer->easy);
        if (transfer->easy == nullptr || it == active.end()) {
            return;
        }
        // Keeps the Transfer alive through cleanup after erase drops the map's reference.
        auto keep = it->second;
        curl_multi_remove_handle(multi, transfer->easy);
        active.erase(it);
        cleanup(*transfer);
    }

    // An easy handle with every option at its default; a reused one keeps
    // its buffers, so an exchange does not set up a new handle.
    CURL* takeHandle() {
        // May return null when curl_easy_init fails.
        if (idleHandles.empty()) {
            return curl_easy_init();
        }
        CURL* easy = idleHandles.back();
        idleHandles.pop_back();
        return easy;
    }

    // Worker thread; the handle is no longer in the multi handle.
    void cleanup(Transfer& transfer) {
        if (transfer.easy != nullptr) {
            // Keeps up to kMaxIdleHandles handles; the rest are freed.
            if (idleHandles.size() < kMaxIdleHandles) {
                // Clears every option, the pointers to the transfer included.
                curl_easy_reset(transfer.easy);
                idleHandles.push_back(transfer.easy);
            } else {
                curl_easy_cleanup(transfer.easy);
            }
            transfer.easy = nullptr;
        }
        if (transfer.headerList != nullptr) {
            curl_slist_free_all(transfer.headerList);
            transfer.headerList = nullptr;
        }
    }

    // Called for each done message; a handle that is no longer in `active` is ignored.
    void finish(CURL* easy, CURLcode code) {
        auto it = active.find(easy);
        if (it == active.end()) {
            return;
        }
        std::shared_ptr<Transfer> transfer = it->second;
        active.erase(it);
        curl_multi_remove_handle(multi, easy);

        HttpResult result;
        // tooLarge is checked first because onBody's refusal surfaces as a write error, which
        // would otherwise map to kUnknown.
        if (transfer->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            result.error = makeError(url_error::kDataLengthExceedsMaximum);
        } else if (code != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
            result.error = makeError(urlErrorForCurlCode(code, osErrno));
            base::logf("HTTP: {} {} failed: {} ({})", transfer->request.method, transfer->request.url,
                       transfer->errorBuffer[0] != 0 ? transfer->errorBuffer : curl_easy_strerror(code),
                       result.error->code);
        } else {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            // Every HTTP status, 4xx and 5xx included, counts as success here; the status comes
            // from the last response after redirects.
            result.response = std::move(transfer->response);
            result.response.status = static_cast<int>(status);
        }
        cleanup(*transfer);
        // Loses to an earlier cancel, and the result is then dropped.
        transfer->complete(std::move(result));
    }

    std::shared_ptr<base::RunLoop> mainLoop;
    Options options;
    std::string caBundle;
    std::string caError;
    CURLM* multi = nullptr;

    // Stays -1 when eventfd fails; wakeWorker then falls back to curl_multi_wakeup.
    int wakeFd = -1;

    std::mutex mutex;
    std::vector<std::shared_ptr<Transfer>> incoming;
    std::vector<std::shared_ptr<Transfer>> removals;
    bool stopping = false;
    std::thread worker;

    // Worker-thread state.
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
    // Exchanges still running when the worker stopped; their handlers are
    // released by `shutdown` after the worker has been joined.
    std::vector<std::shared_ptr<Transfer>> stopped;
    std::vector<CURL*> idleHandles;
};

void Transfer::cancel() {
    // Cancelled first, so a completion or progress report already posted is skipped even when
    // complete won the race.
    dropped_.cancel();
    bool expected = false;
    if (!completed_.compare_exchange_strong(expected, true)) {
        return;  // delivered, dropped or abandoned already
    }
    // The worker touches the completion only after winning `completed_`, so
    // it can be let go of here, with whatever it holds.
    HttpClient::Completion released = std::move(completion_);
    completion_ = nullptr;
    markFinished();
    if (auto client = client_.lock()) {
        // Asks the worker to remove the easy handle; once Impl is gone there is nothing left to
        // detach.
        client->requestRemoval(shared_from_this());
    }
}

namespace {

// The handle of an exchange: it holds the exchange weakly, so a finished
// exchange is freed whether or not its handle is kept.
base::Cancellable handleOf(const std::shared_ptr<Transfer>& transfer) {
    // Cancels the shared flag even when the Transfer is already freed, so a completion posted but
    // not yet run is still skipped.
    return base::Cancellable([weak = std::weak_ptr<Transfer>(transfer), dropped = transfer->droppedFlag()] {
        dropped.cancel();
        if (auto live = weak.lock()) {
            live->cancel();
        }
    });
}

}  // namespace

CurlHttpClient::Options CurlHttpClient::Options::fromSettings(const base::Settings& settings) {
    Options options;
    // Each setting is read on its own: a bad value is logged and keeps its default, and the other
    // settings still apply.
    auto read = [&](auto&& get) {
        try {
            get();
        } catch (const base::SettingsError& e) {
            base::logf("HTTP: {}; the default is used", e.what());
        }
    };
    read([&] { options.timeout = settings.getSeconds("http.timeoutSeconds", options.timeout); });
    read([&] {
        options.connectTimeout = settings.getSeconds("http.connectTimeoutSeconds", options.connectTimeout);
    });
    read([&] { options.extraCaFile = settings.getString("http.caFile"); });
    return options;
}

CurlHttpClient::CurlHttpClient(std::shared_ptr<base::RunLoop> mainLoop, Options options)
    : impl_(std::make_shared<Impl>(std::move(mainLoop), std::move(options))) {}

CurlHttpClient::~CurlHttpClient() {
    // Joins the worker; exchanges still running end without their completions.
    impl_->shutdown();
}

base::Cancellable CurlHttpClient::start(HttpRequest request, Completion completion, Progress uploadProgress) {
    auto transfer = begin(std::move(request), std::move(completion), std::move(uploadProgress));
    return handleOf(transfer);
}

std::shared_ptr<Transfer> CurlHttpClient::begin(HttpRequest request, Completion completion,
                                                Progress uploadProgress) {
    auto transfer = std::make_shared<Transfer>(impl_, impl_->mainLoop, std::move(request),
                                               std::move(completion), std::move(uploadProgress));
    // A refused URL, or an https request while the CA file is unreadable, completes at once and
    // never reaches the worker.
    std::optional<HttpError> refused = checkUrl(transfer->request.url, transfer->loopback);
    if (!refused && !impl_->caError.empty() && transfer->request.url.starts_with("https:")) {
        refused = makeError(url_error::kSecureConnectionFailed, impl_->caError);
    }
    if (refused || impl_->multi == nullptr) {
        // Even a refused request delivers through the run loop, never inside start.
        transfer->complete(HttpResult{{}, refused.value_or(makeError(url_error::kUnknown))});
        return transfer;
    }
    impl_->submit(transfer);
    return transfer;
}

void CurlHttpClient::startAndWait(HttpRequest request, Completion completion) {
    // Blocks until an outcome is decided; the completion runs later on the run loop, so waiting
    // does not wait for it.
    begin(std::move(request), std::move(completion))->waitUntilFinished();
}

}  // namespace ridenear::platform::native
