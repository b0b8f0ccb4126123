#include "platform/linux/PictureCodec.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/ExifOrientation.h"
#include "platform/HttpClient.h"
#include "platform/linux/WorkerQueue.h"

namespace ridenear::platform::native {

namespace {

ImageError decodeError(std::string description) {
    return ImageError{url_error::kCannotDecodeContentData, std::move(description), 0};
}

DecodeResult failure(ImageError error) {
    DecodeResult result;
    result.error = std::move(error);
    return result;
}

// Checks the declared size against the limits before anything is unpacked.
std::optional<ImageError> checkSize(std::int64_t width, std::int64_t height, const DecodeLimits& limits) {
    if (width <= 0 || height <= 0) {
        return decodeError("The picture has no pixels.");
    }
    if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels) {
        return ImageError{url_error::kDataLengthExceedsMaximum,
                          "The picture is too large (" + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels).",
                          0};
    }
    return std::nullopt;
}

// JPEG ---------------------------------------------------------------------------------------

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (data cut short or damaged) are counted and the first is kept;
// nothing is printed.
extern "C" void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) {
        return;
    }
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (err->base.num_warnings == 0) {
        (*cinfo->err->format_message)(cinfo, err->message);
    }
    err->base.num_warnings++;
}

// The orientation flag of the first EXIF block among the saved APP1
// segments; 0 (up) when there is none or it is damaged.
int jpegOrientation(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        const std::string_view payload(reinterpret_cast<const char*>(m->data), m->data_length);
        if (m->marker == JPEG_APP0 + 1 && base::isExifBlock(payload)) {
            return orientationFromExif(base::exifOrientation(payload));
        }
    }
    return 0;
}

// Fills `out` or `error`. No object with a destructor is made between the
// setjmp and the calls that may jump back to it.
void decodeJpeg(std::string_view bytes, const DecodeLimits& limits, DecodedImage& out,
                std::optional<ImageError>& error) {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegEmitMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = decodeError(std::string("The JPEG picture cannot be read: ") + err.message);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (auto tooLarge = checkSize(cinfo.image_width, cinfo.image_height, limits)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::move(tooLarge);
        return;
    }
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        error = decodeError("CMYK JPEG pictures are not supported.");
        return;
    }
    cinfo.out_color_space = JCS_EXT_RGBA;
    out.width = static_cast<int>(cinfo.image_width);
    out.height = static_cast<int>(cinfo.image_height);
    out.orientation = jpegOrientation(cinfo);
    try {
        out.rgba.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4, 0);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&cinfo);
        error = ImageError{url_error::kDataLengthExceedsMaximum, "Not enough memory for the picture.", 0};
        return;
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4 || cinfo.output_width != cinfo.image_width ||
        cinfo.output_height != cinfo.image_height) {
        jpeg_destroy_decompress(&cinfo);
        error = decodeError("The JPEG picture has an unexpected layout.");
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * 4;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.rgba.data() + static_cast<std::size_t>(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    const bool damaged = err.base.num_warnings > 0;
    jpeg_destroy_decompress(&cinfo);
    if (damaged) {
        error = decodeError(std::string("The JPEG picture is damaged or cut short: ") + err.message);
    }
}

struct JpegWriteState {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// Writes RGB rows made from the RGBA pixels (laid on black).
bool writeJpeg(PixelsView pixels, int quality, const std::vector<std::uint8_t>& exif, JpegWriteState& state,
               std::vector<std::uint8_t>& row) {
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegEmitMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &state.buffer, &state.size);
    cinfo.image_width = static_cast<JDIMENSION>(pixels.width);
    cinfo.image_height = static_cast<JDIMENSION>(pixels.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (!exif.empty()) {
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    const std::size_t width = static_cast<std::size_t>(pixels.width);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* in =
            pixels.rgba.data() + static_cast<std::size_t>(cinfo.next_scanline) * width * 4;
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned a = in[x * 4 + 3];
            for (std::size_t k = 0; k < 3; ++k) {
                row[x * 3 + k] = static_cast<std::uint8_t>((in[x * 4 + k] * a + 127) / 255);
            }
        }
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// PNG ----------------------------------------------------------------------------------------

void decodePng(std::string_view bytes, const DecodeLimits& limits, DecodedImage& out,
               std::optional<ImageError>& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = decodeError(std::string("The PNG picture cannot be read: ") + image.message);
        png_image_free(&image);
        return;
    }
    if (auto tooLarge = checkSize(image.width, image.height, limits)) {
        png_image_free(&image);
        error = std::move(tooLarge);
        return;
    }
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    try {
        out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        error = ImageError{url_error::kDataLengthExceedsMaximum, "Not enough memory for the picture.", 0};
        return;
    }
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        error = decodeError(std::string("The PNG picture is damaged or cut short: ") + image.message);
    }
    png_image_free(&image);
}

bool startsWith(std::string_view bytes, std::string_view signature) {
    return bytes.size() >= signature.size() && bytes.substr(0, signature.size()) == signature;
}

// Cairo works on premultiplied ARGB in native-endian words.
std::uint32_t premultiplied(const std::uint8_t* p) {
    const std::uint32_t a = p[3];
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul(p[0]) << 16) | (mul(p[1]) << 8) | mul(p[2]);
}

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

int exifFromOrientation(int orientation) {
    for (int exif = 1; exif <= 8; ++exif) {
        if (orientationFromExif(exif) == orientation) {
            return exif;
        }
    }
    return 1;
}

DecodeResult decodePicture(std::string_view bytes, const DecodeLimits& limits) {
    if (bytes.empty()) {
        return failure(decodeError("The picture is empty."));
    }
    DecodedImage image;
    std::optional<ImageError> error;
    if (startsWith(bytes, "\xFF\xD8\xFF")) {
        decodeJpeg(bytes, limits, image, error);
    } else if (startsWith(bytes, std::string_view("\x89PNG\r\n\x1a\n", 8))) {
        decodePng(bytes, limits, image, error);
    } else {
        error = decodeError("The data is not a JPEG or PNG picture.");
    }
    if (error) {
        return failure(std::move(*error));
    }
    DecodeResult result;
    result.image = std::move(image);
    return result;
}

std::optional<std::string> encodeJpeg(PixelsView pixels, double quality, int orientation) {
    if (!pixels.isValid() || !(quality >= 0)) {
        return std::nullopt;
    }
    const int q = static_cast<int>(std::lround(std::min(quality, 1.0) * 100));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(pixels.width) * 3);
    std::vector<std::uint8_t> exif;
    if (orientation != 0) {
        // "Exif\0\0", a big-endian TIFF header, one directory with the
        // orientation tag (SHORT, one value) and no next directory.
        const auto value = static_cast<std::uint8_t>(exifFromOrientation(orientation));
        exif = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42,    0, 0, 0, 8, 0, 1,
                0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, value, 0, 0, 0, 0, 0, 0};
    }
    JpegWriteState state;
    const bool ok = writeJpeg(pixels, q, exif, state, row);
    std::optional<std::string> out;
    if (ok && state.buffer != nullptr) {
        out.emplace(reinterpret_cast<const char*>(state.buffer), state.size);
    }
    std::free(state.buffer);
    return out;
}

std::optional<std::string> encodePng(PixelsView pixels) {
    if (!pixels.isValid()) {
        return std::nullopt;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    png_image_free(&image);
    out.resize(size);
    return out;
}

std::optional<DecodedImage> drawPicture(PixelsView source, int width, int height, const PixelTransform& t) {
    if (!source.isValid() || width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(width) * height > kMaxCanvasPixels) {
        return std::nullopt;
    }
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(canvas) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(canvas);
        return std::nullopt;
    }
    const double det = t.a * t.d - t.b * t.c;
    if (std::isfinite(det) && det != 0 && std::isfinite(t.tx) && std::isfinite(t.ty)) {
        const int sw = source.width;
        const int sh = source.height;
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
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_rectangle(cr, 0, 0, sw, sh);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(picture);
    }
    cairo_surface_flush(canvas);
    const unsigned char* data = cairo_image_surface_get_data(canvas);
    const int stride = cairo_image_surface_get_stride(canvas);
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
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
