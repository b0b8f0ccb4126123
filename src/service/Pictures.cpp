#include "service/Pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/ExifOrientation.h"
#include "imaging/Picture.h"
#include "service/Crypto.h"

namespace ridenear::service {

namespace {

// See PictureStore::read.
constexpr const char* kSizedCopyMark = "-v2";

// What the service accepts: the limits of the service, not the app's.
constexpr imaging::Limits kLimits{kMaxPictureSide, kMaxPicturePixels};

std::optional<PictureInfo> infoOf(const imaging::Result<imaging::Header>& result) {
    if (!result.ok())
        return std::nullopt;
    const imaging::Header& h = *result.value;
    return PictureInfo{h.format == imaging::Format::Jpeg ? PictureInfo::Kind::Jpeg : PictureInfo::Kind::Png,
                       h.uprightWidth(), h.uprightHeight(), h.orientation};
}

// Maps stored pixel coordinates to those of the upright picture, for an
// EXIF orientation of a stored picture of sw x sh pixels.
cairo_matrix_t uprightMatrix(int orientation, int sw, int sh) {
    cairo_matrix_t m;
    // cairo_matrix_init(xx, yx, xy, yy, x0, y0):
    // upright x = xx * x + xy * y + x0, upright y = yx * x + yy * y + y0.
    // Each case names where the stored rows and columns show upright.
    switch (orientation) {
        case 2:  // stored rows on top, stored columns from the right
            cairo_matrix_init(&m, -1, 0, 0, 1, sw, 0);
            break;
        case 3:  // rows from the bottom, columns from the right
            cairo_matrix_init(&m, -1, 0, 0, -1, sw, sh);
            break;
        case 4:  // rows from the bottom, columns from the left
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, sh);
            break;
        case 5:  // rows from the left, columns from the top
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
        case 6:  // rows from the right, columns from the top
            cairo_matrix_init(&m, 0, 1, -1, 0, sh, 0);
            break;
        case 7:  // rows from the right, columns from the bottom
            cairo_matrix_init(&m, 0, -1, -1, 0, sh, sw);
            break;
        case 8:  // rows from the left, columns from the bottom
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, sw);
            break;
        default:
            cairo_matrix_init_identity(&m);
            break;
    }
    return m;
}

// The stored pixels of a picture with its EXIF orientation.
struct StoredPicture {
    Bitmap bitmap;
    int orientation = base::kExifUpright;
};

// With the stored bitmap as cairo's words: premultiplied ARGB32 from a PNG,
// RGB24 from a JPEG (which fails for CMYK files).
std::optional<StoredPicture> decodeStored(std::string_view bytes, PictureInfo::Kind kind) {
    auto decoded = imaging::decode(bytes, kLimits, imaging::Layout::Bgra);
    if (!decoded.ok())
        return std::nullopt;
    StoredPicture out;
    Bitmap& b = out.bitmap;
    b.alpha = kind == PictureInfo::Kind::Png;
    b.width = decoded.value->header.width;
    b.height = decoded.value->header.height;
    out.orientation = decoded.value->header.orientation;
    // Bytes B, G, R, A are the little-endian words 0xAARRGGBB.
    b.pixels.resize(decoded.value->pixels.size() / 4);
    std::memcpy(b.pixels.data(), decoded.value->pixels.data(), b.pixels.size() * 4);
    if (b.alpha) {
        for (auto& p : b.pixels) {
            std::uint32_t a = p >> 24;
            auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            p = (a << 24) | (mul((p >> 16) & 0xff) << 16) | (mul((p >> 8) & 0xff) << 8) | mul(p & 0xff);
        }
    }
    return out;
}

}  // namespace

std::string encodeJpeg(const unsigned char* rgb, int width, int height, int quality) {
    auto out = imaging::encodeJpeg(rgb, width, height, imaging::Layout::Rgb, quality);
    if (!out)
        throw std::runtime_error("JPEG encoding failed");
    return std::move(*out);
}

int sizedStep(int side) {
    if (side <= 0)
        return 0;
    for (int step : kSizedSteps) {
        if (side <= step)
            return step;
    }
    return kMaxResizedSide;
}

std::optional<PictureInfo> peekPicture(std::string_view bytes) {
    return infoOf(imaging::readHeader(bytes, kLimits));
}

std::optional<std::string> resizePicture(std::string_view bytes, int width, int height) {
    // The header says enough; the decoding below refuses a broken file.
    auto info = peekPicture(bytes);
    if (!info || width <= 0)
        return std::nullopt;
    // Sizes of the upright picture.
    const int uw = info->width;
    const int uh = info->height;
    width = std::min(width, kMaxResizedSide);
    if (height <= 0) {
        // The aspect is kept: a tall picture gets a narrower copy rather
        // than one cut to the largest side.
        height = static_cast<int>(std::lround(static_cast<double>(width) * uh / uw));
        if (height > kMaxResizedSide) {
            height = kMaxResizedSide;
            width = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * uw / uh)));
        }
    }
    height = std::clamp(height, 1, kMaxResizedSide);
    if (width >= uw && height >= uh) {
        // Never larger than the original; a turned one is only set upright.
        if (info->orientation == base::kExifUpright)
            return std::nullopt;
        width = uw;
        height = uh;
    }
    auto stored = decodeStored(bytes, info->kind);
    if (!stored)
        return std::nullopt;
    Bitmap& source = stored->bitmap;
    const bool jpeg = info->kind == PictureInfo::Kind::Jpeg;
    cairo_format_t format = jpeg ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    cairo_surface_t* sourceSurface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(source.pixels.data()), format,
                                            source.width, source.height, source.width * 4);
    cairo_surface_t* target = cairo_image_surface_create(format, width, height);
    cairo_t* cr = cairo_create(target);
    // Fill the whole box with the upright picture, keeping the aspect ratio;
    // what sticks out is cut off evenly on both sides.
    double scale = std::max(static_cast<double>(width) / uw, static_cast<double>(height) / uh);
    cairo_translate(cr, (width - uw * scale) / 2, (height - uh * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_matrix_t upright = uprightMatrix(stored->orientation, source.width, source.height);
    cairo_transform(cr, &upright);
    cairo_set_source_surface(cr, sourceSurface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // The edge pixels are repeated outward so that the filter does not
    // darken the copy's borders.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(sourceSurface);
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
            // Written without EXIF data: the pixels are upright.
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
    auto stored = decodeStored(bytes, info->kind);
    if (!stored)
        return std::nullopt;
    if (stored->orientation == base::kExifUpright)
        return std::move(stored->bitmap);
    // Each upright pixel is one stored pixel moved.
    Bitmap& source = stored->bitmap;
    Bitmap upright;
    upright.alpha = source.alpha;
    upright.width = info->width;
    upright.height = info->height;
    upright.pixels.assign(source.pixels.size(), 0);
    cairo_format_t format = source.alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    cairo_surface_t* sourceSurface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(source.pixels.data()), format,
                                            source.width, source.height, source.width * 4);
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(upright.pixels.data()), format,
                                            upright.width, upright.height, upright.width * 4);
    cairo_t* cr = cairo_create(target);
    cairo_matrix_t matrix = uprightMatrix(stored->orientation, source.width, source.height);
    cairo_transform(cr, &matrix);
    cairo_set_source_surface(cr, sourceSurface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    const bool ok = cairo_surface_status(target) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(target);
    cairo_surface_destroy(sourceSurface);
    if (!ok)
        return std::nullopt;
    return upright;
}

std::optional<PictureInfo> inspectPicture(std::string_view bytes) {
    return infoOf(imaging::check(bytes, kLimits));
}

PictureStore::PictureStore(std::filesystem::path dir, std::uint64_t sizedCacheBytes,
                           std::shared_ptr<storage::PictureBlobs> blobs)
    : dir_(std::move(dir)),
      blobs_(blobs ? std::move(blobs) : std::make_shared<DirectoryPictureBlobs>(dir_)),
      sizedCacheBytes_(sizedCacheBytes) {
    std::filesystem::create_directories(dir_);
    // The copies kept before count against the cap, the oldest first in
    // line to go.
    std::error_code ec;
    std::vector<std::pair<std::filesystem::file_time_type, std::pair<std::string, std::uint64_t>>> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "sized", ec)) {
        std::error_code fec;
        if (!entry.is_regular_file(fec))
            continue;
        auto size = entry.file_size(fec);
        auto time = entry.last_write_time(fec);
        if (!fec)
            found.push_back({time, {entry.path().filename().string(), size}});
    }
    std::sort(found.begin(), found.end());
    std::lock_guard lock(sizedMutex_);
    for (auto& [time, file] : found) {
        sized_[file.first] = {file.second, ++useCounter_};
        sizedTotal_ += file.second;
    }
}

std::uint64_t PictureStore::sizedBytes() {
    std::lock_guard lock(sizedMutex_);
    return sizedTotal_;
}

void PictureStore::touchSized(const std::string& sizedName) {
    std::lock_guard lock(sizedMutex_);
    auto it = sized_.find(sizedName);
    if (it != sized_.end())
        it->second.lastUse = ++useCounter_;
}

void PictureStore::keepSized(const std::string& sizedName, std::uint64_t bytes) {
    std::vector<std::string> evicted;
    {
        std::lock_guard lock(sizedMutex_);
        auto& entry = sized_[sizedName];
        sizedTotal_ = sizedTotal_ - entry.bytes + bytes;
        entry = {bytes, ++useCounter_};
        while (sizedTotal_ > sizedCacheBytes_ && !sized_.empty()) {
            auto oldest = std::min_element(sized_.begin(), sized_.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
            sizedTotal_ -= oldest->second.bytes;
            evicted.push_back(oldest->first);
            sized_.erase(oldest);
        }
    }
    for (const auto& name : evicted) {
        std::error_code ec;
        std::filesystem::remove(dir_ / "sized" / name, ec);
    }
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
    blobs_->put(name, bytes);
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

namespace {

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Scaled copies are kept beside the originals; names never change, so a
// copy never goes stale. The mark in the copy's name changes with the rules
// for making copies, so that copies made by older rules (before 2: EXIF
// orientation ignored, a turned photo kept sideways) are never served.
std::string sizedNameOf(std::string_view name, int width, int height) {
    std::string n(name);
    auto dot = n.rfind('.');
    return n.substr(0, dot) + "-" + std::to_string(width) + "x" + std::to_string(height) + kSizedCopyMark +
           n.substr(dot);
}

}  // namespace

std::optional<std::string> PictureStore::readReady(std::string_view name, int width, int height,
                                                   bool& mustScale) {
    mustScale = false;
    if (!isValidName(name))
        return std::nullopt;
    width = std::clamp(width, 0, kMaxResizedSide);
    height = std::clamp(height, 0, kMaxResizedSide);
    if (width <= 0)
        return original(name);
    std::string sizedName = sizedNameOf(name, width, height);
    auto sizedPath = dir_ / "sized" / sizedName;
    std::error_code ec;
    if (std::filesystem::is_regular_file(sizedPath, ec)) {
        touchSized(sizedName);
        return readFile(sizedPath);
    }
    // The original will do when the box is not smaller than an upright
    // picture; the header tells.
    auto stored = original(name);
    if (!stored)
        return std::nullopt;
    auto info = peekPicture(*stored);
    if (!info)
        return stored;
    int w = std::min(width, kMaxResizedSide);
    int h = height > 0 ? height
                       : static_cast<int>(std::lround(static_cast<double>(w) * info->height / info->width));
    if (w >= info->width && h >= info->height && info->orientation == base::kExifUpright)
        return stored;
    mustScale = true;
    return std::nullopt;
}

std::optional<std::string> PictureStore::read(std::string_view name, int width, int height) {
    bool mustScale = false;
    auto ready = readReady(name, width, height, mustScale);
    if (!mustScale)
        return ready;
    width = std::clamp(width, 0, kMaxResizedSide);
    height = std::clamp(height, 0, kMaxResizedSide);
    // One decoding of a picture at a time: a second thread asking for it
    // waits here and then finds the copy the first one kept.
    std::shared_ptr<std::mutex> gate;
    {
        std::lock_guard lock(decodingMutex_);
        auto& slot = decoding_[std::string(name)];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        gate = slot;
    }
    std::optional<std::string> result;
    {
        std::lock_guard decodingOne(*gate);
        std::string sizedName = sizedNameOf(name, width, height);
        auto sizedPath = dir_ / "sized" / sizedName;
        std::error_code ec;
        if (std::filesystem::is_regular_file(sizedPath, ec)) {
            touchSized(sizedName);
            result = readFile(sizedPath);
        } else if (auto stored = original(name)) {
            auto resized = resizePicture(*stored, width, height);
            if (!resized) {
                result = std::move(stored);
            } else {
                try {
                    writeDurably(dir_ / "sized", sizedName, *resized);
                    keepSized(sizedName, resized->size());
                } catch (const std::exception&) {
                    // The copy is only a cache; the answer does not depend on it.
                }
                result = std::move(resized);
            }
        }
    }
    {
        std::lock_guard lock(decodingMutex_);
        auto it = decoding_.find(std::string(name));
        if (it != decoding_.end() && it->second.use_count() == 2)
            decoding_.erase(it);
    }
    return result;
}

std::optional<std::string> PictureStore::original(std::string_view name) {
    if (!isValidName(name))
        return std::nullopt;
    return blobs_->get(std::string(name));
}

DirectoryPictureBlobs::DirectoryPictureBlobs(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
}

void DirectoryPictureBlobs::put(const std::string& name, std::string_view bytes) {
    if (!PictureStore::isValidName(name))
        throw std::runtime_error("not a picture name");
    PictureStore::writeDurably(dir_, name, bytes);
}

std::optional<std::string> DirectoryPictureBlobs::get(const std::string& name) {
    // Only names a picture store could have chosen: never a path elsewhere.
    if (!PictureStore::isValidName(name))
        return std::nullopt;
    const auto path = dir_ / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return readFile(path);
}

}  // namespace ridenear::service
