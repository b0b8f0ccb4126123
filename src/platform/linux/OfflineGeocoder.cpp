/*
 * Answers reverse and forward geocoding from a gazetteer file without a network. Each call builds
 * a shared Request that holds the completion and a cancellation flag. start posts the lookup to a
 * single worker queue, and the worker posts its result back to the main loop. There, the request's
 * cancelled flag and the geocoder's closing flag decide whether the completion still runs. The
 * returned handle reaches the request only through a weak pointer.
 */
#include "platform/linux/OfflineGeocoder.h"

#include "base/Localization.h"
#include "base/Log.h"
#include "platform/linux/WorkerQueue.h"

#ifndef RIDENEAR_DEFAULT_GAZETTEER_FILE
// With no build-time path, the default is empty, and fromSettings returns no geocoder unless the
// setting names a file.
#define RIDENEAR_DEFAULT_GAZETTEER_FILE ""
#endif

namespace ridenear::platform::native {

const char* const OfflineGeocoder::kDefaultGazetteerFile = RIDENEAR_DEFAULT_GAZETTEER_FILE;

// One lookup. The flag is shared with the caller's handle; the completion is
// touched on the main loop only (run there, or dropped there on cancel).
struct OfflineGeocoder::Request {
    base::CancellationFlag cancelled;
    Completion completion;
    std::optional<LocationError> error;  // known before any work (a bad position)
};

std::shared_ptr<OfflineGeocoder> OfflineGeocoder::open(const std::filesystem::path& path,
                                                       std::shared_ptr<base::RunLoop> mainLoop,
                                                       Options options) {
    std::string why;
    std::shared_ptr<const Gazetteer> gazetteer = Gazetteer::open(path, &why);
    if (!gazetteer) {
        base::logf("No place names: the gazetteer {} cannot be used: {}", path.string(), why);
        return nullptr;
    }
    return std::make_shared<OfflineGeocoder>(std::move(gazetteer), std::move(mainLoop), std::move(options));
}

std::shared_ptr<OfflineGeocoder> OfflineGeocoder::fromSettings(const base::Settings& settings,
                                                               std::shared_ptr<base::RunLoop> mainLoop) {
    const std::string file = settings.getString("geocoder.gazetteerFile", kDefaultGazetteerFile);
    if (file.empty()) {
        base::log("No place names: no gazetteer file is set (geocoder.gazetteerFile)");
        return nullptr;
    }
    return open(file, std::move(mainLoop));
}

OfflineGeocoder::OfflineGeocoder(std::shared_ptr<const Gazetteer> gazetteer,
                                 std::shared_ptr<base::RunLoop> mainLoop, Options options)
    : gazetteer_(std::move(gazetteer)),
      mainLoop_(std::move(mainLoop)),
      options_(std::move(options)),
      lookup_(std::make_unique<GazetteerLookup>(gazetteer_, options_.lookup)),
      worker_(std::make_unique<WorkerQueue>()) {}

OfflineGeocoder::~OfflineGeocoder() {
    // The closing flag is raised before the worker is torn down. Lookups still waiting then return
    // early, and results already posted to the main loop are discarded instead of reaching
    // completions.
    closing_.cancel();
    worker_.reset();  // skips what waits, finishes what runs, joins
}

base::Cancellable OfflineGeocoder::reverseGeocodeLocation(const Coordinate& position, Completion completion) {
    if (!isValidCoordinate(position)) {
        auto request = std::make_shared<Request>();
        request->completion = std::move(completion);
        LocationError error;
        error.code = location_error::kGeocodeFoundNoResult;
        error.description = "not a valid position";
        request->error = std::move(error);
        // An invalid position skips the worker. The error still comes back through the main loop,
        // so the completion never runs inside this call.
        return start(nullptr, request);
    }
    auto request = std::make_shared<Request>();
    request->completion = std::move(completion);
    return start(
        [position](GazetteerLookup& lookup, const std::string& language) {
            std::vector<Placemark> placemarks;
            if (auto placemark = lookup.reverse(position, language)) {
                placemarks.push_back(std::move(*placemark));
            }
            return placemarks;
        },
        request);
}

base::Cancellable OfflineGeocoder::geocodeAddressString(const std::string& address, Completion completion) {
    auto request = std::make_shared<Request>();
    request->completion = std::move(completion);
    return start([address](GazetteerLookup& lookup,
                           const std::string& language) { return lookup.forward(address, language); },
                 request);
}

base::Cancellable OfflineGeocoder::start(Work work, std::shared_ptr<Request> request) {
    // The language is fixed on the calling thread at call time, so a later change of texts does
    // not affect a lookup already queued.
    const std::string language =
        options_.language.empty() ? base::Localization::current()->language() : options_.language;
    auto deliver = [loop = mainLoop_, closing = closing_, request](std::vector<Placemark> placemarks) {
        loop->post([closing, request, placemarks = std::move(placemarks)]() mutable {
            if (request->cancelled.isCancelled() || closing.isCancelled()) {
                return;
            }
            // The completion is moved out and the flag raised before the call, so a cancel made
            // from inside the completion finds nothing left to run. The stored error, which is
            // empty for normal lookups, is passed along.
            auto completion = std::move(request->completion);
            request->completion = nullptr;
            request->cancelled.cancel();  // answered: a later cancel has nothing to stop
            if (completion) {
                completion(std::move(placemarks), std::move(request->error));
            }
        });
    };
    if (!work) {
        deliver({});
    } else {
        worker_->post(
            [work = std::move(work), deliver, request, closing = closing_, lookup = lookup_.get(), language] {
                if (request->cancelled.isCancelled() || closing.isCancelled()) {
                    return;
                }
                deliver(work(*lookup, language));
            });
    }
    // The handle holds the request weakly: a completion that holds the
    // handle's owner makes no cycle.
    return request->cancelled.handle([weak = std::weak_ptr<Request>(request)] {
        // Cancelling clears the completion, which releases what it captured even while the lookup
        // is still running. A request already gone makes this a no-op.
        if (auto dropped = weak.lock()) {
            dropped->completion = nullptr;
        }
    });
}

}  // namespace ridenear::platform::native
