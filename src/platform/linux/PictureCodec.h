#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ImageLoader.h"

namespace ridenear::platform::native {

class WorkerQueue;

// The largest picture the decoder unpacks, so that a small file cannot
// claim a huge bitmap. The default lets a 24-megapixel camera photo through.
struct DecodeLimits {
    int maxSide = 8192;
    std::int64_t maxPixels = 24'000'000;
};

// The largest canvas `drawPicture` makes.
inline constexpr std::int64_t kMaxCanvasPixels = 40'000'000;

// JPEG (libjpeg-turbo) or PNG (libpng), told apart by their signatures.
// A JPEG that is cut short or damaged is refused rather than shown half
// grey; CMYK JPEGs are refused. The EXIF orientation of a JPEG is kept.
DecodeResult decodePicture(std::string_view bytes, const DecodeLimits& limits = {});
// Quality 0 to 1 (clamped), baseline JPEG, 4:2:0; an orientation other
// than 0 is written as EXIF data. None for invalid pixels.
std::optional<std::string> encodeJpeg(PixelsView pixels, double quality, int orientation = 0);
// PNG with alpha. None for invalid pixels.
std::optional<std::string> encodePng(PixelsView pixels);
// See ImageCodec::draw (drawn with cairo).
std::optional<DecodedImage> drawPicture(PixelsView source, int width, int height,
                                        const PixelTransform& transform);

// The orientation flag (0 to 7, see DecodedImage) of an EXIF orientation
// value (1 to 8); 0 for anything else.
int orientationFromExif(int exifValue);
// The EXIF orientation value (1 to 8) of an orientation flag; 1 for anything else.
int exifFromOrientation(int orientation);

// The image codec on libjpeg-turbo, libpng and cairo, with one worker
// thread for background work.
class NativeImageCodec final : public ImageCodec {
  public:
    explicit NativeImageCodec(DecodeLimits limits = {});
    // Background works already given still run.
    ~NativeImageCodec() override;
    NativeImageCodec(const NativeImageCodec&) = delete;
    NativeImageCodec& operator=(const NativeImageCodec&) = delete;

    DecodeResult decode(std::string_view bytes) const override;
    std::optional<std::string> encodeJpeg(PixelsView pixels, double quality, int orientation) const override;
    std::optional<DecodedImage> draw(PixelsView source, int width, int height,
                                     const PixelTransform& transform) const override;
    void runInBackground(std::function<void()> work) override;

  private:
    DecodeLimits limits_;
    std::unique_ptr<WorkerQueue> worker_;
};

}  // namespace ridenear::platform::native
