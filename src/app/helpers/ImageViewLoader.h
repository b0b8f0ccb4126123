#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ImageLoader.h"
#include "ui/Controls.h"
#include "ui/Graphics.h"

namespace ridenear::app {

// What a load into an image view ends with: the picture, or none and the
// error. Runs on the main loop.
using ImageLoadCompletion =
    std::function<void(const ui::Image& image, const std::optional<platform::ImageError>& error)>;

// Shows pictures from addresses in image views, through the installed image
// loader. One load runs per view: a new one replaces the one before, whose
// completion then never runs. A load whose view has gone away ends quietly.
// Call on the main loop.
class ImageViewLoader {
  public:
    ImageViewLoader() = delete;

    // Shows `placeholder` at once when there is one (else the view keeps
    // what it shows), then the picture when it arrives. A picture in the
    // memory cache is shown at once. On failure the view keeps what it shows
    // and the completion gets the error. The completion runs on the main
    // loop, never inside this call.
    static void setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                         const ui::Image& placeholder = {}, ImageLoadCompletion completion = nullptr);
    // Stops the load running for `view`; its completion will not run.
    static void cancelImageLoad(const ui::ImageView& view);
    // Whether a load runs for `view`.
    static bool isLoading(const ui::ImageView& view);

    // An image of decoded pixels, at the main screen's scale: the pictures
    // are asked for at the pixel size they are drawn at.
    static ui::Image imageFromPixels(platform::DecodedImage pixels, double scale);
};

}  // namespace ridenear::app
