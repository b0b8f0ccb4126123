#pragma once

// The layout of a gazetteer file, shared by the writer (GazetteerBuilder) and
// the reader (Gazetteer). Little-endian throughout; records have fixed sizes
// and are read with memcpy, so nothing in the file needs to be aligned.
//
//   header      128 bytes, see below
//   places      placeCount records of kPlaceSize bytes, ordered by latitude
//               row (south to north), then by longitude (west to east)
//   rows        rowCount + 1 place indices: row r holds the places
//               [rows[r], rows[r + 1]); row r covers the latitudes from
//               -90 + r * rowHeight (included) to the next row
//   name order  placeCount place indices ordered by folded name (bytewise),
//               then by population, largest first
//   countries   countryCount two-letter ISO 3166 codes
//   regions     regionCount string references (the region's name)
//   strings     strings, each one length byte followed by that many bytes
//               of UTF-8; a string reference is an offset into this section
//               and offset 0 holds the empty string
//
// Header: magic (8 bytes), then u32 version, placeCount, countryCount,
// regionCount, rowCount, rowHeight (microdegrees), then for each of the six
// sections in the order above a u64 offset from the start of the file and a
// u64 size in bytes.
//
// Place record: i32 latitude and i32 longitude (microdegrees), u32
// population, u32 name, u32 folded name (string references), u32 parent
// (index of the place a section belongs to, or kNoPlace), u16 region (index,
// or kNoRegion), u8 country (index, or kNoCountry), u8 flags.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ridenear::platform::native::gazetteer {

inline constexpr std::string_view kMagic{"RNGAZET\x1a", 8};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kSectionCount = 6;
inline constexpr std::size_t kSectionTableOffset = 32;

enum Section : std::size_t { kPlaces, kRows, kNameOrder, kCountries, kRegions, kStrings };

inline constexpr std::size_t kPlaceSize = 28;
inline constexpr std::size_t kCountrySize = 2;
inline constexpr std::size_t kRegionSize = 4;
inline constexpr std::size_t kIndexSize = 4;
inline constexpr std::size_t kMaxStringLength = 255;

inline constexpr std::uint32_t kNoPlace = 0xffffffffu;
inline constexpr std::uint16_t kNoRegion = 0xffffu;
inline constexpr std::uint8_t kNoCountry = 0xffu;
// The place is a section (district) of a larger place, its parent.
inline constexpr std::uint8_t kFlagSection = 1;

// The latitude band of one row: a quarter of a degree (about 28 km).
inline constexpr std::int32_t kRowHeightMicrodegrees = 250'000;

// Field offsets inside a place record.
inline constexpr std::size_t kPlaceLatitude = 0;
inline constexpr std::size_t kPlaceLongitude = 4;
inline constexpr std::size_t kPlacePopulation = 8;
inline constexpr std::size_t kPlaceName = 12;
inline constexpr std::size_t kPlaceFoldedName = 16;
inline constexpr std::size_t kPlaceParent = 20;
inline constexpr std::size_t kPlaceRegion = 24;
inline constexpr std::size_t kPlaceCountry = 26;
inline constexpr std::size_t kPlaceFlags = 27;

// Little-endian loads and stores (the supported hosts are little-endian,
// which GazetteerBuilder.cpp and Gazetteer.cpp check at compile time).
template <typename T>
T load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void store(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// Strings of the file are well-formed UTF-8: no stray or missing
// continuation bytes, no overlong forms, no surrogates, nothing above
// U+10FFFF.
inline bool isWellFormedUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xbf) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

}  // namespace ridenear::platform::native::gazetteer
