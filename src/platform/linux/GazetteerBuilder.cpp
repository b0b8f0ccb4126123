/*
 * Builds the bytes of a gazetteer file from three inputs: the GeoNames place table, a regions JSON
 * array and an optional current-places JSON array. buildGazetteerImage parses each line into a
 * PlaceRow. It refreshes admin1 codes from the current data, gives each row region and country
 * indices into small tables, and folds its name. It then sorts the rows into file order;
 * linkSections must run after that sort, because it finds rows by latitude band through prefix
 * sums over that order, and the parent and name-order indices are positions in it. The six
 * sections are then laid out after a 128-byte header, and buildGazetteerFile adds file reading and
 * an atomic write around this.
 */
#include "platform/linux/GazetteerBuilder.h"

#include <boost/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/linux/AtomicFile.h"
#include "platform/linux/Gazetteer.h"
#include "platform/linux/GazetteerFormat.h"

namespace ridenear::platform::native {

static_assert(std::endian::native == std::endian::little, "the gazetteer file is written as little-endian");

namespace g = gazetteer;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Mean Earth radius; with it one degree of latitude is about 111,195 m, which linkSections uses to
// turn the 20 km reach into degrees.
constexpr double kEarthRadiusMetres = 6371008.8;
// A section belongs to the nearest larger place of its country within this distance.
constexpr double kSectionParentRadiusMetres = 20'000;
// A place of the current data is the same place when it lies this close (degrees).
constexpr double kSamePlaceDegrees = 0.05;
// 180 degrees in bands of 250,000 microdegrees gives 720 rows, numbered 0 to 719 by rowOf.
constexpr std::int32_t kRowCount = 180 * 1'000'000 / g::kRowHeightMicrodegrees;

// One place while the file is built; parent, region and countryIndex keep the format's sentinels
// until they are assigned.
struct PlaceRow {
    std::int32_t latitude = 0;   // microdegrees
    std::int32_t longitude = 0;  // microdegrees
    std::uint32_t population = 0;
    std::string name;
    // Name after PlaceNameFolder, or the name itself when folding leaves nothing or more than 255
    // bytes; the name-order section sorts on it.
    std::string folded;
    std::string country;
    std::string admin1;
    bool isSection = false;
    // Index into rows after the file-order sort, set by linkSections.
    std::uint32_t parent = g::kNoPlace;
    std::uint16_t region = g::kNoRegion;
    std::uint8_t countryIndex = g::kNoCountry;
};

// A place of the current data in degrees, not microdegrees; matched to rows by country and name,
// then by position.
struct CurrentPlace {
    double latitude = 0;
    double longitude = 0;
    std::string admin1;
};

// Rejects control bytes and DEL, so tabs and line breaks never reach a name, and caps the length
// at 255 so it fits the single length byte of the string table.
bool isValidName(std::string_view name) {
    if (name.empty() || name.size() > g::kMaxStringLength) {
        return false;
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return g::isWellFormedUtf8(name);
}

// Only two uppercase ASCII letters, so each code fills exactly the two bytes a country takes in
// its section.
bool isCountryCode(std::string_view code) {
    return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

// The whole text must be one finite number: trailing bytes, an empty text, inf and nan all give
// nullopt.
std::optional<double> parseDouble(std::string_view text) {
    double value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Range-checked in degrees, then rounded to the nearest microdegree: "59.9139" becomes 59,913,900
// and "-90" becomes -90,000,000.
std::optional<std::int32_t> toMicrodegrees(std::string_view text, double limit) {
    auto value = parseDouble(text);
    if (!value || *value < -limit || *value > limit) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(std::llround(*value * 1e6));
}

// Great-circle distance in metres; clamping h at 1 keeps asin in its domain when rounding pushes h
// just above 1 for nearly opposite points.
double haversineMetres(double lat1, double lon1, double lat2, double lon2) {
    const double r = kPi / 180.0;
    const double s = std::sin((lat2 - lat1) * r / 2);
    const double t = std::sin((lon2 - lon1) * r / 2);
    const double h = s * s + std::cos(lat1 * r) * std::cos(lat2 * r) * t * t;
    return 2 * kEarthRadiusMetres * std::asin(std::sqrt(std::min(1.0, h)));
}

// Latitude band of a position: 10,000,000 gives 100,000,000 / 250,000 = 400; the north pole,
// 90,000,000, gives 720 and is clamped into the last band, 719.
std::int32_t rowOf(std::int32_t latitude) {
    return std::clamp((latitude + 90'000'000) / g::kRowHeightMicrodegrees, 0, kRowCount - 1);
}

// A missing key, or a value that is neither string nor number, gives an empty text; numbers come
// back as their JSON text, so a numeric and a quoted "lat" both reach parseDouble.
std::string textField(const boost::json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value) {
        return {};
    }
    if (value->is_string()) {
        return std::string(value->get_string());
    }
    if (value->is_number()) {
        return boost::json::serialize(*value);
    }
    return {};
}

// Throws on malformed JSON or on a top-level value that is not an array, naming the input in the
// message.
boost::json::array parseArray(std::string_view text, const char* what) {
    boost::system::error_code ec;
    auto value = boost::json::parse(text, ec);
    if (ec || !value.is_array()) {
        throw std::runtime_error(std::string(what) + " is not a JSON array" +
                                 (ec ? ": " + ec.message() : ""));
    }
    return std::move(value.as_array());
}

// Maps each code to its name; entries without a code or with a name isValidName rejects are
// dropped, and for a repeated code emplace keeps the first.
std::map<std::string, std::string> readRegions(std::string_view json) {
    std::map<std::string, std::string> regions;
    for (const auto& entry : parseArray(json, "the regions")) {
        if (!entry.is_object()) {
            continue;
        }
        auto code = textField(entry.as_object(), "code");
        auto name = textField(entry.as_object(), "name");
        if (!code.empty() && isValidName(name)) {
            regions.emplace(std::move(code), std::move(name));
        }
    }
    return regions;
}

// Keyed by country, a tab, then name, keeping every entry of a key; entries without a readable
// position or an admin1 code are dropped.
std::unordered_map<std::string, std::vector<CurrentPlace>> readCurrentPlaces(std::string_view json) {
    std::unordered_map<std::string, std::vector<CurrentPlace>> current;
    for (const auto& entry : parseArray(json, "the current places")) {
        if (!entry.is_object()) {
            continue;
        }
        const auto& object = entry.as_object();
        auto latitude = parseDouble(textField(object, "lat"));
        auto longitude = parseDouble(textField(object, "lng"));
        auto admin1 = textField(object, "admin1");
        if (!latitude || !longitude || admin1.empty()) {
            continue;
        }
        current[textField(object, "country") + '\t' + textField(object, "name")].push_back(
            {*latitude, *longitude, std::move(admin1)});
    }
    return current;
}

// One line of the GeoNames table, or none when it cannot be read.
std::optional<PlaceRow> readPlaceLine(std::string_view line, bool* notAPlace) {
    // At most 19 fields are split off; on a line with more tabs the last field keeps only the text
    // before its own tab.
    std::string_view fields[19];
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 19) {
        const auto tab = line.find('\t', start);
        fields[count++] = line.substr(start, tab == std::string_view::npos ? line.npos : tab - start);
        if (tab == std::string_view::npos) {
            break;
        }
        start = tab + 1;
    }
    // Population is field 14, so a line with fewer than 15 fields cannot give a complete place.
    if (count < 15) {
        return std::nullopt;
    }
    // Not a populated place: flagged so the caller does not count it as a skipped line.
    if (fields[6] != "P") {
        *notAPlace = true;
        return std::nullopt;
    }
    PlaceRow row;
    auto latitude = toMicrodegrees(fields[4], 90);
    auto longitude = toMicrodegrees(fields[5], 180);
    // An empty country code is accepted; only a non-empty one must be two uppercase letters.
    if (!latitude || !longitude || !isValidName(fields[1]) ||
        (!fields[8].empty() && !isCountryCode(fields[8]))) {
        return std::nullopt;
    }
    row.latitude = *latitude;
    row.longitude = *longitude;
    row.name = std::string(fields[1]);
    row.country = std::string(fields[8]);
    row.admin1 = std::string(fields[10]);
    // Only feature code PPLX marks a section.
    row.isSection = fields[7] == "PPLX";
    if (!fields[14].empty()) {
        std::uint64_t population = 0;
        auto [ptr, ec] =
            std::from_chars(fields[14].data(), fields[14].data() + fields[14].size(), population);
        if (ec != std::errc() || ptr != fields[14].data() + fields[14].size()) {
            return std::nullopt;
        }
        // Populations above 4,294,967,295 are clamped to the u32 range, while a value that is not
        // all digits rejects the line.
        row.population = static_cast<std::uint32_t>(std::min<std::uint64_t>(population, 0xffffffffu));
    }
    return row;
}

// Links every section to the nearest non-section place of its country that
// is more populous and lies within kSectionParentRadiusMetres. `rows` is in
// file order (by latitude row, then longitude).
void linkSections(std::vector<PlaceRow>& rows, std::size_t* sections) {
    // rowStarts[r] becomes the index of the first row in band r and rowStarts[720] becomes
    // rows.size(); this holds only because rows is already sorted by band.
    std::vector<std::uint32_t> rowStarts(kRowCount + 1, 0);
    for (const auto& row : rows) {
        ++rowStarts[static_cast<std::size_t>(rowOf(row.latitude)) + 1];
    }
    for (std::size_t r = 1; r < rowStarts.size(); ++r) {
        rowStarts[r] += rowStarts[r - 1];
    }
    // 20,000 m over about 111,195 m per degree is about 0.18 degrees of latitude.
    const double reachDegrees = kSectionParentRadiusMetres / (kEarthRadiusMetres * kPi / 180.0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& section = rows[i];
        if (!section.isSection) {
            continue;
        }
        const double lat = section.latitude / 1e6;
        const double lon = section.longitude / 1e6;
        // Bands that can hold a parent: at latitude 10.0 the reach spans 9.82 to 10.18, that is
        // bands 399 and 400.
        const int firstRow = rowOf(static_cast<std::int32_t>(std::floor((lat - reachDegrees) * 1e6)));
        const int lastRow = rowOf(static_cast<std::int32_t>(std::ceil((lat + reachDegrees) * 1e6)));
        double best = std::numeric_limits<double>::infinity();
        std::uint32_t bestIndex = g::kNoPlace;
        for (int r = firstRow; r <= lastRow; ++r) {
            for (std::uint32_t j = rowStarts[static_cast<std::size_t>(r)];
                 j < rowStarts[static_cast<std::size_t>(r) + 1]; ++j) {
                const auto& other = rows[j];
                // A parent must be a non-section of the same country with strictly more people;
                // equal populations never link.
                if (other.isSection || other.country != section.country ||
                    other.population <= section.population) {
                    continue;
                }
                // Cheap rejection before measuring on the sphere.
                if (std::abs(other.latitude / 1e6 - lat) > reachDegrees) {
                    continue;
                }
                const double metres = haversineMetres(lat, lon, other.latitude / 1e6, other.longitude / 1e6);
                // Strict < keeps the first of equally distant candidates, the earlier one in file
                // order.
                if (metres <= kSectionParentRadiusMetres && metres < best) {
                    best = metres;
                    bestIndex = j;
                }
            }
        }
        section.parent = bestIndex;
        // A section that found no parent becomes an ordinary place here, and sections checked
        // after it can then take it as their parent.
        if (bestIndex != g::kNoPlace) {
            ++*sections;
        } else {
            section.isSection = false;  // a district of nothing known: a place of its own
        }
    }
}

// Strings section built on the fly: each distinct text is stored once as a length byte followed by
// its bytes, and add returns its offset. Adding "abc" to a fresh table returns 1, and the next new
// text starts at 5.
class StringTable {
  public:
    StringTable() { bytes_.push_back('\0'); }  // offset 0: the empty string

    // Callers pass texts of at most 255 bytes, as the length is stored in one byte.
    std::uint32_t add(const std::string& text) {
        if (text.empty()) {
            return 0;
        }
        auto [at, inserted] = offsets_.try_emplace(text, 0);
        if (inserted) {
            // Offsets are u32, so the section may not grow past 4 GiB.
            if (bytes_.size() + text.size() + 1 > std::numeric_limits<std::uint32_t>::max()) {
                throw std::runtime_error("the strings do not fit into a gazetteer");
            }
            at->second = static_cast<std::uint32_t>(bytes_.size());
            bytes_.push_back(static_cast<char>(text.size()));
            bytes_ += text;
        }
        return at->second;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
    std::unordered_map<std::string, std::uint32_t> offsets_;
};

// Zero-fills up to the next multiple of 8: a size of 130 becomes 136, and 128 stays 128.
void pad(std::string& out) {
    out.resize((out.size() + 7) / 8 * 8, '\0');
}

}  // namespace

std::string buildGazetteerImage(std::string_view places, std::string_view regionsJson,
                                std::optional<std::string_view> currentPlacesJson,
                                GazetteerBuildReport* report) {
    // Without a report the counts go to a local that is discarded; either way they start at zero.
    GazetteerBuildReport local;
    GazetteerBuildReport& r = report ? *report : local;
    r = {};
    const auto regionNames = readRegions(regionsJson);
    std::unordered_map<std::string, std::vector<CurrentPlace>> current;
    if (currentPlacesJson) {
        current = readCurrentPlaces(*currentPlacesJson);
    }

    std::vector<PlaceRow> rows;
    std::size_t start = 0;
    while (start < places.size()) {
        auto end = places.find('\n', start);
        if (end == std::string_view::npos) {
            end = places.size();
        }
        std::string_view line = places.substr(start, end - start);
        start = end + 1;
        // Lines ending in CR LF are read like lines ending in LF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        bool notAPlace = false;
        auto row = readPlaceLine(line, &notAPlace);
        if (!row) {
            if (!notAPlace) {
                ++r.skippedLines;
            }
            continue;
        }
        // Keeps every place index below kNoPlace, so the sentinel never names a real place.
        if (rows.size() + 1 >= g::kNoPlace) {
            throw std::runtime_error("too many places for a gazetteer");
        }
        rows.push_back(std::move(*row));
    }

    // Regions (refreshed from the current data where it knows the place)
    // and countries as small tables the places point into.
    std::map<std::string, std::uint16_t> regionIndex;
    std::vector<std::string> regionList;
    std::map<std::string, std::uint8_t> countryIndex;
    std::vector<std::string> countryList;
    PlaceNameFolder folder;
    for (auto& row : rows) {
        // Only the first current place within 0.05 degrees in both latitude and longitude is used;
        // a match with the same admin1 still ends the search.
        if (auto found = current.find(row.country + '\t' + row.name); found != current.end()) {
            for (const auto& candidate : found->second) {
                if (std::abs(candidate.latitude - row.latitude / 1e6) <= kSamePlaceDegrees &&
                    std::abs(candidate.longitude - row.longitude / 1e6) <= kSamePlaceDegrees) {
                    if (candidate.admin1 != row.admin1) {
                        row.admin1 = candidate.admin1;
                        ++r.regionCodesUpdated;
                    }
                    break;
                }
            }
        }
        if (!row.country.empty() && !row.admin1.empty()) {
            // The country, a dot and the admin1 code form the key looked up in readRegions' map; a
            // code with no name leaves the place without a region.
            const std::string code = row.country + '.' + row.admin1;
            if (auto name = regionNames.find(code); name != regionNames.end()) {
                // Indices follow the order of first use in input order, before the sort.
                auto [at, inserted] =
                    regionIndex.try_emplace(code, static_cast<std::uint16_t>(regionList.size()));
                if (inserted) {
                    // At most 65,535 regions, so 0xffff stays free for kNoRegion.
                    if (regionList.size() >= g::kNoRegion) {
                        throw std::runtime_error("too many regions for a gazetteer");
                    }
                    regionList.push_back(name->second);
                }
                row.region = at->second;
                ++r.placesWithRegion;
            }
        }
        if (!row.country.empty()) {
            auto [at, inserted] =
                countryIndex.try_emplace(row.country, static_cast<std::uint8_t>(countryList.size()));
            if (inserted) {
                // At most 255 countries, keeping 0xff for kNoCountry.
                if (countryList.size() >= g::kNoCountry) {
                    throw std::runtime_error("too many countries for a gazetteer");
                }
                countryList.push_back(row.country);
            }
            row.countryIndex = at->second;
        }
        row.folded = folder.fold(row.name);
        if (row.folded.empty() || row.folded.size() > g::kMaxStringLength) {
            row.folded = row.name;  // a name that folds to nothing is found as written
        }
    }

    // File order: by latitude row, then longitude (then the rest, so that
    // the same input always gives the same bytes).
    std::sort(rows.begin(), rows.end(), [](const PlaceRow& a, const PlaceRow& b) {
        const std::int32_t rowA = rowOf(a.latitude);
        const std::int32_t rowB = rowOf(b.latitude);
        // Ties on band and longitude fall back to latitude, name and country, so std::sort, which
        // is not stable, still gives the same order for the same input.
        return std::tie(rowA, a.longitude, a.latitude, a.name, a.country) <
               std::tie(rowB, b.longitude, b.latitude, b.name, b.country);
    });
    // Must follow the sort, since linkSections relies on band order and stores indices of the
    // sorted rows.
    linkSections(rows, &r.sections);
    r.places = rows.size();

    std::vector<std::uint32_t> nameOrder(rows.size());
    for (std::uint32_t i = 0; i < nameOrder.size(); ++i) {
        nameOrder[i] = i;
    }
    // std::string compares bytes as unsigned char, the bytewise order the format names; equal
    // folded names put the larger population first, then the lower index.
    std::sort(nameOrder.begin(), nameOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (rows[a].folded != rows[b].folded) {
            return rows[a].folded < rows[b].folded;
        }
        if (rows[a].population != rows[b].population) {
            return rows[a].population > rows[b].population;
        }
        return a < b;
    });

    StringTable strings;
    // Record i is place i of the sorted rows.
    std::string placeBytes(rows.size() * g::kPlaceSize, '\0');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        auto* record = reinterpret_cast<unsigned char*>(placeBytes.data() + i * g::kPlaceSize);
        g::store<std::int32_t>(record + g::kPlaceLatitude, row.latitude);
        g::store<std::int32_t>(record + g::kPlaceLongitude, row.longitude);
        g::store<std::uint32_t>(record + g::kPlacePopulation, row.population);
        // Identical texts, such as a name that folding leaves unchanged, share one offset.
        g::store<std::uint32_t>(record + g::kPlaceName, strings.add(row.name));
        g::store<std::uint32_t>(record + g::kPlaceFoldedName, strings.add(row.folded));
        // Places that stopped being sections in linkSections store kNoPlace.
        g::store<std::uint32_t>(record + g::kPlaceParent, row.isSection ? row.parent : g::kNoPlace);
        g::store<std::uint16_t>(record + g::kPlaceRegion, row.region);
        record[g::kPlaceCountry] = row.countryIndex;
        record[g::kPlaceFlags] = row.isSection ? g::kFlagSection : 0;
    }
    // The same band prefix sums as in linkSections: 721 entries, the last equal to the place
    // count.
    std::string rowBytes((kRowCount + 1) * g::kIndexSize, '\0');
    {
        std::vector<std::uint32_t> starts(kRowCount + 1, 0);
        for (const auto& row : rows) {
            ++starts[static_cast<std::size_t>(rowOf(row.latitude)) + 1];
        }
        for (std::size_t i = 1; i < starts.size(); ++i) {
            starts[i] += starts[i - 1];
        }
        for (std::size_t i = 0; i < starts.size(); ++i) {
            g::store<std::uint32_t>(reinterpret_cast<unsigned char*>(rowBytes.data() + i * g::kIndexSize),
                                    starts[i]);
        }
    }
    std::string orderBytes(nameOrder.size() * g::kIndexSize, '\0');
    for (std::size_t i = 0; i < nameOrder.size(); ++i) {
        g::store<std::uint32_t>(reinterpret_cast<unsigned char*>(orderBytes.data() + i * g::kIndexSize),
                                nameOrder[i]);
    }
    // Two bytes per country with no separators, so country i sits at byte 2 * i.
    std::string countryBytes;
    for (const auto& code : countryList) {
        countryBytes += code;
    }
    std::string regionBytes(regionList.size() * g::kRegionSize, '\0');
    for (std::size_t i = 0; i < regionList.size(); ++i) {
        g::store<std::uint32_t>(reinterpret_cast<unsigned char*>(regionBytes.data() + i * g::kRegionSize),
                                strings.add(regionList[i]));
    }

    // This order must match the Section enumeration that the reader indexes the section table
    // with.
    const std::string* sections[g::kSectionCount] = {&placeBytes,   &rowBytes,    &orderBytes,
                                                     &countryBytes, &regionBytes, &strings.bytes()};
    std::string out(g::kHeaderSize, '\0');
    auto* header = reinterpret_cast<unsigned char*>(out.data());
    std::copy(g::kMagic.begin(), g::kMagic.end(), out.begin());
    // Magic fills bytes 0 to 7, six u32 fields fill 8 to 31, and six 16-byte section entries fill
    // 32 to 127.
    g::store<std::uint32_t>(header + 8, g::kVersion);
    g::store<std::uint32_t>(header + 12, static_cast<std::uint32_t>(rows.size()));
    g::store<std::uint32_t>(header + 16, static_cast<std::uint32_t>(countryList.size()));
    g::store<std::uint32_t>(header + 20, static_cast<std::uint32_t>(regionList.size()));
    g::store<std::uint32_t>(header + 24, static_cast<std::uint32_t>(kRowCount));
    g::store<std::int32_t>(header + 28, g::kRowHeightMicrodegrees);
    std::uint64_t table[g::kSectionCount][2] = {};
    for (std::size_t s = 0; s < g::kSectionCount; ++s) {
        // Each section starts on an 8-byte boundary: with 3 places the places section runs from
        // 128 for 84 bytes, so rows begins at 216.
        pad(out);
        table[s][0] = out.size();
        table[s][1] = sections[s]->size();
        out += *sections[s];
    }
    // Appending may have reallocated out, so the pointer taken before the loop is stale.
    header = reinterpret_cast<unsigned char*>(out.data());
    for (std::size_t s = 0; s < g::kSectionCount; ++s) {
        g::store<std::uint64_t>(header + g::kSectionTableOffset + s * 16, table[s][0]);
        g::store<std::uint64_t>(header + g::kSectionTableOffset + s * 16 + 8, table[s][1]);
    }
    return out;
}

std::string buildGazetteerFile(const GazetteerSources& sources, const std::filesystem::path& output,
                               GazetteerBuildReport* report) {
    std::string places;
    std::string regions;
    std::string currentPlaces;
    std::string error;
    // A failed read with an empty message is reported as no such file.
    if (!readWholeFile(sources.places, places, error)) {
        return sources.places.string() + ": " + (error.empty() ? "no such file" : error);
    }
    if (!readWholeFile(sources.regions, regions, error)) {
        return sources.regions.string() + ": " + (error.empty() ? "no such file" : error);
    }
    if (sources.currentPlaces && !readWholeFile(*sources.currentPlaces, currentPlaces, error)) {
        return sources.currentPlaces->string() + ": " + (error.empty() ? "no such file" : error);
    }
    std::string image;
    // Exceptions from building become the returned message, so failures leave this function only
    // as its string.
    try {
        image = buildGazetteerImage(
            places, regions,
            sources.currentPlaces ? std::optional<std::string_view>(currentPlaces) : std::nullopt, report);
    } catch (const std::exception& e) {
        return e.what();
    }
    std::error_code ec;
    // Missing directories are created first; an error from that stays in ec and is not returned.
    if (output.has_parent_path()) {
        std::filesystem::create_directories(output.parent_path(), ec);
    }
    // The result of the atomic write is returned as it is.
    return writeFileAtomically(output, image, 0644);
}

}  // namespace ridenear::platform::native
