/*
 * Supplies map views with raster tiles addressed by an XYZ template. isUsableTemplate checks a
 * template before use, installMapTiles reads it from settings and installs a MapTiles as the map
 * views' tile source, and requestTile then fills in the template and loads each tile through the
 * shared image loader. Decoded tiles go into a small most-recently-used store that is shared with
 * loads under way and read first by cachedTile, which falls back to the loader's memory cache.
 * Failures are logged once per MapTiles and reported to the map as an empty image.
 */
#include "app/helpers/MapTiles.h"

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>

#include <algorithm>
#include <cctype>
#include <list>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/helpers/ImageViewLoader.h"
#include "base/Log.h"
#include "platform/HttpClient.h"
#include "ui/MapView.h"

namespace ridenear::app {

namespace {

// The order matters: fillIn pairs each placeholder with the number at the same index.
constexpr std::string_view kPlaceholders[] = {"{z}", "{x}", "{y}"};
// Tiles kept as pictures for maps made again or scrolled back.
constexpr std::size_t kRecentTiles = 96;

// Replaces every placeholder by its number.
std::string fillIn(std::string_view urlTemplate, int z, int x, int y) {
    // The scan runs left to right and never rescans replaced text; "{z}/{x}/{y}.png" with 3, 4, 5
    // gives "3/4/5.png", and a repeated placeholder is replaced each time.
    const std::string numbers[] = {std::to_string(z), std::to_string(x), std::to_string(y)};
    std::string out;
    out.reserve(urlTemplate.size() + 16);
    std::size_t i = 0;
    while (i < urlTemplate.size()) {
        bool replaced = false;
        for (std::size_t p = 0; p < std::size(kPlaceholders); ++p) {
            if (urlTemplate.substr(i, kPlaceholders[p].size()) == kPlaceholders[p]) {
                out += numbers[p];
                i += kPlaceholders[p].size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += urlTemplate[i++];
        }
    }
    return out;
}

// The host of an absolute address as a transport reads it: between "//"
// and the first "/", "?" or "#", less any "user@" and ":port"; an IPv6
// host keeps its brackets.
std::string_view hostOf(std::string_view url) {
    // No "://" means no authority, so the host is empty and the caller's comparison fails.
    const auto start = url.find("://");
    if (start == std::string_view::npos) {
        return {};
    }
    std::string_view authority = url.substr(start + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? std::string_view{} : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // Byte-wise ASCII folding through tolower; lengths must match first.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Lets the map cancel a tile load through the loader's handle.
class TileRequest final : public ui::MapTileRequest {
  public:
    explicit TileRequest(base::Cancellable request) : request_(std::move(request)) {}
    void cancel() override { request_.cancel(); }

  private:
    base::Cancellable request_;
};

}  // namespace

// Up to kRecentTiles pictures keyed by (z, x, y): the list holds the order of use and the map
// points into it, so lookups and moves need no search.
struct MapTiles::Recent {
    using Key = std::tuple<int, int, int>;
    std::list<std::pair<Key, ui::Image>> order;  // most recent first
    std::map<Key, std::list<std::pair<Key, ui::Image>>::iterator> index;
    // Shared by every load of this MapTiles, which is what limits the failure log to one line.
    bool failureLogged = false;

    ui::Image find(const Key& key) {
        auto it = index.find(key);
        if (it == index.end()) {
            return {};
        }
        // Splicing moves the entry to the front without invalidating the iterator stored in the
        // index.
        order.splice(order.begin(), order, it->second);
        return it->second->second;
    }
    // A key already present is replaced, not duplicated; past 96 entries the least recently used
    // ones are dropped from both list and index.
    void insert(const Key& key, const ui::Image& image) {
        if (auto it = index.find(key); it != index.end()) {
            order.erase(it->second);
            index.erase(it);
        }
        order.emplace_front(key, image);
        index[key] = order.begin();
        while (order.size() > kRecentTiles) {
            index.erase(order.back().first);
            order.pop_back();
        }
    }
};

bool MapTiles::isUsableTemplate(const std::string& urlTemplate, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why != nullptr) {
            *why = std::move(reason);
        }
        return false;
    };
    // Each of the three placeholders must appear at least once.
    for (const auto placeholder : kPlaceholders) {
        if (urlTemplate.find(placeholder) == std::string::npos) {
            return refuse(fmt::format("it has no {}", placeholder));
        }
    }
    // With the placeholders filled in, what is left must be a plain address.
    const std::string sample = fillIn(urlTemplate, 1, 2, 3);
    // Any brace left after filling, as in "{s}" or "{r}", means a substitution this code does not
    // make.
    if (sample.find_first_of("{}") != std::string::npos) {
        return refuse("only {z}, {x} and {y} can be filled in");
    }
    const auto parsed = boost::urls::parse_uri(sample);
    if (!parsed) {
        return refuse("it is not an absolute address");
    }
    const auto& url = *parsed;
    if (!url.has_authority() || url.encoded_host().empty()) {
        return refuse("it names no host");
    }
    // The host that is checked must be the one that is connected to.
    const std::string_view host = hostOf(sample);
    // If the hand-made reading of the host and the parser's differ, the template is refused rather
    // than checked against one host and loaded from another.
    if (!sameIgnoringCase(host, std::string_view(url.encoded_host()))) {
        return refuse("its host cannot be read unambiguously");
    }
    const auto scheme = url.scheme_id();
    if (scheme == boost::urls::scheme::https) {
        return true;
    }
    if (scheme == boost::urls::scheme::http) {
        // http is accepted only when the platform reports the host as loopback.
        if (platform::isLoopbackHost(host)) {
            return true;
        }
        return refuse("plain http is only allowed to this machine; use https");
    }
    return refuse("its scheme is not https");
}

// Zoom outside 0 to 22 is clamped, so 30 becomes 22 and -1 becomes 0.
MapTiles::MapTiles(std::string urlTemplate, std::string attribution, std::shared_ptr<platform::ImageLoader> loader,
                   int maximumZoom)
    : template_(std::move(urlTemplate)),
      attribution_(std::move(attribution)),
      loader_(std::move(loader)),
      maximumZoom_(std::clamp(maximumZoom, 0, 22)),
      recent_(std::make_shared<Recent>()) {}

MapTiles::~MapTiles() = default;

std::string MapTiles::tileUrl(int z, int x, int y) const {
    return fillIn(template_, z, x, y);
}

// Without a loader no request is made and the map gets null.
std::unique_ptr<ui::MapTileRequest> MapTiles::requestTile(int z, int x, int y, Completion completion) {
    if (!loader_) {
        return nullptr;
    }
    // Held weakly so a load that finishes after this MapTiles is gone neither stores the tile nor
    // logs; its completion still runs.
    std::weak_ptr<Recent> recent = recent_;
    const Recent::Key key{z, x, y};
    auto request = loader_->load(
        tileUrl(z, x, y), [completion = std::move(completion), recent, key](
                              std::shared_ptr<const platform::DecodedImage> image,
                              std::optional<platform::ImageError> error) {
            auto kept = recent.lock();
            if (!image) {
                if (kept && !kept->failureLogged) {
                    // Said once: a map over a dead server would say it for every tile.
                    kept->failureLogged = true;
                    base::logf("Map tiles: a tile could not be loaded ({}, status {}); maps show their grid there",
                               error ? error->code : 0, error ? error->httpStatus : 0);
                }
                if (completion) {
                    completion(ui::Image{});
                }
                return;
            }
            // Scale 1: tile pixels are taken as points.
            ui::Image tile = ImageViewLoader::imageFromPixels(*image, 1);
            if (kept) {
                kept->insert(key, tile);
            }
            if (completion) {
                completion(tile);
            }
        });
    return std::make_unique<TileRequest>(std::move(request));
}

// The method is const, yet a hit reorders the store and a loader hit is added to it, through the
// shared pointer.
ui::Image MapTiles::cachedTile(int z, int x, int y) const {
    const Recent::Key key{z, x, y};
    if (ui::Image tile = recent_->find(key)) {
        return tile;
    }
    if (!loader_) {
        return {};
    }
    if (auto image = loader_->cachedImage(tileUrl(z, x, y))) {
        ui::Image tile = ImageViewLoader::imageFromPixels(*image, 1);
        recent_->insert(key, tile);
        return tile;
    }
    return {};
}

// Every early return also clears the map views' tile source, so a bad setting never leaves an
// earlier one in place.
bool installMapTiles(const base::Settings& settings, std::shared_ptr<platform::ImageLoader> imageLoader) {
    std::string urlTemplate;
    std::string attribution;
    long long maximumZoom = 19;
    try {
        urlTemplate = settings.getString("map.tileUrl");
        attribution = settings.getString("map.tileAttribution");
        maximumZoom = settings.getInt("map.tileMaxZoom", 19);
    } catch (const base::SettingsError& e) {
        base::logf("Settings: {}; maps show their grid", e.what());
        // Any settings error clears the template, even one raised after the template was read, so
        // no tiles are installed.
        urlTemplate.clear();
    }
    if (urlTemplate.empty() || !imageLoader) {
        ui::MapView::setTileSource(nullptr);
        return false;
    }
    std::string why;
    if (!MapTiles::isUsableTemplate(urlTemplate, &why)) {
        base::logf("Settings: \"map.tileUrl\" cannot be used: {}; maps show their grid", why);
        ui::MapView::setTileSource(nullptr);
        return false;
    }
    ui::MapView::setTileSource(std::make_shared<MapTiles>(
        std::move(urlTemplate), std::move(attribution), std::move(imageLoader),
        static_cast<int>(std::clamp(maximumZoom, 0LL, 22LL))));
    return true;
}

}  // namespace ridenear::app
