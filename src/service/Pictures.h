#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/storage/Storage.h"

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

// Scaled copies are made only at these sides (pixels), so that a picture
// has a small number of copies however many sizes are asked for: an asked
// side is rounded up to the next step (the app draws the copy into its view
// and scales it down a little). The steps cover the views of the app at
// screen scales 1 to 3, from small round profile pictures to full-screen
// pictures 512 points wide.
constexpr int kSizedSteps[] = {16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048};
// The step an asked side is served at; 0 stays 0 (not asked).
int sizedStep(int side);

// The size and orientation from the picture's header alone, without
// decoding it; for pictures that were checked whole when they were stored.
std::optional<PictureInfo> peekPicture(std::string_view bytes);

// An upright copy (the EXIF orientation applied, none written) scaled to
// fill width x height of the upright picture (cut evenly where the aspect
// differs; height 0 keeps the aspect, and then the longer side is at most
// kMaxResizedSide), in the picture's own format. When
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

// The originals as files in one directory, each written durably (temp file,
// fsync, rename).
class DirectoryPictureBlobs : public storage::PictureBlobs {
  public:
    explicit DirectoryPictureBlobs(std::filesystem::path dir);
    void put(const std::string& name, std::string_view bytes) override;
    std::optional<std::string> get(const std::string& name) override;

  private:
    std::filesystem::path dir_;
};

// Pictures with names the service chooses: the originals in `blobs` (by
// default files under DATA/pictures), scaled copies under DATA/pictures/sized
// up to a number of bytes
// (the least recently used go first), and one picture is decoded by at
// most one thread at a time (a second asking for a copy of it waits for the
// first and then finds the copy kept).
class PictureStore {
  public:
    // `dir` holds the scaled copies (and the originals, unless `blobs` keeps
    // them elsewhere).
    explicit PictureStore(std::filesystem::path dir, std::uint64_t sizedCacheBytes = 512ULL * 1024 * 1024,
                          std::shared_ptr<storage::PictureBlobs> blobs = nullptr);
    // Keeps the bytes durably and returns the new picture's name. Throws
    // std::runtime_error on a write failure.
    std::string store(std::string_view bytes, const PictureInfo& info);
    // The picture's bytes as stored, or with width > 0 an upright copy
    // scaled to width x height (see resizePicture; copies are kept under
    // DIR/sized). Absent when there is no such picture.
    std::optional<std::string> read(std::string_view name, int width, int height);
    // Like read, but only when the answer is there without scaling (the
    // original will do, or a copy is kept); absent with `mustScale` set when
    // a copy has to be made, and with it unset when there is no picture.
    std::optional<std::string> readReady(std::string_view name, int width, int height, bool& mustScale);
    // Bytes of the scaled copies kept now.
    std::uint64_t sizedBytes();
    static bool isValidName(std::string_view name);
    static const char* contentTypeOf(std::string_view name);

  private:
    friend class DirectoryPictureBlobs;
    static void writeDurably(const std::filesystem::path& dir, const std::string& name,
                             std::string_view bytes);
    struct Sized {
        std::uint64_t bytes;
        std::uint64_t lastUse;
    };
    // Makes room for `incoming` more bytes (or notes one kept copy as used
    // now with incoming 0 and `used`).
    void keepSized(const std::string& sizedName, std::uint64_t bytes);
    void touchSized(const std::string& sizedName);
    // The original of a name this store could have chosen.
    std::optional<std::string> original(std::string_view name);
    std::filesystem::path dir_;
    std::shared_ptr<storage::PictureBlobs> blobs_;
    std::uint64_t sizedCacheBytes_;
    std::mutex sizedMutex_;  // guards the three below
    std::map<std::string, Sized> sized_;
    std::uint64_t sizedTotal_ = 0;
    std::uint64_t useCounter_ = 0;
    std::mutex decodingMutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> decoding_;
};

}  // namespace ridenear::service
