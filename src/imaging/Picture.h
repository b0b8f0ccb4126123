#pragma once

// Decoding and encoding of JPEG (libjpeg-turbo) and PNG (libpng) pictures,
// with the EXIF orientation of a JPEG and limits on the size a file may
// claim. Shared by the app's image codec and the service's picture store.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::imaging {

enum class Format { Jpeg, Png };

// The largest picture unpacked, so that a small file cannot claim a huge
// bitmap. Checked against the size in the header before anything else.
struct Limits {
    int maxSide = 8192;
    std::int64_t maxPixels = 24'000'000;
};

enum class Failure {
    NotAPicture,  // neither JPEG nor PNG, or empty
    Damaged,      // unreadable, cut short, or something after its end
    TooLarge,     // beyond the limits
    Unsupported,  // a CMYK JPEG, whose pixels are not unpacked
    OutOfMemory,
};

struct Error {
    Failure failure = Failure::Damaged;
    std::string message;  // readable, never empty
};

// What the header says. `width` and `height` are those of the stored
// pixels; `orientation` is the EXIF orientation (1 to 8, see
// base/ExifOrientation.h), 1 for a PNG and for a JPEG without one.
struct Header {
    Format format = Format::Jpeg;
    int width = 0;
    int height = 0;
    int orientation = 1;
    // The size of the picture as it is viewed, after the orientation.
    int uprightWidth() const;
    int uprightHeight() const;
};

// Four bytes a pixel in this order, rows without padding, alpha not
// premultiplied (255 for a JPEG). `Rgb` (three bytes) only for encoding.
enum class Layout { Rgba, Bgra, Rgb };

struct Picture {
    Header header;
    std::vector<std::uint8_t> pixels;  // header.width x header.height in the asked layout
};

template <class T>
struct Result {
    std::optional<T> value;
    std::optional<Error> error;  // set exactly when value is not
    bool ok() const { return value.has_value(); }
};

// By the signature alone.
std::optional<Format> formatOf(std::string_view bytes);

// The header alone, checked against the limits; the rest of the file is not
// looked at.
Result<Header> readHeader(std::string_view bytes, const Limits& limits);

// Decodes the whole file without keeping the pixels: accepted only when it
// is a complete JPEG or PNG within the limits. A PNG must end with its end
// chunk; a JPEG must decode without a warning. CMYK JPEGs are accepted.
Result<Header> check(std::string_view bytes, const Limits& limits);

// Decodes the whole file into `layout` (Rgba or Bgra) by the rules of
// `check`; CMYK JPEGs are refused (Unsupported).
Result<Picture> decode(std::string_view bytes, const Limits& limits, Layout layout);

// Baseline JPEG, 4:2:0, quality 1 to 100 (clamped). The pixels are Rgb, or
// Rgba laid on black. An orientation other than 1 (up to 8) is written as
// EXIF data. None for a size of zero or an encoder failure.
std::optional<std::string> encodeJpeg(const std::uint8_t* pixels, int width, int height, Layout layout,
                                      int quality, int orientation = 1);

// PNG with alpha from Rgba pixels. None for a size of zero or an encoder failure.
std::optional<std::string> encodePng(const std::uint8_t* rgba, int width, int height);

}  // namespace ridenear::imaging
