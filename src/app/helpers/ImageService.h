#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/helpers/ImageViewLoader.h"

namespace ridenear::app {

// Pictures of the service (profile, vehicle and advert pictures) are fetched
// as copies scaled by the service to the pixel size they are drawn at: the
// address carries the width `w` and height `h` in device pixels.
class ImageService {
  public:
    ImageService() = delete;

    // The address of the copy `width` by `height` points large on the main
    // screen.
    static std::string buildResizedPath(const std::string& path, std::int32_t width, std::int32_t height);
    // The address of the copy `width` points wide; the service keeps the
    // picture's aspect.
    static std::string buildResizedPath(const std::string& path, std::int32_t width);

    // Loads the copy at the size of the view's bounds into the view, showing
    // "Transparent.png" until it arrives. No address: nothing happens.
    static void loadResizedImage(const std::optional<std::string>& path,
                                 const std::shared_ptr<ui::ImageView>& view);
    // The same with the given placeholder.
    static void loadResizedImage(const std::optional<std::string>& path,
                                 const std::shared_ptr<ui::ImageView>& view, const ui::Image& placeholder);
    // The same as the next with dynamic height off.
    static void loadResizedImage(const std::optional<std::string>& path,
                                 const std::shared_ptr<ui::ImageView>& view, ImageLoadCompletion callback);
    // Loads the copy as wide as the view's bounds (and, without dynamic
    // height, as high) with no placeholder, and calls `callback` when done.
    // No address: nothing happens and the callback does not run.
    static void loadResizedImage(const std::optional<std::string>& path,
                                 const std::shared_ptr<ui::ImageView>& view, bool dynamicHeight,
                                 ImageLoadCompletion callback);

    // Escapes what may not stand in an address (spaces, non-ASCII letters,
    // a stray "%") as UTF-8 percent sequences; an address that is already
    // valid, percent sequences included, stays as it is.
    static std::string escapeAddress(const std::string& address);
};

}  // namespace ridenear::app
