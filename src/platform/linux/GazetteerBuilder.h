#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ridenear::platform::native {

// Turns GeoNames place data into a gazetteer file (GazetteerFormat.h).
//
// Inputs:
//  - places: the GeoNames "cities" table, one place per line, 19 columns
//    separated by tabs (id, name, ASCII name, alternate names, latitude,
//    longitude, feature class, feature code, country code, other country
//    codes, admin1 code, admin2 code, admin3 code, admin4 code, population,
//    elevation, terrain, time zone, date of change). Only populated places
//    (feature class P) are taken; sections of a place (feature code PPLX)
//    are kept as sections of the nearest larger place of their country.
//  - regions: a JSON array of {"code": "NO.18", "name": "Troms"}, the
//    names of the first-level administrative divisions by country and
//    admin1 code.
//  - current places (optional): a JSON array of {"name", "lat", "lng",
//    "country", "admin1"} from a newer release of the same data. A place
//    found there under the same country and name within about 5 km takes
//    its admin1 code from it, so that places keep their region after the
//    divisions of a country were redrawn.
// Empty lines and lines that begin with # are passed over. Lines that
// cannot be read (too few columns, a position out of range, a
// name that is empty, longer than 255 bytes or not UTF-8) are skipped and
// counted.
struct GazetteerSources {
    std::filesystem::path places;
    std::filesystem::path regions;
    std::optional<std::filesystem::path> currentPlaces;
};

struct GazetteerBuildReport {
    std::size_t places = 0;
    std::size_t skippedLines = 0;
    std::size_t sections = 0;
    std::size_t placesWithRegion = 0;
    std::size_t regionCodesUpdated = 0;
};

// The bytes of the gazetteer for the given inputs (the texts of the three
// files). Throws std::runtime_error when an input cannot be used at all (a
// regions or current-places text that is not the expected JSON).
std::string buildGazetteerImage(std::string_view places, std::string_view regionsJson,
                                std::optional<std::string_view> currentPlacesJson,
                                GazetteerBuildReport* report = nullptr);

// Reads the sources and writes the gazetteer to `output`, replacing it
// atomically (a process that has the old file mapped keeps reading it).
// Returns an empty string on success, else what failed.
std::string buildGazetteerFile(const GazetteerSources& sources, const std::filesystem::path& output,
                               GazetteerBuildReport* report = nullptr);

}  // namespace ridenear::platform::native
