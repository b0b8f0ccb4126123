#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/RunLoop.h"
#include "base/Settings.h"
#include "platform/Geocoder.h"
#include "platform/linux/Gazetteer.h"

namespace ridenear::platform::native {

class WorkerQueue;

// The geocoder without a network: answers from a gazetteer file of GeoNames
// places (see Gazetteer.h; the build makes one, see GazetteerBuilder.h).
// Reverse geocoding names the nearest place within 30 km (its locality,
// region, country and country code; a district of a larger place as
// sub-locality of it); forward geocoding finds places by the beginning of
// their name. Lookups run on a worker thread, one at a time in the order
// asked; completions run on the main loop. Country names are in the
// language of the app's texts at the time of the call.
//
// Setting (environment override RIDENEAR_GEOCODER_GAZETTEER_FILE):
//   "geocoder.gazetteerFile"  the gazetteer file; by default the one the
//                             build made (kDefaultGazetteerFile); empty:
//                             no geocoder
class OfflineGeocoder final : public Geocoder {
  public:
    static const char* const kDefaultGazetteerFile;

    struct Options {
        GazetteerLookup::Options lookup;
        // The language of country names; empty: the language of the app's
        // current texts (base::Localization) when the lookup is asked for.
        std::string language;
    };

    // The geocoder on the file at `path`, or none when the file is missing
    // or damaged: that is logged in one line, and the app then has no place
    // names. Opening maps the file and checks its structure; it reads no
    // places.
    static std::shared_ptr<OfflineGeocoder> open(const std::filesystem::path& path,
                                                 std::shared_ptr<base::RunLoop> mainLoop,
                                                 Options options = {});
    // The geocoder on the file named by the setting "geocoder.gazetteerFile";
    // none (and one log line) when it is empty or names a file that cannot
    // be used.
    static std::shared_ptr<OfflineGeocoder> fromSettings(const base::Settings& settings,
                                                         std::shared_ptr<base::RunLoop> mainLoop);

    OfflineGeocoder(std::shared_ptr<const Gazetteer> gazetteer, std::shared_ptr<base::RunLoop> mainLoop,
                    Options options = {});
    // Lookups still waiting or running end without their completions.
    ~OfflineGeocoder() override;
    OfflineGeocoder(const OfflineGeocoder&) = delete;
    OfflineGeocoder& operator=(const OfflineGeocoder&) = delete;

    base::Cancellable reverseGeocodeLocation(const Coordinate& position, Completion completion) override;
    base::Cancellable geocodeAddressString(const std::string& address, Completion completion) override;

    const Gazetteer& gazetteer() const { return *gazetteer_; }

  private:
    struct Request;
    using Work = std::function<std::vector<Placemark>(GazetteerLookup&, const std::string& language)>;
    base::Cancellable start(Work work, std::shared_ptr<Request> request);

    std::shared_ptr<const Gazetteer> gazetteer_;
    std::shared_ptr<base::RunLoop> mainLoop_;
    Options options_;
    // Used on the worker thread only.
    std::unique_ptr<GazetteerLookup> lookup_;
    // Raised when the geocoder goes: waiting lookups are skipped.
    base::CancellationFlag closing_;
    std::unique_ptr<WorkerQueue> worker_;
};

}  // namespace ridenear::platform::native
