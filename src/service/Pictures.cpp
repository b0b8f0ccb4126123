#include "service/Pictures.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "service/Crypto.h"

namespace ridenear::service {

namespace {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

extern "C" void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Warnings (a truncated or damaged file) are counted, never printed.
extern "C" void jpegSilence(j_common_ptr cinfo, int level) {
    if (level < 0)
        cinfo->err->num_warnings++;
}

// Decodes the whole file; with `pixels`, also keeps the bitmap as cairo's
// RGB24 (0xXXRRGGBB words), which fails for CMYK files.
bool decodeJpeg(std::string_view bytes, int& width, int& height,
                std::vector<std::uint32_t>* pixels = nullptr) {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegSilence;
    JSAMPARRAY row = nullptr;
    // No C++ object with a destructor lives between setjmp and longjmp.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    width = static_cast<int>(cinfo.image_width);
    height = static_cast<int>(cinfo.image_height);
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        static_cast<long>(width) * height > kMaxPicturePixels) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (pixels) {
        if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        cinfo.out_color_space = JCS_EXT_BGRX;
        pixels->assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    }
    jpeg_start_decompress(&cinfo);
    row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                     cinfo.output_width * static_cast<unsigned>(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        JDIMENSION y = cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, row, 1);
        if (pixels && y < static_cast<JDIMENSION>(height)) {
            std::memcpy(pixels->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                        row[0], static_cast<std::size_t>(width) * 4);
        }
    }
    // A truncated file decodes with a warning; count it as broken.
    bool complete = err.base.num_warnings == 0;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return complete;
}

// Decodes the whole file; with `pixels`, also keeps the bitmap as cairo's
// ARGB32 (premultiplied 0xAARRGGBB words).
bool decodePng(std::string_view bytes, int& width, int& height,
               std::vector<std::uint32_t>* pixels = nullptr) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        static_cast<long>(width) * height > kMaxPicturePixels) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> local;
    std::vector<std::uint32_t>& out = pixels ? *pixels : local;
    out.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    bool ok = png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (ok && pixels) {
        for (auto& p : out) {
            std::uint32_t a = p >> 24;
            auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            p = (a << 24) | (mul((p >> 16) & 0xff) << 16) | (mul((p >> 8) & 0xff) << 8) | mul(p & 0xff);
        }
    }
    return ok;
}

}  // namespace

std::string encodeJpeg(const unsigned char* rgb, int width, int height, int quality) {
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw std::runtime_error("JPEG encoding failed");
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(cinfo.next_scanline) *
                                                      static_cast<std::size_t>(width) * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

std::optional<std::string> resizePicture(std::string_view bytes, int width, int height) {
    auto info = inspectPicture(bytes);
    if (!info || width <= 0)
        return std::nullopt;
    const int sw = info->width;
    const int sh = info->height;
    width = std::min(width, kMaxResizedSide);
    if (height <= 0) {
        height = static_cast<int>(std::lround(static_cast<double>(width) * sh / sw));
    }
    height = std::clamp(height, 1, kMaxResizedSide);
    if (width >= sw && height >= sh)
        return std::nullopt;  // never larger than the original
    std::vector<std::uint32_t> pixels;
    int w = 0;
    int h = 0;
    bool jpeg = info->kind == PictureInfo::Kind::Jpeg;
    if (!(jpeg ? decodeJpeg(bytes, w, h, &pixels) : decodePng(bytes, w, h, &pixels)))
        return std::nullopt;
    cairo_format_t format = jpeg ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), format, sw, sh, sw * 4);
    cairo_surface_t* target = cairo_image_surface_create(format, width, height);
    cairo_t* cr = cairo_create(target);
    // Fill the whole box, keeping the aspect ratio; what sticks out is cut
    // off evenly on both sides.
    double scale = std::max(static_cast<double>(width) / sw, static_cast<double>(height) / sh);
    cairo_translate(cr, (width - sw * scale) / 2, (height - sh * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(target);
    std::string out;
    if (cairo_surface_status(target) == CAIRO_STATUS_SUCCESS) {
        if (jpeg) {
            const unsigned char* data = cairo_image_surface_get_data(target);
            int stride = cairo_image_surface_get_stride(target);
            std::vector<unsigned char> rgb(static_cast<std::size_t>(width) *
                                           static_cast<std::size_t>(height) * 3);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    std::uint32_t px;
                    std::memcpy(&px, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
                    auto* o = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) *
                                   3];
                    o[0] = static_cast<unsigned char>(px >> 16);
                    o[1] = static_cast<unsigned char>(px >> 8);
                    o[2] = static_cast<unsigned char>(px);
                }
            }
            out = encodeJpeg(rgb.data(), width, height, 85);
        } else {
            cairo_surface_write_to_png_stream(
                target,
                [](void* closure, const unsigned char* data, unsigned int length) {
                    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
                    return CAIRO_STATUS_SUCCESS;
                },
                &out);
        }
    }
    cairo_surface_destroy(target);
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<Bitmap> decodePicture(std::string_view bytes) {
    auto info = inspectPicture(bytes);
    if (!info)
        return std::nullopt;
    Bitmap bitmap;
    bitmap.alpha = info->kind == PictureInfo::Kind::Png;
    bool ok = bitmap.alpha ? decodePng(bytes, bitmap.width, bitmap.height, &bitmap.pixels)
                           : decodeJpeg(bytes, bitmap.width, bitmap.height, &bitmap.pixels);
    if (!ok)
        return std::nullopt;
    return bitmap;
}

std::optional<PictureInfo> inspectPicture(std::string_view bytes) {
    int width = 0;
    int height = 0;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF) {
        if (decodeJpeg(bytes, width, height))
            return PictureInfo{PictureInfo::Kind::Jpeg, width, height};
        return std::nullopt;
    }
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        if (decodePng(bytes, width, height))
            return PictureInfo{PictureInfo::Kind::Png, width, height};
    }
    return std::nullopt;
}

PictureStore::PictureStore(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
}

void PictureStore::writeDurably(const std::filesystem::path& dir, const std::string& name,
                                std::string_view bytes) {
    std::filesystem::create_directories(dir);
    auto finalPath = dir / name;
    auto tempPath = dir / ("." + name + "." + randomHex(4) + ".tmp");
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create a picture file");
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ::close(fd);
            ::unlink(tempPath.c_str());
            throw std::runtime_error("cannot write a picture file");
        }
        written += static_cast<std::size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        throw std::runtime_error("cannot store a picture file");
    }
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

std::string PictureStore::store(std::string_view bytes, const PictureInfo& info) {
    std::string name = randomHex(16) + "." + info.extension();
    writeDurably(dir_, name, bytes);
    return name;
}

bool PictureStore::isValidName(std::string_view name) {
    auto dot = name.find('.');
    if (dot != 32)
        return false;
    for (char c : name.substr(0, dot)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    auto ext = name.substr(dot + 1);
    return ext == "jpg" || ext == "png";
}

const char* PictureStore::contentTypeOf(std::string_view name) {
    return name.ends_with(".png") ? "image/png" : "image/jpeg";
}

std::optional<std::string> PictureStore::read(std::string_view name, int width, int height) {
    auto path = find(name);
    if (!path)
        return std::nullopt;
    auto readAll = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };
    width = std::clamp(width, 0, kMaxResizedSide);
    height = std::clamp(height, 0, kMaxResizedSide);
    if (width <= 0)
        return readAll(*path);
    // Scaled copies are kept beside the originals; names never change, so
    // a copy never goes stale.
    std::string n(name);
    auto dot = n.rfind('.');
    std::string sizedName =
        n.substr(0, dot) + "-" + std::to_string(width) + "x" + std::to_string(height) + n.substr(dot);
    auto sizedPath = dir_ / "sized" / sizedName;
    std::error_code ec;
    if (std::filesystem::is_regular_file(sizedPath, ec))
        return readAll(sizedPath);
    std::string original = readAll(*path);
    auto resized = resizePicture(original, width, height);
    if (!resized)
        return original;
    try {
        writeDurably(dir_ / "sized", sizedName, *resized);
    } catch (const std::exception&) {
        // The copy is only a cache; the answer does not depend on it.
    }
    return resized;
}

std::optional<std::filesystem::path> PictureStore::find(std::string_view name) const {
    if (!isValidName(name))
        return std::nullopt;
    auto path = dir_ / std::string(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

}  // namespace ridenear::service
