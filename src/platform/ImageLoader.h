#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Cancellable.h"

namespace ridenear::platform {

// The pixels of a picture: RGBA, 8 bits a channel, alpha not premultiplied,
// rows from top to bottom without padding.
struct DecodedImage {
    int width = 0;
    int height = 0;
    // How the stored pixels must be turned to stand upright, in the order of
    // the image type's orientation flag: 0 up, 1 down, 2 left, 3 right, 4 up
    // mirrored, 5 down mirrored, 6 left mirrored, 7 right mirrored. Taken
    // from a JPEG's EXIF data; 0 when there is none.
    int orientation = 0;
    std::vector<std::uint8_t> rgba;
};

// Pixels laid out as in DecodedImage, owned by someone else.
struct PixelsView {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;

    static PixelsView of(const DecodedImage& image) { return {image.width, image.height, image.rgba}; }
    // Width and height positive and the buffer exactly their size.
    bool isValid() const {
        return width > 0 && height > 0 &&
               rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

// Why a picture could not be had. `code` is one of the URL error codes of
// HttpClient.h (a transport failure passes its own code through; a body
// that is no picture is kCannotDecodeContentData, a body or picture that is
// too large kDataLengthExceedsMaximum, an error status kBadServerResponse).
struct ImageError {
    int code = -1;
    std::string description;
    // The HTTP status when the service answered with one that is no success.
    int httpStatus = 0;
};

// The result of decoding: pixels, or why there are none.
struct DecodeResult {
    std::optional<DecodedImage> image;
    std::optional<ImageError> error;
    bool ok() const { return image.has_value(); }
};

// Loads pictures by address, through a memory cache and a disk cache.
// Call it on the main loop; completions run on the main loop.
class ImageLoader {
  public:
    // Exactly one of the two is set.
    using Completion =
        std::function<void(std::shared_ptr<const DecodedImage> image, std::optional<ImageError> error)>;

    virtual ~ImageLoader() = default;

    // Starts loading the picture at `url` and returns at once with its
    // handle (base::Cancellable). The completion runs later on the main loop
    // (never inside this call), once, unless the handle is cancelled or
    // destroyed first, also when the answer is already waiting on the loop;
    // `detach()` lets the load run to its completion.
    [[nodiscard]] virtual base::Cancellable load(const std::string& url, Completion completion) = 0;
    // The picture at `url` when it is in the memory cache, else none.
    virtual std::shared_ptr<const DecodedImage> cachedImage(const std::string& url) const = 0;
};

// Maps the coordinates of a source picture (pixels, origin at the top left,
// y growing downwards) to those of a canvas: x' = a x + c y + tx,
// y' = b x + d y + ty.
struct PixelTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// Decoding, encoding and drawing of pictures, and a queue for picture work
// that must stay off the main loop. The operations may be called from any
// thread.
class ImageCodec {
  public:
    virtual ~ImageCodec() = default;

    // The pixels of a JPEG or PNG picture, or why it cannot be decoded
    // (another format, damaged or cut short, or larger than the codec takes).
    virtual DecodeResult decode(std::string_view bytes) const = 0;
    // JPEG bytes of the pixels at `quality` (0 to 1), with `orientation`
    // (see DecodedImage) in EXIF data when it is not 0. Pixels that are not
    // opaque are laid on black. None when the pixels are not valid.
    virtual std::optional<std::string> encodeJpeg(PixelsView pixels, double quality,
                                                  int orientation = 0) const = 0;
    // A transparent canvas of `width` by `height` pixels with `source` drawn
    // on it through `transform`; each canvas pixel takes the source pixel
    // under its centre (nearest neighbour, no smoothing, hard edges). None
    // when no canvas of that size can be made or the source is not valid.
    virtual std::optional<DecodedImage> draw(PixelsView source, int width, int height,
                                             const PixelTransform& transform) const = 0;
    // Runs `work` on a worker thread; works run one at a time, in order.
    virtual void runInBackground(std::function<void()> work) = 0;
};

}  // namespace ridenear::platform
