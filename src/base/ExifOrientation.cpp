#include "base/ExifOrientation.h"

#include <cstddef>
#include <cstdint>

namespace ridenear::base {

namespace {

constexpr std::string_view kExifName("Exif\0\0", 6);
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kEntrySize = 12;

std::uint32_t byteAt(std::string_view data, std::size_t at) {
    return static_cast<unsigned char>(data[at]);
}

// Callers check that the bytes are there.
std::uint16_t read16(std::string_view data, std::size_t at, bool little) {
    const std::uint32_t b0 = byteAt(data, at);
    const std::uint32_t b1 = byteAt(data, at + 1);
    return static_cast<std::uint16_t>(little ? (b0 | (b1 << 8)) : ((b0 << 8) | b1));
}

std::uint32_t read32(std::string_view data, std::size_t at, bool little) {
    const std::uint32_t hi = read16(data, at, little);
    const std::uint32_t lo = read16(data, at + 2, little);
    return little ? (hi | (lo << 16)) : ((hi << 16) | lo);
}

}  // namespace

bool isExifBlock(std::string_view app1Payload) {
    return app1Payload.starts_with(kExifName);
}

int exifOrientation(std::string_view app1Payload) {
    if (!isExifBlock(app1Payload))
        return kExifUpright;
    // Offsets inside TIFF data count from its header.
    const std::string_view tiff = app1Payload.substr(kExifName.size());
    if (tiff.size() < 8)
        return kExifUpright;
    bool little = false;
    if (tiff.starts_with("II")) {
        little = true;
    } else if (!tiff.starts_with("MM")) {
        return kExifUpright;
    }
    if (read16(tiff, 2, little) != 42)
        return kExifUpright;
    const std::size_t directory = read32(tiff, 4, little);
    if (directory > tiff.size() - 2)
        return kExifUpright;
    // Only the entries that are really there are looked at, whatever the
    // count claims; links to further directories are never followed.
    const std::size_t count = read16(tiff, directory, little);
    const std::size_t present = (tiff.size() - directory - 2) / kEntrySize;
    for (std::size_t i = 0; i < count && i < present; ++i) {
        const std::size_t entry = directory + 2 + kEntrySize * i;
        if (read16(tiff, entry, little) != kOrientationTag)
            continue;
        // One SHORT, kept in the entry's value field.
        if (read16(tiff, entry + 2, little) != kShortType || read32(tiff, entry + 4, little) != 1)
            return kExifUpright;
        const int value = read16(tiff, entry + 8, little);
        return value >= 1 && value <= 8 ? value : kExifUpright;
    }
    return kExifUpright;
}

}  // namespace ridenear::base
