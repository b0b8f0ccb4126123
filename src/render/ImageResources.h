#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "ui/Graphics.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ridenear::render {

// The app's named pictures, read from a folder of PNG files: "NAME.png" at
// one pixel per point and "NAME@2x.png" at two. A name may be asked for with
// or without its ".png". Loaded pictures are kept; a missing name is logged
// once and draws as nothing. Used on the main thread only.
class ImageResources {
  public:
    explicit ImageResources(std::filesystem::path directory);
    ~ImageResources();
    ImageResources(const ImageResources&) = delete;
    ImageResources& operator=(const ImageResources&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    // The names (without ".png") of every picture in the folder.
    std::set<std::string> names() const;
    // Tells the kit's image catalogue the size of every picture, so that
    // `ui::Image::named` knows them.
    void registerSizes(ui::ImageCatalog& catalog) const;
    // The picture for `name` best suited to `scale` pixels per point (none
    // when it does not exist or cannot be read). The surface stays owned here;
    // its device scale says how many pixels it has per point.
    cairo_surface_t* surface(const std::string& name, double scale);

    // The resources' "images" folder.
    static std::filesystem::path defaultDirectory();

  private:
    struct Loaded;
    static std::string baseName(const std::string& name);

    std::filesystem::path directory_;
    std::map<std::string, std::unique_ptr<Loaded>> cache_;
    std::set<std::string> reportedMissing_;
};

}  // namespace ridenear::render
