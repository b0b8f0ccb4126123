#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "base/RunLoop.h"
#include "platform/PhotoAlbum.h"
#include "platform/linux/PictureCodec.h"

namespace ridenear::platform::native {

class WorkerQueue;

// The photo album of a Linux machine: pictures are picked from files, and
// a photo "taken" (a file picked as the camera's picture) is kept as
// "ridenear-photo-<n>.jpg" in the user's pictures folder, written durably
// and never over an existing file.
class PicturesFolderAlbum final : public PhotoAlbum {
  public:
    struct Options {
        std::filesystem::path directory;
        DecodeLimits limits;
        // Larger files are refused before they are read.
        std::size_t maxFileBytes = 64u * 1024 * 1024;

        // The defaults with photos kept in `dir`.
        static Options inDirectory(std::filesystem::path dir) {
            Options o;
            o.directory = std::move(dir);
            return o;
        }
    };

    // Completions are posted to `mainLoop`.
    PicturesFolderAlbum(std::shared_ptr<base::RunLoop> mainLoop, Options options);
    // Saves already asked for are still written.
    ~PicturesFolderAlbum() override;
    PicturesFolderAlbum(const PicturesFolderAlbum&) = delete;
    PicturesFolderAlbum& operator=(const PicturesFolderAlbum&) = delete;

    void loadPicture(const std::filesystem::path& file, LoadCompletion completion) override;
    void savePhoto(std::string jpeg, SaveCompletion completion) override;

    const std::filesystem::path& directory() const { return options_.directory; }

    // The pictures folder of this run: "pictures" in the profile directory
    // when RIDENEAR_PROFILE is set; else XDG_PICTURES_DIR (from the
    // environment or the user's user-dirs.dirs file); else ~/Pictures.
    static std::filesystem::path picturesDirectoryFromEnvironment();

  private:
    std::shared_ptr<base::RunLoop> loop_;
    Options options_;
    std::unique_ptr<WorkerQueue> worker_;
};

}  // namespace ridenear::platform::native
