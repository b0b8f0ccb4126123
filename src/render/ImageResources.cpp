/*
 * Finds PNG pictures in one folder and hands out cairo surfaces for them by name. baseName strips
 * ".png" and then "@2x", so both files of a picture share one name. registerSizes reads each
 * picture once to tell the catalogue its size in points. surface loads a picture only when first
 * asked and keeps it in cache_, keyed by base name plus the wanted resolution; Loaded owns and
 * destroys each surface.
 */
#include "render/ImageResources.h"

#include <cairo.h>

#include "base/Log.h"
#include "base/Paths.h"

namespace ridenear::render {

namespace fs = std::filesystem;

// One cache entry; surface stays null when no file could be read, so a failed lookup is remembered
// too.
struct ImageResources::Loaded {
    cairo_surface_t* surface = nullptr;
    ~Loaded() {
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
};

ImageResources::ImageResources(fs::path directory) : directory_(std::move(directory)) {}

ImageResources::~ImageResources() = default;

fs::path ImageResources::defaultDirectory() {
    return base::resourceDir() / "images";
}

std::string ImageResources::baseName(const std::string& name) {
    std::string base = name;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) {
        base.resize(base.size() - 4);
    }
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "@2x") == 0) {
        base.resize(base.size() - 3);
    }
    return base;
}

std::set<std::string> ImageResources::names() const {
    std::set<std::string> result;
    std::error_code ec;
    // The error_code overloads throw nothing; an error opening or advancing ends the listing with
    // what was collected so far.
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() == ".png") {
            result.insert(baseName(path.filename().string()));
        }
    }
    return result;
}

namespace {

cairo_surface_t* readPng(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return nullptr;
    }
    // cairo gives an error surface rather than null for an unreadable file, so the status check
    // must destroy it.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

}  // namespace

void ImageResources::registerSizes(ui::ImageCatalog& catalog) const {
    for (const auto& name : names()) {
        // The size in points comes from whichever file is there.
        double scale = 2;
        cairo_surface_t* s = readPng(directory_ / (name + "@2x.png"));
        if (s == nullptr) {
            scale = 1;
            s = readPng(directory_ / (name + ".png"));
        }
        if (s == nullptr) {
            continue;
        }
        const ui::Size size{cairo_image_surface_get_width(s) / scale, cairo_image_surface_get_height(s) / scale};
        cairo_surface_destroy(s);
        catalog.registerImage(name, size, scale);
        // Registered under both spellings, since a picture may be asked for with or without
        // ".png".
        catalog.registerImage(name + ".png", size, scale);
    }
}

cairo_surface_t* ImageResources::surface(const std::string& name, double scale) {
    const std::string base = baseName(name);
    // A name containing '/' is refused, so only files directly in the folder are read.
    if (base.empty() || base.find('/') != std::string::npos) {
        return nullptr;
    }
    const bool wantsDouble = scale >= 1.5;
    const std::string key = base + (wantsDouble ? "@2x" : "");
    if (auto it = cache_.find(key); it != cache_.end()) {
        return it->second->surface;
    }
    auto loaded = std::make_unique<Loaded>();
    double pixelsPerPoint = wantsDouble ? 2 : 1;
    loaded->surface = readPng(directory_ / (key + ".png"));
    if (loaded->surface == nullptr) {
        // The other resolution will do.
        pixelsPerPoint = wantsDouble ? 1 : 2;
        loaded->surface = readPng(directory_ / (base + (wantsDouble ? "" : "@2x") + ".png"));
    }
    if (loaded->surface != nullptr) {
        cairo_surface_set_device_scale(loaded->surface, pixelsPerPoint, pixelsPerPoint);
    } else if (reportedMissing_.insert(base).second) {
        base::logf("Image resource missing: {}", base);
    }
    cairo_surface_t* result = loaded->surface;
    // A null result is cached as well, so a missing picture is not searched for again.
    cache_.emplace(key, std::move(loaded));
    return result;
}

}  // namespace ridenear::render
