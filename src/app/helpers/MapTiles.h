#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Settings.h"
#include "platform/ImageLoader.h"
#include "ui/MapTileSource.h"

namespace ridenear::app {

// Raster map tiles from an XYZ address template such as
// "https://tiles.example.org/{z}/{x}/{y}.png", loaded through the image
// loader (so through its memory and disk caches). The template's "{z}",
// "{x}" and "{y}" are its only substitutions and are replaced by the tile's
// numbers; nothing else of the address changes. A tile that cannot be
// loaded is reported as missing once; the map does not ask again. Call on
// the main loop.
class MapTiles final : public ui::MapTileSource {
  public:
    // Whether the template can be used: an absolute https address (or http
    // to this machine) with a host, holding each of "{z}", "{x}" and "{y}"
    // and no other braces. When it cannot, `why` (if given) says what is
    // wrong without repeating the address, which may hold a key.
    static bool isUsableTemplate(const std::string& urlTemplate, std::string* why = nullptr);

    // `urlTemplate` must be usable (see above).
    MapTiles(std::string urlTemplate, std::string attribution, std::shared_ptr<platform::ImageLoader> loader,
             int maximumZoom = 19);
    ~MapTiles() override;
    MapTiles(const MapTiles&) = delete;
    MapTiles& operator=(const MapTiles&) = delete;

    // The address of one tile.
    std::string tileUrl(int z, int x, int y) const;

    [[nodiscard]] std::unique_ptr<ui::MapTileRequest> requestTile(int z, int x, int y,
                                                                  Completion completion) override;
    ui::Image cachedTile(int z, int x, int y) const override;
    std::string attribution() const override { return attribution_; }
    int maximumZoom() const override { return maximumZoom_; }

  private:
    struct Recent;

    std::string template_;
    std::string attribution_;
    std::shared_ptr<platform::ImageLoader> loader_;
    int maximumZoom_;
    // Tiles made into pictures lately, shared with loads under way.
    std::shared_ptr<Recent> recent_;
};

// Gives every map view the tiles the settings name: "map.tileUrl" (the
// template; none: maps draw their own grid), "map.tileAttribution" (the
// text shown with the tiles) and "map.tileMaxZoom" (default 19). A template
// that cannot be used is logged, not loaded. Returns whether maps now draw
// tiles. The front end calls it once at start, after making the image loader.
bool installMapTiles(const base::Settings& settings, std::shared_ptr<platform::ImageLoader> imageLoader);

}  // namespace ridenear::app
