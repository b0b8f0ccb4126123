#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ImageLoader.h"

namespace ridenear::platform {

// The user's own pictures: where picked pictures come from and where a
// photo just taken is kept. Work runs off the main loop; completions run on the main
// loop.
class PhotoAlbum {
  public:
    using LoadCompletion = std::function<void(DecodeResult result)>;
    // The file the photo was written to, or why it was not.
    using SaveCompletion =
        std::function<void(std::optional<std::filesystem::path> file, std::optional<ImageError> error)>;

    virtual ~PhotoAlbum() = default;

    // Reads and decodes the picture in `file` (JPEG or PNG).
    virtual void loadPicture(const std::filesystem::path& file, LoadCompletion completion) = 0;
    // Keeps a photo (JPEG bytes) in the album as a new file; never replaces
    // one that is there. The completion may be empty.
    virtual void savePhoto(std::string jpeg, SaveCompletion completion) = 0;
};

}  // namespace ridenear::platform
