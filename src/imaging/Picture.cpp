/*
 * Decodes and encodes JPEG pictures through libjpeg and PNG pictures through libpng. Every reader
 * goes through run, which picks the format from the leading bytes and calls decodeJpeg or
 * decodePng at one of three depths: Header stops after the size check, Check decodes every row and
 * throws it away, and Pixels keeps the rows in the asked layout. headerOnly then keeps just the
 * header for readHeader and check. Each decoder compares the size its header claims with the
 * Limits before it allocates anything. libjpeg failures longjmp back to a setjmp in the function
 * that set up that decoder or encoder.
 */
#include "imaging/Picture.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/ExifOrientation.h"

namespace ridenear::imaging {

namespace {

constexpr std::string_view kJpegSignature("\xFF\xD8\xFF", 3);
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

Error failed(Failure failure, std::string message) {
    return Error{failure, std::move(message)};
}

// Width times height is worked out in 64 bits. With the default limits, 6000 x 4000 (24,000,000
// pixels) passes, 6001 x 4000 fails as TooLarge, and 9000 x 10 fails because one side is over
// 8192.
std::optional<Error> checkSize(std::int64_t width, std::int64_t height, const Limits& limits) {
    if (width <= 0 || height <= 0) {
        return failed(Failure::Damaged, "The picture has no pixels.");
    }
    if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels) {
        return failed(Failure::TooLarge, "The picture is too large (" + std::to_string(width) + " x " +
                                             std::to_string(height) + " pixels).");
    }
    return std::nullopt;
}

// What a decoding asks for.
enum class Depth { Header, Check, Pixels };

// JPEG ---------------------------------------------------------------------------------------

struct JpegErrorManager {
    // Must be the first member: libjpeg hands back only cinfo->err, and the handlers cast that
    // pointer to the whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's error_exit must not return, so the message is formatted into the struct and control
// jumps back to the setjmp in the decoder or encoder.
extern "C" void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (data cut short or damaged) are counted and the first is kept;
// nothing is printed.
extern "C" void jpegEmitMessage(j_common_ptr cinfo, int level) {
    // Levels of 0 and above are trace messages, and they are ignored; only negative levels, which
    // are warnings, count.
    if (level >= 0) {
        return;
    }
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    // Only the first warning is formatted, so the error message that is reported names the first
    // problem found.
    if (err->base.num_warnings == 0) {
        (*cinfo->err->format_message)(cinfo, err->message);
    }
    err->base.num_warnings++;
}

// The EXIF orientation of the first EXIF block among the saved APP1
// segments; 1 when there is none.
int jpegOrientation(const jpeg_decompress_struct& cinfo) {
    // The list holds only APP1 segments, because decodeJpeg asks libjpeg to save just those before
    // it reads the header.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        const std::string_view payload(reinterpret_cast<const char*>(m->data), m->data_length);
        if (m->marker == JPEG_APP0 + 1 && base::isExifBlock(payload)) {
            return base::exifOrientation(payload);
        }
    }
    return base::kExifUpright;
}

// Fills `header` (and `pixels` for Depth::Pixels) or `error`. No object
// with a destructor is made between the setjmp and the calls that may jump
// back to it; `pixels` and `error` live in the caller.
void decodeJpeg(std::string_view bytes, const Limits& limits, Depth depth, Layout layout, Header& header,
                std::vector<std::uint8_t>* pixels, std::optional<Error>& error) {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegEmitMessage;
    // A nonzero return means jpegErrorExit jumped here: the decoder is torn down and the formatted
    // libjpeg message becomes a Damaged error.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = failed(Failure::Damaged, std::string("The JPEG picture cannot be read: ") + err.message);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // Keeps the whole of each APP1 segment, up to 0xFFFF bytes, so that jpegOrientation can read
    // the EXIF data.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    header.format = Format::Jpeg;
    header.orientation = jpegOrientation(cinfo);
    if (auto wrong = checkSize(cinfo.image_width, cinfo.image_height, limits)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::move(wrong);
        return;
    }
    header.width = static_cast<int>(cinfo.image_width);
    header.height = static_cast<int>(cinfo.image_height);
    if (depth == Depth::Header) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    // Four bytes a pixel at every depth, so a picture 100 pixels wide has 400-byte rows.
    const std::size_t rowBytes = static_cast<std::size_t>(header.width) * 4;
    if (depth == Depth::Pixels) {
        // CMYK is refused only when the pixels are kept; at Check depth such a file is still
        // decoded in full and accepted.
        if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
            jpeg_destroy_decompress(&cinfo);
            error = failed(Failure::Unsupported, "CMYK JPEG pictures are not supported.");
            return;
        }
        // These libjpeg-turbo colour spaces give four bytes a pixel with alpha set to 255, which
        // matches the layout that was asked for.
        cinfo.out_color_space = layout == Layout::Bgra ? JCS_EXT_BGRA : JCS_EXT_RGBA;
        try {
            // The buffer is allocated only after checkSize has passed, so a header cannot ask for
            // more than the limits allow.
            pixels->assign(rowBytes * static_cast<std::size_t>(header.height), 0);
        } catch (const std::bad_alloc&) {
            jpeg_destroy_decompress(&cinfo);
            error = failed(Failure::OutOfMemory, "Not enough memory for the picture.");
            return;
        }
    }
    jpeg_start_decompress(&cinfo);
    if (depth == Depth::Pixels) {
        // The output size and component count are known only after jpeg_start_decompress; the
        // check makes sure each row fits the buffer allocated above.
        if (cinfo.output_components != 4 || cinfo.output_width != cinfo.image_width ||
            cinfo.output_height != cinfo.image_height) {
            jpeg_destroy_decompress(&cinfo);
            error = failed(Failure::Damaged, "The JPEG picture has an unexpected layout.");
            return;
        }
        // Each call decodes one row straight into its place in the buffer, at output_scanline
        // times rowBytes.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels->data() + static_cast<std::size_t>(cinfo.output_scanline) * rowBytes;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
    } else {
        // Decoded row by row into the decoder's own memory, and dropped.
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
            cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);
        while (cinfo.output_scanline < cinfo.output_height) {
            jpeg_read_scanlines(&cinfo, row, 1);
        }
    }
    jpeg_finish_decompress(&cinfo);
    // Read before the decoder is destroyed, because err is checked afterwards only through this
    // flag.
    const bool damaged = err.base.num_warnings > 0;
    jpeg_destroy_decompress(&cinfo);
    if (damaged) {
        error =
            failed(Failure::Damaged, std::string("The JPEG picture is damaged or cut short: ") + err.message);
    }
}

// Writes the pixels as RGB rows (Rgba laid on black) into `state`.
struct JpegWriteState {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool writeJpeg(const std::uint8_t* pixels, int width, int height, Layout layout, int quality,
               const std::vector<std::uint8_t>& exif, JpegWriteState& state, std::vector<std::uint8_t>& row) {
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
    // jpeg_mem_dest allocates the output with malloc when buffer is null; encodeJpeg frees it.
    jpeg_mem_dest(&cinfo, &state.buffer, &state.size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Passing TRUE limits the quantization tables to baseline values.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (!exif.empty()) {
        // The EXIF segment has to go after jpeg_start_compress and before the first scanline.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    const auto w = static_cast<std::size_t>(width);
    const std::size_t inBytes = layout == Layout::Rgb ? 3 : 4;
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* in = pixels + static_cast<std::size_t>(cinfo.next_scanline) * w * inBytes;
        JSAMPROW rowPointer = nullptr;
        if (layout == Layout::Rgb) {
            // Three-byte rows are already in the form libjpeg wants, so they are passed as they
            // are.
            rowPointer = const_cast<JSAMPROW>(in);
        } else {
            // Red is at byte 2 in Bgra and byte 0 in Rgba, so rgb always holds red, green and blue
            // in that order.
            const std::size_t r = layout == Layout::Bgra ? 2 : 0;
            for (std::size_t x = 0; x < w; ++x) {
                const unsigned a = in[x * 4 + 3];
                const std::uint8_t* p = in + x * 4;
                const unsigned rgb[3] = {p[r], p[1], p[2 - r]};
                for (std::size_t k = 0; k < 3; ++k) {
                    // Each channel is scaled by alpha with rounding: a value of 200 at alpha 128
                    // gives (25600 + 127) / 255 = 100. Alpha 255 leaves the colour as it is, and
                    // alpha 0 gives black.
                    row[x * 3 + k] = static_cast<std::uint8_t>((rgb[k] * a + 127) / 255);
                }
            }
            rowPointer = row.data();
        }
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// PNG ----------------------------------------------------------------------------------------

std::uint32_t bigEndian32(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// The file is a sequence of whole chunks after the signature that ends
// with the end chunk: nothing cut off, nothing after it. (The decoder
// stops at the end of the pixel data and looks no further.)
bool pngChunksComplete(std::string_view bytes) {
    std::size_t at = kPngSignature.size();
    // Each chunk needs 12 bytes for its length, type and CRC; the first condition keeps the
    // subtraction from wrapping.
    while (bytes.size() >= at && bytes.size() - at >= 12) {
        // Held in 64 bits, so adding a length of up to 2^32 - 1 to at cannot overflow.
        const std::uint64_t length = bigEndian32(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::uint64_t end = at + 12 + length;
        if (end > bytes.size()) {
            return false;
        }
        if (type == "IEND") {
            // The end chunk must be empty and must end exactly at the end of the file, so even one
            // byte after it fails.
            return length == 0 && end == bytes.size();
        }
        at = static_cast<std::size_t>(end);
    }
    // Reached when the bytes run out before an end chunk has been seen.
    return false;
}

void decodePng(std::string_view bytes, const Limits& limits, Depth depth, Layout layout, Header& header,
               std::vector<std::uint8_t>* pixels, std::optional<Error>& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = failed(Failure::Damaged, std::string("The PNG picture cannot be read: ") + image.message);
        png_image_free(&image);
        return;
    }
    header.format = Format::Png;
    // A PNG has no orientation here and is always taken as upright.
    header.orientation = base::kExifUpright;
    if (auto wrong = checkSize(image.width, image.height, limits)) {
        png_image_free(&image);
        error = std::move(wrong);
        return;
    }
    header.width = static_cast<int>(image.width);
    header.height = static_cast<int>(image.height);
    if (depth == Depth::Header) {
        png_image_free(&image);
        return;
    }
    // Checked only at Check and Pixels depth, because libpng would accept a file that is cut off
    // after its pixel data.
    if (!pngChunksComplete(bytes)) {
        png_image_free(&image);
        error = failed(Failure::Damaged, "The PNG picture is cut short or has data after its end.");
        return;
    }
    image.format = layout == Layout::Bgra ? PNG_FORMAT_BGRA : PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> dropped;
    // At Check depth the pixels are decoded into a local buffer that is thrown away on return.
    std::vector<std::uint8_t>& out = depth == Depth::Pixels ? *pixels : dropped;
    try {
        out.assign(PNG_IMAGE_SIZE(image), 0);
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        error = failed(Failure::OutOfMemory, "Not enough memory for the picture.");
        return;
    }
    // A row stride of 0 asks for packed rows with no padding.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        error = failed(Failure::Damaged,
                       std::string("The PNG picture is damaged or cut short: ") + image.message);
    }
    png_image_free(&image);
}

Result<Picture> run(std::string_view bytes, const Limits& limits, Depth depth, Layout layout) {
    Result<Picture> result;
    Picture picture;
    std::optional<Error> error;
    const auto format = formatOf(bytes);
    // Tested before the signature so that empty input gets its own message, even though formatOf
    // would also reject it.
    if (bytes.empty()) {
        error = failed(Failure::NotAPicture, "The picture is empty.");
    } else if (!format) {
        error = failed(Failure::NotAPicture, "The data is not a JPEG or PNG picture.");
    } else if (*format == Format::Jpeg) {
        decodeJpeg(bytes, limits, depth, layout, picture.header, &picture.pixels, error);
    } else {
        decodePng(bytes, limits, depth, layout, picture.header, &picture.pixels, error);
    }
    // Exactly one of value and error is set.
    if (error) {
        result.error = std::move(error);
    } else {
        result.value = std::move(picture);
    }
    return result;
}

Result<Header> headerOnly(Result<Picture> result) {
    Result<Header> out;
    if (result.value) {
        out.value = result.value->header;
    }
    out.error = std::move(result.error);
    return out;
}

}  // namespace

// A header of 4000 x 3000 whose orientation swaps the sides is 3000 wide when viewed.
int Header::uprightWidth() const {
    return base::exifSwapsSides(orientation) ? height : width;
}

int Header::uprightHeight() const {
    return base::exifSwapsSides(orientation) ? width : height;
}

std::optional<Format> formatOf(std::string_view bytes) {
    if (bytes.starts_with(kJpegSignature)) {
        return Format::Jpeg;
    }
    if (bytes.starts_with(kPngSignature)) {
        return Format::Png;
    }
    return std::nullopt;
}

Result<Header> readHeader(std::string_view bytes, const Limits& limits) {
    // The layout has no effect, because Header depth stops before any pixels are decoded.
    return headerOnly(run(bytes, limits, Depth::Header, Layout::Rgba));
}

Result<Header> check(std::string_view bytes, const Limits& limits) {
    return headerOnly(run(bytes, limits, Depth::Check, Layout::Rgba));
}

Result<Picture> decode(std::string_view bytes, const Limits& limits, Layout layout) {
    // The decoders write four bytes a pixel, so a three-byte layout is refused before anything is
    // decoded.
    if (layout == Layout::Rgb) {
        Result<Picture> refused;
        refused.error = failed(Failure::Unsupported, "Pictures are decoded with four bytes a pixel.");
        return refused;
    }
    return run(bytes, limits, Depth::Pixels, layout);
}

std::optional<std::string> encodeJpeg(const std::uint8_t* pixels, int width, int height, Layout layout,
                                      int quality, int orientation) {
    if (pixels == nullptr || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION) {
        return std::nullopt;
    }
    // The conversion row is needed only for four-byte layouts; Rgb rows go to the encoder
    // directly.
    std::vector<std::uint8_t> row(layout == Layout::Rgb ? 0 : static_cast<std::size_t>(width) * 3);
    std::vector<std::uint8_t> exif;
    // Orientation 1, and any value outside 2 to 8, writes no EXIF segment.
    if (orientation >= 2 && orientation <= 8) {
        // "Exif\0\0", a big-endian TIFF header, one directory with the
        // orientation tag (SHORT, one value) and no next directory.
        const auto value = static_cast<std::uint8_t>(orientation);
        exif = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42,    0, 0, 0, 8, 0, 1,
                0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, value, 0, 0, 0, 0, 0, 0};
    }
    JpegWriteState state;
    // Quality is clamped, so 0 becomes 1 and 150 becomes 100.
    const bool ok = writeJpeg(pixels, width, height, layout, std::clamp(quality, 1, 100), exif, state, row);
    std::optional<std::string> out;
    if (ok && state.buffer != nullptr) {
        out.emplace(reinterpret_cast<const char*>(state.buffer), state.size);
    }
    // Runs on success and on failure alike, since the encoder may have allocated the buffer before
    // it failed.
    std::free(state.buffer);
    return out;
}

std::optional<std::string> encodePng(const std::uint8_t* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports in size how many bytes the PNG needs.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    png_image_free(&image);
    // The second call sets size to the bytes actually written, and the string is cut to that
    // length.
    out.resize(size);
    return out;
}

}  // namespace ridenear::imaging
