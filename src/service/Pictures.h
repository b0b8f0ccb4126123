#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::service {

// What a viewer shows: `width` and `height` are those of the upright
// picture, after the EXIF orientation of a JPEG (`orientation`, 1 to 8; 1
// for PNG and for a JPEG without one) is applied to the stored pixels.
struct PictureInfo {
    enum class Kind { Jpeg, Png } kind;
    int width;
    int height;
    int orientation;
    const char* extension() const { return kind == Kind::Jpeg ? "jpg" : "png"; }
    const char* contentType() const { return kind == Kind::Jpeg ? "image/jpeg" : "image/png"; }
};

// Largest picture side and area accepted, so that a small file cannot
// unpack into a huge bitmap.
constexpr int kMaxPictureSide = 10000;
constexpr long kMaxPicturePixels = 40'000'000;

// Decodes the whole picture; absent unless it is a complete JPEG or PNG
// within the size limits.
std::optional<PictureInfo> inspectPicture(std::string_view bytes);

// Largest side of a scaled copy.
constexpr int kMaxResizedSide = 2048;

// An upright copy (the EXIF orientation applied, none written) scaled to
// fill width x height of the upright picture (cut evenly where the aspect
// differs; height 0 keeps the aspect), in the picture's own format. When
// the box is not smaller than the picture in both directions the copy keeps
// the picture's size, and is absent if the picture is upright already (the
// original will do). Absent too when the bytes are not a picture.
std::optional<std::string> resizePicture(std::string_view bytes, int width, int height);

// A decoded picture, upright, in cairo's 32-bit pixel layouts: premultiplied
// ARGB32 (`alpha`, from PNG) or RGB24 (from JPEG); rows of `width` words.
struct Bitmap {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::vector<std::uint32_t> pixels;
};
// Absent unless the bytes are a complete JPEG or PNG within the size limits
// (and not a CMYK JPEG).
std::optional<Bitmap> decodePicture(std::string_view bytes);

// JPEG bytes of an RGB bitmap (3 bytes a pixel, rows without padding).
std::string encodeJpeg(const unsigned char* rgb, int width, int height, int quality);

// Pictures kept under DATA/pictures with names the service chooses.
class PictureStore {
  public:
    explicit PictureStore(std::filesystem::path dir);
    // Writes the bytes durably (temp file, fsync, rename) and returns the
    // new file name. Throws std::runtime_error on a write failure.
    std::string store(std::string_view bytes, const PictureInfo& info);
    // The file for a name, or absent when the name is not one this store
    // could have chosen or the file is missing.
    std::optional<std::filesystem::path> find(std::string_view name) const;
    // The picture's bytes as stored, or with width > 0 an upright copy
    // scaled to width x height (see resizePicture; copies are kept under
    // DIR/sized). Absent when there is no such picture.
    std::optional<std::string> read(std::string_view name, int width, int height);
    static bool isValidName(std::string_view name);
    static const char* contentTypeOf(std::string_view name);

  private:
    static void writeDurably(const std::filesystem::path& dir, const std::string& name,
                             std::string_view bytes);
    std::filesystem::path dir_;
};

}  // namespace ridenear::service
