/*
 * Decodes JPEG and PNG bytes to RGBA through the imaging library, encodes RGBA back to JPEG or
 * PNG, and redraws RGBA pixels through an affine matrix with cairo. Orientation is a flag 0 to 7
 * inside the program and an EXIF value 1 to 8 in files, converted by the two mapping functions
 * when decoding and when encoding JPEG. drawPicture turns straight RGBA into cairo's premultiplied
 * native-endian words, paints them on a new ARGB32 canvas and turns the canvas back into straight
 * RGBA. NativeImageCodec forwards to these free functions with its stored decode limits and hands
 * background work to its own WorkerQueue.
 */
#include "platform/linux/PictureCodec.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/Picture.h"
#include "platform/HttpClient.h"
#include "platform/linux/WorkerQueue.h"

namespace ridenear::platform::native {

namespace {

// Size and memory failures become kDataLengthExceedsMaximum and every other failure becomes
// kCannotDecodeContentData, so callers can tell an oversized picture from a broken one; the
// imaging message is kept.
ImageError imageError(const imaging::Error& error) {
    const bool tooLarge =
        error.failure == imaging::Failure::TooLarge || error.failure == imaging::Failure::OutOfMemory;
    return ImageError{tooLarge ? url_error::kDataLengthExceedsMaximum : url_error::kCannotDecodeContentData,
                      error.message, 0};
}

// Cairo works on premultiplied ARGB in native-endian words.
std::uint32_t premultiplied(const std::uint8_t* p) {
    // Alpha goes in the top byte and each colour is scaled by alpha/255, rounded to nearest by the
    // +127. Example: (255, 0, 0, 128) gives R = (255*128+127)/255 = 128, so the word is
    // 0x80800000.
    const std::uint32_t a = p[3];
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul(p[0]) << 16) | (mul(p[1]) << 8) | mul(p[2]);
}

// Alpha 0 gives all-zero output because no colour can be recovered from it. Otherwise each channel
// is scaled back by 255/alpha, rounded with +a/2 and clamped to 255. Example: 0x80800000 gives R =
// (128*255+64)/128 = 255, which restores the red pixel above.
void unpremultiply(std::uint32_t word, std::uint8_t* out) {
    const std::uint32_t a = word >> 24;
    if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    auto div = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    out[0] = div((word >> 16) & 0xff);
    out[1] = div((word >> 8) & 0xff);
    out[2] = div(word & 0xff);
    out[3] = static_cast<std::uint8_t>(a);
}

}  // namespace

// Any value outside 1 to 8, such as 0 or 9, gives 0, the same flag as EXIF 1.
int orientationFromExif(int exifValue) {
    switch (exifValue) {
        case 1:
            return 0;  // up
        case 3:
            return 1;  // down
        case 8:
            return 2;  // left
        case 6:
            return 3;  // right
        case 2:
            return 4;  // up mirrored
        case 4:
            return 5;  // down mirrored
        case 5:
            return 6;  // left mirrored
        case 7:
            return 7;  // right mirrored
        default:
            return 0;
    }
}

// Inverts orientationFromExif by trying every EXIF value 1 to 8. Example: flag 3 matches EXIF 6. A
// flag outside 0 to 7 matches nothing and falls back to 1.
int exifFromOrientation(int orientation) {
    for (int exif = 1; exif <= 8; ++exif) {
        if (orientationFromExif(exif) == orientation) {
            return exif;
        }
    }
    return 1;
}

// On failure only result.error is set and the image stays empty. On success the pixels are moved
// out of the decoded value, not copied.
DecodeResult decodePicture(std::string_view bytes, const DecodeLimits& limits) {
    auto decoded =
        imaging::decode(bytes, imaging::Limits{limits.maxSide, limits.maxPixels}, imaging::Layout::Rgba);
    DecodeResult result;
    if (!decoded.ok()) {
        result.error = imageError(*decoded.error);
        return result;
    }
    DecodedImage image;
    image.width = decoded.value->header.width;
    image.height = decoded.value->header.height;
    image.orientation = orientationFromExif(decoded.value->header.orientation);
    image.rgba = std::move(decoded.value->pixels);
    result.image = std::move(image);
    return result;
}

std::optional<std::string> encodeJpeg(PixelsView pixels, double quality, int orientation) {
    // !(quality >= 0) is also true for NaN, so both NaN and negative quality give nullopt.
    if (!pixels.isValid() || !(quality >= 0)) {
        return std::nullopt;
    }
    // Quality above 1 is clamped to 1 and then scaled to 0..100. Example: 0.85 gives 85.
    const int q = static_cast<int>(std::lround(std::min(quality, 1.0) * 100));
    return imaging::encodeJpeg(pixels.rgba.data(), pixels.width, pixels.height, imaging::Layout::Rgba, q,
                               exifFromOrientation(orientation));
}

std::optional<std::string> encodePng(PixelsView pixels) {
    if (!pixels.isValid()) {
        return std::nullopt;
    }
    return imaging::encodePng(pixels.rgba.data(), pixels.width, pixels.height);
}

std::optional<DecodedImage> drawPicture(PixelsView source, int width, int height, const PixelTransform& t) {
    // The 64-bit product keeps width * height from overflowing int before it is compared with
    // kMaxCanvasPixels.
    if (!source.isValid() || width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(width) * height > kMaxCanvasPixels) {
        return std::nullopt;
    }
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(canvas) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(canvas);
        return std::nullopt;
    }
    // A singular or non-finite matrix skips painting, so the result is the untouched canvas at the
    // requested size, read back as transparent zeros.
    const double det = t.a * t.d - t.b * t.c;
    if (std::isfinite(det) && det != 0 && std::isfinite(t.tx) && std::isfinite(t.ty)) {
        const int sw = source.width;
        const int sh = source.height;
        // cairo_image_surface_create_for_data draws from this buffer in place, so `words` must
        // outlive `picture`; the surface is destroyed inside this block, before the vector goes
        // away.
        std::vector<std::uint32_t> words(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i] = premultiplied(source.rgba.data() + i * 4);
        }
        cairo_surface_t* picture = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(words.data()), CAIRO_FORMAT_ARGB32, sw, sh, sw * 4);
        cairo_t* cr = cairo_create(canvas);
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_set_matrix(cr, &matrix);
        cairo_set_source_surface(cr, picture, 0, 0);
        // Nearest filtering and no antialiasing copy source pixels without blending neighbours, so
        // edges stay hard and colours stay exact.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        // The rectangle is in source coordinates and the matrix maps it onto the canvas, so only
        // the area covered by the picture is painted.
        cairo_rectangle(cr, 0, 0, sw, sh);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(picture);
    }
    // Flush before reading the surface's memory directly, so that pending drawing is in the bytes.
    cairo_surface_flush(canvas);
    const unsigned char* data = cairo_image_surface_get_data(canvas);
    const int stride = cairo_image_surface_get_stride(canvas);
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Rows are read at y * stride because cairo may pad a row beyond width * 4. memcpy reads each
    // word without assuming alignment.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t word;
            std::memcpy(&word,
                        data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4,
                        4);
            unpremultiply(word,
                          out.rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                             static_cast<std::size_t>(x)) *
                                                4);
        }
    }
    cairo_surface_destroy(canvas);
    return out;
}

// NativeImageCodec ---------------------------------------------------------------------------

NativeImageCodec::NativeImageCodec(DecodeLimits limits)
    : limits_(limits), worker_(std::make_unique<WorkerQueue>()) {}

// Defined here, where WorkerQueue is a complete type, as unique_ptr's destructor requires.
NativeImageCodec::~NativeImageCodec() = default;

DecodeResult NativeImageCodec::decode(std::string_view bytes) const {
    return decodePicture(bytes, limits_);
}

std::optional<std::string> NativeImageCodec::encodeJpeg(PixelsView pixels, double quality,
                                                        int orientation) const {
    return native::encodeJpeg(pixels, quality, orientation);
}

std::optional<DecodedImage> NativeImageCodec::draw(PixelsView source, int width, int height,
                                                   const PixelTransform& transform) const {
    return drawPicture(source, width, height, transform);
}

void NativeImageCodec::runInBackground(std::function<void()> work) {
    worker_->post(std::move(work));
}

}  // namespace ridenear::platform::native
