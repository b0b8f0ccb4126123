#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/Graphics.h"

namespace ridenear::ui {

// One tile on its way. Destroying the handle cancels it, as `cancel` does:
// its completion will not run.
class MapTileRequest {
  public:
    virtual ~MapTileRequest() = default;
    // Safe to call more than once.
    virtual void cancel() = 0;
};

// Where map views get their raster tiles: square pictures of the spherical
// Mercator world, numbered as usual (zoom z has 2^z by 2^z tiles, x growing
// eastwards from 180° W, y southwards from the northern edge). The kit
// defines only this interface; the app supplies one (see MapView::setTileSource).
// Called on the main loop.
class MapTileSource {
  public:
    // The tile's picture, or no image when the tile cannot be had.
    using Completion = std::function<void(const Image& tile)>;

    virtual ~MapTileSource() = default;

    // Starts loading tile (z, x, y) and returns at once. The completion runs
    // later on the main loop (never inside this call), at most once, unless
    // the handle is cancelled or destroyed first. The completion may destroy
    // the handle. Tile numbers are inside the zoom's range.
    [[nodiscard]] virtual std::unique_ptr<MapTileRequest> requestTile(int z, int x, int y,
                                                                      Completion completion) = 0;
    // The tile when it is at hand without waiting, else no image.
    virtual Image cachedTile(int z, int x, int y) const = 0;
    // The text that must be shown with the tiles (whose they are); may be empty.
    virtual std::string attribution() const = 0;
    // The deepest zoom level the source has.
    virtual int maximumZoom() const { return 19; }
};

}  // namespace ridenear::ui
