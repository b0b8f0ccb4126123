#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Location.h"
#include "platform/Placemark.h"

namespace ridenear::platform::native {

// The key under which place names are compared: lower case, without
// diacritics, other Latin letters spelt in ASCII ("Tromsø" -> "tromso",
// "Łódź" -> "lodz", "Straße" -> "strasse"); scripts other than Latin are
// only lower-cased. The same folding builds the gazetteer and reads queries.
// Holds an ICU transliterator, made on first use of a name that is not plain
// ASCII; use one folder per thread.
class PlaceNameFolder {
  public:
    PlaceNameFolder();
    ~PlaceNameFolder();
    PlaceNameFolder(const PlaceNameFolder&) = delete;
    PlaceNameFolder& operator=(const PlaceNameFolder&) = delete;

    std::string fold(std::string_view name);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A gazetteer file (layout in GazetteerFormat.h), memory-mapped: opening
// reads the header and the small row index only, and every query touches
// only the pages it needs. Every offset and index read from the file is
// checked against the file's bounds; a damaged record reads as absent, never
// as a crash. Immutable once open: the queries may run on any thread.
class Gazetteer {
  public:
    // The file at `path`, or none when it is missing, unreadable, not a
    // gazetteer or damaged in its structure; `error` then says which and why.
    static std::unique_ptr<Gazetteer> open(const std::filesystem::path& path, std::string* error = nullptr);
    ~Gazetteer();
    Gazetteer(const Gazetteer&) = delete;
    Gazetteer& operator=(const Gazetteer&) = delete;

    struct Place {
        std::uint32_t index = 0;
        double latitude = 0;
        double longitude = 0;
        std::uint32_t population = 0;
        std::string_view name;
        std::string_view foldedName;
        // Empty when unknown.
        std::string_view region;
        std::string_view countryCode;
        // The larger place this one is a section (district) of.
        std::optional<std::uint32_t> parent;
        bool isSection = false;
    };

    std::size_t placeCount() const { return placeCount_; }
    std::size_t fileSize() const { return size_; }
    // The place at `index`; none when the index is out of range or the
    // record is damaged (a name that is no valid UTF-8, a position out of
    // range, a reference outside the file).
    std::optional<Place> place(std::uint32_t index) const;

    struct Nearest {
        std::uint32_t index = 0;
        double metres = 0;
    };
    // The place nearest to `position` no more than `maxMetres` away (on a
    // sphere of the Earth's mean radius); none when there is none or the
    // position is not valid.
    std::optional<Nearest> nearest(const Coordinate& position, double maxMetres) const;

    // The indices of the places whose folded name begins with `foldedPrefix`
    // and that `accept` takes (all when it is empty), the most populous
    // first, at most `limit`. An empty prefix finds nothing.
    template <typename Accept>
    std::vector<std::uint32_t> placesWithPrefix(std::string_view foldedPrefix, std::size_t limit,
                                                Accept&& accept) const;
    std::vector<std::uint32_t> placesWithPrefix(std::string_view foldedPrefix, std::size_t limit) const {
        return placesWithPrefix(foldedPrefix, limit, [](const Place&) { return true; });
    }

  private:
    Gazetteer() = default;
    bool validate(std::string* error);
    std::string_view string(std::uint32_t reference) const;
    std::int32_t longitudeAt(std::uint32_t index) const;
    std::uint32_t rowStart(std::size_t row) const;
    // The range of name-order positions whose folded name begins with `prefix`.
    std::pair<std::size_t, std::size_t> prefixRange(std::string_view prefix) const;
    std::string_view foldedNameAtOrder(std::size_t position) const;
    std::uint32_t indexAtOrder(std::size_t position) const;
    std::uint32_t populationAt(std::uint32_t index) const;

    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t placeCount_ = 0;
    std::size_t countryCount_ = 0;
    std::size_t regionCount_ = 0;
    std::size_t rowCount_ = 0;
    std::int32_t rowHeight_ = 0;
    const unsigned char* places_ = nullptr;
    const unsigned char* rows_ = nullptr;
    const unsigned char* nameOrder_ = nullptr;
    const unsigned char* countries_ = nullptr;
    const unsigned char* regions_ = nullptr;
    const unsigned char* strings_ = nullptr;
    std::size_t stringsSize_ = 0;
};

template <typename Accept>
std::vector<std::uint32_t> Gazetteer::placesWithPrefix(std::string_view foldedPrefix, std::size_t limit,
                                                       Accept&& accept) const {
    if (foldedPrefix.empty() || limit == 0) {
        return {};
    }
    // Every match by population alone (cheap to read), then whole places
    // only for the most populous until enough are taken.
    struct Candidate {
        std::uint32_t population;
        std::uint32_t position;  // in name order: equal populations keep it
        std::uint32_t index;
    };
    const auto [first, last] = prefixRange(foldedPrefix);
    std::vector<Candidate> candidates;
    candidates.reserve(last - first);
    for (std::size_t at = first; at < last; ++at) {
        const std::uint32_t index = indexAtOrder(at);
        if (index < placeCount_) {
            candidates.push_back({populationAt(index), static_cast<std::uint32_t>(at), index});
        }
    }
    auto lessWanted = [](const Candidate& a, const Candidate& b) {
        return a.population != b.population ? a.population < b.population : a.position > b.position;
    };
    std::make_heap(candidates.begin(), candidates.end(), lessWanted);
    std::vector<std::uint32_t> out;
    for (auto end = candidates.end(); end != candidates.begin() && out.size() < limit; --end) {
        std::pop_heap(candidates.begin(), end, lessWanted);
        const Candidate& best = *(end - 1);
        auto candidate = place(best.index);
        if (candidate && accept(*candidate)) {
            out.push_back(best.index);
        }
    }
    return out;
}

// Place names in the form the app reads them: the nearest place to a
// position, the places whose name begins with a text, each as a placemark
// with the country's name in the asked language. Keeps the country names it
// made and a name folder, so use one per thread.
class GazetteerLookup {
  public:
    struct Options {
        // Farther than this from every known place: no place.
        double reverseRadiusMetres = 30'000;
        // Forward answers at most this many places.
        std::size_t maxForwardResults = 10;
    };

    GazetteerLookup(std::shared_ptr<const Gazetteer> gazetteer, Options options);
    explicit GazetteerLookup(std::shared_ptr<const Gazetteer> gazetteer)
        : GazetteerLookup(std::move(gazetteer), Options{}) {}
    ~GazetteerLookup();

    // The placemark of the nearest place, or none (see Geocoder).
    std::optional<Placemark> reverse(const Coordinate& position, const std::string& language);
    // The placemarks of the places whose name begins with `text` (see Geocoder).
    std::vector<Placemark> forward(std::string_view text, const std::string& language);

    // The placemark of one place: its name as locality (a section gives
    // its own name as sub-locality and its parent's as locality), region,
    // country code and the country's name in `language`; none when the
    // record is damaged.
    std::optional<Placemark> placemark(std::uint32_t index, const std::string& language);
    // The name of a country in `language` ("NO", "nb" -> "Norge"); the
    // code itself when the language knows no name for it.
    const std::string& countryName(std::string_view code, const std::string& language);

    const Gazetteer& gazetteer() const { return *gazetteer_; }

  private:
    std::shared_ptr<const Gazetteer> gazetteer_;
    Options options_;
    PlaceNameFolder folder_;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> countryNames_;
};

}  // namespace ridenear::platform::native
