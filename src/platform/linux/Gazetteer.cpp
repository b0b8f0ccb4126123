/*
 * Reads a memory-mapped gazetteer file and turns its records into place names for the app. open
 * maps the file read-only, and validate checks the header, section table and row index and then
 * sets the section pointers that every accessor reads; after that nothing is written. nearest
 * scans the latitude rows around a position, binary-searching each row by longitude. prefixRange
 * binary-searches the name-order section by folded name. place decodes one record and treats
 * damaged fields as absent. PlaceNameFolder makes the folded key that queries are compared by, and
 * GazetteerLookup joins folder, gazetteer and cached ICU country names into Placemarks for reverse
 * and forward queries.
 */
#include "platform/linux/Gazetteer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/linux/GazetteerFormat.h"

namespace ridenear::platform::native {

// Integers are read straight from the mapping with no byte swapping, so only little-endian hosts
// can build this.
static_assert(std::endian::native == std::endian::little,
              "the gazetteer file is read in place as little-endian");

namespace g = gazetteer;

namespace {

// With this radius one degree of latitude is kMetresPerDegree, about 111,195 m, which nearest uses
// to turn a radius in metres into degrees.
constexpr double kEarthRadiusMetres = 6371008.8;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kMetresPerDegree = kEarthRadiusMetres * kRadiansPerDegree;
// Coordinates are stored as int32 microdegrees; 180 degrees is 180,000,000, well inside the int32
// range.
constexpr std::int64_t kMicro = 1'000'000;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Great-circle distance by the haversine formula. Clamping h to 1 keeps rounding from handing asin
// a value above 1, which would give NaN. Points one degree of latitude apart give about 111,195 m.
double haversineMetres(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = (lat2 - lat1) * kRadiansPerDegree;
    const double dLon = (lon2 - lon1) * kRadiansPerDegree;
    const double s = std::sin(dLat / 2);
    const double t = std::sin(dLon / 2);
    const double h = s * s + std::cos(lat1 * kRadiansPerDegree) * std::cos(lat2 * kRadiansPerDegree) * t * t;
    return 2 * kEarthRadiusMetres * std::asin(std::sqrt(std::min(1.0, h)));
}

// Returns an empty string when the text is nothing but whitespace, so a blank query part folds to
// nothing.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// --- PlaceNameFolder ---

struct PlaceNameFolder::Impl {
    // Created lazily on the first non-ASCII name. failed records that creation did not work, so
    // later calls go straight to the fallback instead of retrying.
    std::unique_ptr<icu::Transliterator> transliterator;
    bool failed = false;
};

PlaceNameFolder::PlaceNameFolder() : impl_(std::make_unique<Impl>()) {}
PlaceNameFolder::~PlaceNameFolder() = default;

// The ASCII path lower-cases only A to Z and copies every other byte, so "Oslo-Nord" becomes
// "oslo-nord" without touching ICU.
std::string PlaceNameFolder::fold(std::string_view name) {
    bool ascii = true;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(name);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    auto& transliterator = impl_->transliterator;
    // Built at most once per folder. If ICU cannot create the rule chain, every later call uses
    // foldCase, which lower-cases but keeps the diacritics.
    if (!transliterator && !impl_->failed) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        transliterator.reset(icu::Transliterator::createInstance(
            "NFD; [:Nonspacing Mark:] Remove; Latin-ASCII; Any-Lower; NFC", UTRANS_FORWARD, parseError,
            status));
        if (U_FAILURE(status)) {
            transliterator.reset();
            impl_->failed = true;
        }
    }
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    if (transliterator) {
        transliterator->transliterate(text);
    } else {
        text.foldCase();
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

// --- Gazetteer ---

std::unique_ptr<Gazetteer> Gazetteer::open(const std::filesystem::path& path, std::string* error) {
    // The reason is stored only when the caller passed an error string. Returning nullptr lets
    // each failure path be a single return.
    auto fail = [&](std::string why) -> std::unique_ptr<Gazetteer> {
        if (error) {
            *error = std::move(why);
        }
        return nullptr;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file gets a short message of its own; every other open error carries
        // strerror's text.
        return fail(errno == ENOENT ? "no such file" : std::string("cannot open: ") + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // A file shorter than the header is rejected before mapping. This also keeps a zero-length
    // mmap from being attempted.
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size < g::kHeaderSize) {
        ::close(fd);
        return fail("damaged: shorter than its header");
    }
    // errno is saved before close, which may change it. The descriptor can be closed right away
    // because the mapping stays valid on its own.
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int mapError = errno;
    ::close(fd);
    if (mapping == MAP_FAILED) {
        return fail(std::string("cannot map: ") + std::strerror(mapError));
    }
    // Queries touch a few scattered pages: no read-ahead of the whole file.
    ::madvise(mapping, size, MADV_RANDOM);
    ::madvise(mapping, size, MADV_NOHUGEPAGE);
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<Gazetteer> gazetteer(new Gazetteer());
    gazetteer->data_ = static_cast<const unsigned char*>(mapping);
    gazetteer->size_ = size;
    std::string why;
    // On failure the unique_ptr destroys the half-built object, and its destructor unmaps the
    // file.
    if (!gazetteer->validate(&why)) {
        return fail(std::move(why));
    }
    return gazetteer;
}

Gazetteer::~Gazetteer() {
    if (data_) {
        ::munmap(const_cast<unsigned char*>(data_), size_);
    }
}

// The order matters: counts first, then section bounds and sizes, then the pointers, then the row
// index. Accessors that skip bounds checks rely on every step having passed.
bool Gazetteer::validate(std::string* error) {
    auto fail = [&](std::string why) {
        *error = std::move(why);
        return false;
    };
    if (std::string_view(reinterpret_cast<const char*>(data_), g::kMagic.size()) != g::kMagic) {
        return fail("not a gazetteer file");
    }
    const auto version = g::load<std::uint32_t>(data_ + 8);
    if (version != g::kVersion) {
        return fail("gazetteer version " + std::to_string(version) + " is not supported (expected " +
                    std::to_string(g::kVersion) + ")");
    }
    placeCount_ = g::load<std::uint32_t>(data_ + 12);
    countryCount_ = g::load<std::uint32_t>(data_ + 16);
    regionCount_ = g::load<std::uint32_t>(data_ + 20);
    rowCount_ = g::load<std::uint32_t>(data_ + 24);
    rowHeight_ = g::load<std::int32_t>(data_ + 28);
    // Counts must stay below the sentinels. kNoPlace must exceed every real index because nearest
    // uses it to mean "nothing found".
    if (placeCount_ >= g::kNoPlace || countryCount_ > g::kNoCountry || regionCount_ > g::kNoRegion) {
        return fail("damaged: impossible counts in the header");
    }
    // The rows must tile the 180 degrees exactly. For example, a height of 1,000,000 microdegrees
    // needs 180 rows, and row r starts at -90 + r degrees.
    if (rowHeight_ <= 0 || rowCount_ == 0 ||
        static_cast<std::int64_t>(rowCount_) * rowHeight_ != 180 * kMicro) {
        return fail("damaged: the latitude rows do not cover the globe");
    }
    // The row index has rowCount+1 entries, the last marking the end of the last row. The strings
    // section has no fixed size; its placeholder 0 is skipped in the loop below.
    const std::size_t expected[g::kSectionCount] = {
        placeCount_ * g::kPlaceSize,     (rowCount_ + 1) * g::kIndexSize, placeCount_ * g::kIndexSize,
        countryCount_ * g::kCountrySize, regionCount_ * g::kRegionSize,   0};
    const unsigned char* starts[g::kSectionCount] = {};
    for (std::size_t s = 0; s < g::kSectionCount; ++s) {
        const auto offset = g::load<std::uint64_t>(data_ + g::kSectionTableOffset + s * 16);
        const auto length = g::load<std::uint64_t>(data_ + g::kSectionTableOffset + s * 16 + 8);
        // Comparing length with size_ - offset, and not offset + length with size_, avoids
        // overflow in the sum once offset <= size_ is known.
        if (offset < g::kHeaderSize || offset > size_ || length > size_ - offset) {
            return fail("damaged: section " + std::to_string(s) + " lies outside the file (cut short?)");
        }
        if (s != g::kStrings && length != expected[s]) {
            return fail("damaged: section " + std::to_string(s) + " has the wrong size");
        }
        starts[s] = data_ + offset;
        if (s == g::kStrings) {
            stringsSize_ = static_cast<std::size_t>(length);
        }
    }
    if (stringsSize_ == 0) {
        return fail("damaged: no strings");
    }
    places_ = starts[g::kPlaces];
    rows_ = starts[g::kRows];
    nameOrder_ = starts[g::kNameOrder];
    countries_ = starts[g::kCountries];
    regions_ = starts[g::kRegions];
    strings_ = starts[g::kStrings];
    // The row index is small and every spatial query trusts it: check it whole.
    std::uint32_t previous = 0;
    // The starts must rise from 0 to placeCount without falling, so rowStart(r)..rowStart(r+1) is
    // always a valid range of places. For example, [0,4,4,9] with 9 places passes, and the middle
    // row is empty.
    for (std::size_t r = 0; r <= rowCount_; ++r) {
        const std::uint32_t start = rowStart(r);
        if (start < previous || start > placeCount_ || (r == 0 && start != 0)) {
            return fail("damaged: the row index is out of order");
        }
        previous = start;
    }
    if (previous != placeCount_) {
        return fail("damaged: the row index does not cover every place");
    }
    return true;
}

// Unchecked; callers pass row <= rowCount_, which validate has proved readable.
std::uint32_t Gazetteer::rowStart(std::size_t row) const {
    return g::load<std::uint32_t>(rows_ + row * g::kIndexSize);
}

// Unchecked; callers pass index < placeCount_.
std::int32_t Gazetteer::longitudeAt(std::uint32_t index) const {
    return g::load<std::int32_t>(places_ + std::size_t{index} * g::kPlaceSize + g::kPlaceLongitude);
}

// A string is a one-byte length followed by that many bytes, so it holds at most 255 bytes. A
// reference at the last byte of the section allows only length 0. Text out of bounds or not valid
// UTF-8 comes back empty, and place treats that as damage.
std::string_view Gazetteer::string(std::uint32_t reference) const {
    if (reference >= stringsSize_) {
        return {};
    }
    const std::size_t length = strings_[reference];
    if (length > stringsSize_ - reference - 1) {
        return {};
    }
    std::string_view text(reinterpret_cast<const char*>(strings_ + reference + 1), length);
    return g::isWellFormedUtf8(text) ? text : std::string_view{};
}

std::optional<Gazetteer::Place> Gazetteer::place(std::uint32_t index) const {
    if (index >= placeCount_) {
        return std::nullopt;
    }
    const unsigned char* record = places_ + std::size_t{index} * g::kPlaceSize;
    Place p;
    p.index = index;
    const auto latitude = g::load<std::int32_t>(record + g::kPlaceLatitude);
    const auto longitude = g::load<std::int32_t>(record + g::kPlaceLongitude);
    // A position outside the valid degree range marks the record as damaged.
    if (latitude < -90 * kMicro || latitude > 90 * kMicro || longitude < -180 * kMicro ||
        longitude > 180 * kMicro) {
        return std::nullopt;
    }
    // Converts microdegrees to degrees, for example 59,913,900 to 59.9139.
    p.latitude = static_cast<double>(latitude) / kMicro;
    p.longitude = static_cast<double>(longitude) / kMicro;
    p.population = g::load<std::uint32_t>(record + g::kPlacePopulation);
    p.name = string(g::load<std::uint32_t>(record + g::kPlaceName));
    p.foldedName = string(g::load<std::uint32_t>(record + g::kPlaceFoldedName));
    if (p.name.empty() || p.foldedName.empty()) {
        return std::nullopt;
    }
    const auto parent = g::load<std::uint32_t>(record + g::kPlaceParent);
    // A parent that is out of range or points to the record itself is dropped, but the place is
    // still returned.
    if (parent < placeCount_ && parent != index) {
        p.parent = parent;
    }
    const auto region = g::load<std::uint16_t>(record + g::kPlaceRegion);
    // A region index out of range leaves the region empty instead of rejecting the place.
    if (region < regionCount_) {
        p.region = string(g::load<std::uint32_t>(regions_ + std::size_t{region} * g::kRegionSize));
    }
    const auto country = record[g::kPlaceCountry];
    if (country < countryCount_) {
        std::string_view code(
            reinterpret_cast<const char*>(countries_ + std::size_t{country} * g::kCountrySize),
            g::kCountrySize);
        // Only two upper-case ASCII letters are taken as a code; anything else leaves countryCode
        // empty.
        if (code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z') {
            p.countryCode = code;
        }
    }
    p.isSection = (record[g::kPlaceFlags] & g::kFlagSection) != 0;
    return p;
}

std::optional<Gazetteer::Nearest> Gazetteer::nearest(const Coordinate& position, double maxMetres) const {
    // Writing !(maxMetres >= 0) also rejects NaN, which a plain maxMetres < 0 test would let
    // through.
    if (!isValidCoordinate(position) || !(maxMetres >= 0) || placeCount_ == 0) {
        return std::nullopt;
    }
    const double lat = position.latitude;
    const double lon = position.longitude;
    // The radius as degrees of latitude: 30,000 m is about 0.2698 degrees.
    const double reachDegrees = maxMetres / kMetresPerDegree;
    const double southEdge = std::max(-90.0, lat - reachDegrees);
    const double northEdge = std::min(90.0, lat + reachDegrees);
    // A degree of longitude shrinks with cos(latitude), so the box's latitude farthest from the
    // equator sets the widest span needed. For example, at 60 degrees 0.2698 becomes 0.5396
    // degrees, or 539,600+1 microdegrees.
    const double widestLatitude = std::max(std::abs(southEdge), std::abs(northEdge));
    const double widestCos = std::cos(widestLatitude * kRadiansPerDegree);
    // How far east and west the search reaches, in microdegrees; the whole
    // row near the poles.
    const bool wholeRows = widestCos < 1e-9 || reachDegrees / widestCos >= 180.0;
    const auto reach =
        wholeRows ? 180 * kMicro : static_cast<std::int64_t>(std::ceil(reachDegrees / widestCos * 1e6)) + 1;
    const auto lonMicro = static_cast<std::int64_t>(std::llround(lon * 1e6));
    std::pair<std::int64_t, std::int64_t> spans[2];
    int spanCount = 1;
    if (wholeRows) {
        spans[0] = {-180 * kMicro, 180 * kMicro};
    } else {
        // A span crossing the antimeridian is split in two. For example, 179.9 with a reach of 0.5
        // gives [179.4, 180] and [-180, -179.6].
        const std::int64_t west = lonMicro - reach;
        const std::int64_t east = lonMicro + reach;
        if (west < -180 * kMicro) {
            spans[0] = {-180 * kMicro, east};
            spans[1] = {west + 360 * kMicro, 180 * kMicro};
            spanCount = 2;
        } else if (east > 180 * kMicro) {
            spans[0] = {west, 180 * kMicro};
            spans[1] = {-180 * kMicro, east - 360 * kMicro};
            spanCount = 2;
        } else {
            spans[0] = {west, east};
        }
    }
    // Far from the poles a flat projection around the position ranks the
    // candidates as well as the sphere does at these distances, for a
    // fraction of the cost; near them every candidate is measured.
    const bool flat = widestLatitude < 80.0;
    // The flat projection scales longitude by the query's own latitude, not the box edge.
    const double cosLat = std::cos(lat * kRadiansPerDegree);
    // The flat score is in squared degrees. The 0.01% margin keeps rounding from dropping a place
    // right at the radius, since the exact spherical check at the end decides.
    const double reachSquared = reachDegrees * reachDegrees * 1.0001;

    // Maps the box's south edge to its row. The clamp puts the north pole, whose row number would
    // equal rowCount, into the last row. For example, -89.9 with 1,000,000-microdegree rows is row
    // 0.
    const auto firstRow = static_cast<std::size_t>(std::clamp<std::int64_t>(
        (static_cast<std::int64_t>(std::floor((southEdge + 90.0) * 1e6))) / rowHeight_, 0,
        static_cast<std::int64_t>(rowCount_) - 1));
    const auto lastRow = static_cast<std::size_t>(std::clamp<std::int64_t>(
        (static_cast<std::int64_t>(std::floor((northEdge + 90.0) * 1e6))) / rowHeight_, 0,
        static_cast<std::int64_t>(rowCount_) - 1));

    // Flat scores and metre scores are never mixed in one call, because flat is fixed before the
    // scan.
    std::uint32_t bestIndex = g::kNoPlace;
    double bestScore = std::numeric_limits<double>::infinity();
    for (std::size_t row = firstRow; row <= lastRow; ++row) {
        const std::uint32_t rowBegin = rowStart(row);
        const std::uint32_t rowEnd = rowStart(row + 1);
        for (int s = 0; s < spanCount; ++s) {
            const auto [west, east] = spans[s];
            // The first place of the row at or east of the span's west edge.
            std::uint32_t lo = rowBegin;
            std::uint32_t hi = rowEnd;
            while (lo < hi) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                if (longitudeAt(mid) < west) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            for (std::uint32_t i = lo; i < rowEnd; ++i) {
                const unsigned char* record = places_ + std::size_t{i} * g::kPlaceSize;
                const auto placeLon = g::load<std::int32_t>(record + g::kPlaceLongitude);
                // Because of that order, every later place in the row lies farther east, so the
                // scan can stop.
                if (placeLon > east) {
                    break;
                }
                const double placeLat =
                    static_cast<double>(g::load<std::int32_t>(record + g::kPlaceLatitude)) / 1e6;
                double score;
                if (flat) {
                    // Wraps the difference for places reached through the other half of a split
                    // span. For example, a place at -179.8 seen from 179.9 gives -359.7, which
                    // becomes 0.3.
                    double dLon = static_cast<double>(placeLon) / 1e6 - lon;
                    if (dLon > 180.0) {
                        dLon -= 360.0;
                    } else if (dLon < -180.0) {
                        dLon += 360.0;
                    }
                    const double dx = dLon * cosLat;
                    const double dy = placeLat - lat;
                    score = dx * dx + dy * dy;
                    if (score > reachSquared) {
                        continue;
                    }
                } else {
                    // Near the poles the score is in metres and is not filtered here; the final
                    // check against maxMetres handles that.
                    score = haversineMetres(lat, lon, placeLat, static_cast<double>(placeLon) / 1e6);
                }
                // The comparison is strict, so on equal scores the first place scanned wins.
                if (score < bestScore) {
                    bestScore = score;
                    bestIndex = i;
                }
            }
        }
    }
    if (bestIndex == g::kNoPlace) {
        return std::nullopt;
    }
    const unsigned char* record = places_ + std::size_t{bestIndex} * g::kPlaceSize;
    // The winner is measured again on the sphere, so the reported metres and the radius test are
    // exact even when the ranking was flat.
    const double metres = haversineMetres(
        lat, lon, static_cast<double>(g::load<std::int32_t>(record + g::kPlaceLatitude)) / 1e6,
        static_cast<double>(g::load<std::int32_t>(record + g::kPlaceLongitude)) / 1e6);
    if (!(metres <= maxMetres)) {
        return std::nullopt;
    }
    return Nearest{bestIndex, metres};
}

// Unchecked; position must be below placeCount_.
std::uint32_t Gazetteer::indexAtOrder(std::size_t position) const {
    return g::load<std::uint32_t>(nameOrder_ + position * g::kIndexSize);
}

std::uint32_t Gazetteer::populationAt(std::uint32_t index) const {
    return g::load<std::uint32_t>(places_ + std::size_t{index} * g::kPlaceSize + g::kPlacePopulation);
}

// An entry pointing past the places reads as an empty name, which sorts before any non-empty
// prefix.
std::string_view Gazetteer::foldedNameAtOrder(std::size_t position) const {
    const auto index = indexAtOrder(position);
    if (index >= placeCount_) {
        return {};
    }
    return string(g::load<std::uint32_t>(places_ + std::size_t{index} * g::kPlaceSize + g::kPlaceFoldedName));
}

// This needs the name-order section sorted by folded name in byte order. For example, with [ber,
// berg, bergen, bern] and prefix "berg", the first search gives 1 and the second gives 3.
std::pair<std::size_t, std::size_t> Gazetteer::prefixRange(std::string_view prefix) const {
    // First name not below the prefix, then the first that no longer starts with it.
    std::size_t lo = 0;
    std::size_t hi = placeCount_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (foldedNameAtOrder(mid) < prefix) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const std::size_t first = lo;
    hi = placeCount_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // Cutting the name to the prefix's length makes every name that starts with the prefix
        // compare equal, so the search ends at the first name that is greater.
        if (foldedNameAtOrder(mid).substr(0, prefix.size()) <= prefix) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return {first, lo};
}

// --- GazetteerLookup ---

GazetteerLookup::GazetteerLookup(std::shared_ptr<const Gazetteer> gazetteer, Options options)
    : gazetteer_(std::move(gazetteer)), options_(options) {}

GazetteerLookup::~GazetteerLookup() = default;

// The cache is keyed by (language, code). std::map nodes do not move, so the returned reference
// stays valid across later inserts.
const std::string& GazetteerLookup::countryName(std::string_view code, const std::string& language) {
    auto key = std::make_pair(language, std::string(code));
    auto found = countryNames_.find(key);
    if (found != countryNames_.end()) {
        return found->second;
    }
    icu::UnicodeString display;
    // A locale with only a country is enough to ask ICU for that country's display name in the
    // requested language.
    icu::Locale("", key.second.c_str()).getDisplayCountry(icu::Locale(language.c_str()), display);
    std::string name;
    display.toUTF8String(name);
    // When ICU gives nothing, the code itself is cached and returned.
    if (name.empty()) {
        name = key.second;
    }
    return countryNames_.emplace(std::move(key), std::move(name)).first->second;
}

std::optional<Placemark> GazetteerLookup::placemark(std::uint32_t index, const std::string& language) {
    auto p = gazetteer_->place(index);
    if (!p) {
        return std::nullopt;
    }
    Placemark placemark;
    placemark.name = std::string(p->name);
    placemark.locality = std::string(p->name);
    // If a section's parent record is damaged, the section keeps its own name as locality and gets
    // no sub-locality.
    if (p->isSection && p->parent) {
        if (auto parent = gazetteer_->place(*p->parent)) {
            placemark.subLocality = std::string(p->name);
            placemark.locality = std::string(parent->name);
        }
    }
    if (!p->region.empty()) {
        placemark.administrativeArea = std::string(p->region);
    }
    if (!p->countryCode.empty()) {
        placemark.isoCountryCode = std::string(p->countryCode);
        placemark.country = countryName(p->countryCode, language);
    }
    placemark.latitude = p->latitude;
    placemark.longitude = p->longitude;
    return placemark;
}

std::optional<Placemark> GazetteerLookup::reverse(const Coordinate& position, const std::string& language) {
    auto found = gazetteer_->nearest(position, options_.reverseRadiusMetres);
    if (!found) {
        return std::nullopt;
    }
    return placemark(found->index, language);
}

std::vector<Placemark> GazetteerLookup::forward(std::string_view text, const std::string& language) {
    // "name, qualifier, ...": the name is a prefix of the place's name, each
    // qualifier a prefix of its region, of its country's name (in the asked
    // language or in English) or its country code.
    std::vector<std::string> parts;
    // Splits on every comma. For example, "Bergen, Vestland, no" gives the parts "Bergen",
    // "Vestland" and "no"; every qualifier must match.
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        // With no comma left, npos takes the rest of the text.
        parts.push_back(
            trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    const std::string prefix = folder_.fold(parts.front());
    // A blank name part finds nothing, whatever qualifiers follow.
    if (prefix.empty()) {
        return {};
    }
    std::vector<std::string> qualifiers;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // Empty parts such as the one in "Bergen,,NO" are skipped instead of failing every place.
        if (!parts[i].empty()) {
            qualifiers.push_back(folder_.fold(parts[i]));
        }
    }
    // Memoizes folded region and country names across candidates. std::less<> lets a string_view
    // find a key without building a string.
    std::map<std::string, std::string, std::less<>> foldedCache;
    // Returns a reference into the map, which stays valid while the map grows.
    auto folded = [&](std::string_view name) -> const std::string& {
        auto at = foldedCache.find(name);
        if (at == foldedCache.end()) {
            at = foldedCache.emplace(std::string(name), folder_.fold(name)).first;
        }
        return at->second;
    };
    auto accept = [&](const Gazetteer::Place& p) {
        for (const auto& q : qualifiers) {
            const bool matches =
                (!p.region.empty() && startsWith(folded(p.region), q)) ||
                (!p.countryCode.empty() &&
                 (folded(p.countryCode) == q || startsWith(folded(countryName(p.countryCode, language)), q) ||
                  startsWith(folded(countryName(p.countryCode, "en")), q)));
            if (!matches) {
                return false;
            }
        }
        return true;
    };
    std::vector<Placemark> out;
    // accept runs on candidates in order of population, and the limit counts only accepted places.
    for (auto index : gazetteer_->placesWithPrefix(prefix, options_.maxForwardResults, accept)) {
        if (auto placemark = this->placemark(index, language)) {
            out.push_back(std::move(*placemark));
        }
    }
    return out;
}

}  // namespace ridenear::platform::native
