#include "app/helpers/ImageService.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/hexdig_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/gen_delim_chars.hpp>
#include <boost/url/rfc/sub_delim_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <cmath>
#include <limits>

#include "ui/Application.h"

namespace ridenear::app {

namespace {

// Characters that stand in an address as they are: the unreserved ones and
// the delimiters of its parts.
constexpr auto kAddressChars =
    boost::urls::unreserved_chars + boost::urls::gen_delim_chars + boost::urls::sub_delim_chars;

// Points to device pixels on the main screen: the scale in single
// precision, the product truncated toward zero.
std::int32_t toPixels(std::int32_t points) {
    const float scale = static_cast<float>(ui::Screen::mainScreen().scale());
    const float pixels = static_cast<float>(points) * scale;
    // Views are never this large; the clamp keeps the conversion defined.
    constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
    if (!(pixels < kLimit)) {
        return pixels > 0 ? std::numeric_limits<std::int32_t>::max() : 0;
    }
    if (pixels < -kLimit) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(pixels);
}

// The parameters start the query, or join the one the address has: the
// test is made on the address as given, before escaping.
std::string separatorFor(const std::string& path) {
    return path.find('?') == std::string::npos ? "?" : "&";
}

// Bounds in points, truncated to whole numbers.
std::int32_t truncatedPoints(double value) {
    if (!(std::fabs(value) < 2147483647.0)) {
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

const std::string kPlaceholderName = "Transparent.png";

}  // namespace

std::string ImageService::escapeAddress(const std::string& address) {
    if (boost::urls::parse_uri_reference(address).has_value()) {
        return address;
    }
    std::string out;
    out.reserve(address.size() + 16);
    std::size_t i = 0;
    while (i < address.size()) {
        // Percent sequences that are already there stay.
        if (address[i] == '%' && i + 2 < address.size() &&
            boost::urls::grammar::hexdig_chars(address[i + 1]) &&
            boost::urls::grammar::hexdig_chars(address[i + 2])) {
            out.append(address, i, 3);
            i += 3;
            continue;
        }
        std::size_t end = address.find('%', i + 1);
        if (end == std::string::npos) {
            end = address.size();
        }
        out += boost::urls::encode(std::string_view(address).substr(i, end - i), kAddressChars);
        i = end;
    }
    return out;
}

std::string ImageService::buildResizedPath(const std::string& path, std::int32_t width, std::int32_t height) {
    const std::int32_t w = toPixels(width);
    const std::int32_t h = toPixels(height);
    return escapeAddress(path) + separatorFor(path) + "w=" + std::to_string(w) + "&h=" + std::to_string(h);
}

std::string ImageService::buildResizedPath(const std::string& path, std::int32_t width) {
    const std::int32_t w = toPixels(width);
    return escapeAddress(path) + separatorFor(path) + "w=" + std::to_string(w);
}

void ImageService::loadResizedImage(const std::optional<std::string>& path,
                                    const std::shared_ptr<ui::ImageView>& view) {
    loadResizedImage(path, view, ui::Image::named(kPlaceholderName));
}

void ImageService::loadResizedImage(const std::optional<std::string>& path,
                                    const std::shared_ptr<ui::ImageView>& view,
                                    const ui::Image& placeholder) {
    if (!path || !view) {
        return;
    }
    const ui::Rect bounds = view->bounds();
    const std::string url =
        buildResizedPath(*path, truncatedPoints(bounds.size.width), truncatedPoints(bounds.size.height));
    ImageViewLoader::setImage(view, url, placeholder);
}

void ImageService::loadResizedImage(const std::optional<std::string>& path,
                                    const std::shared_ptr<ui::ImageView>& view,
                                    ImageLoadCompletion callback) {
    loadResizedImage(path, view, false, std::move(callback));
}

void ImageService::loadResizedImage(const std::optional<std::string>& path,
                                    const std::shared_ptr<ui::ImageView>& view, bool dynamicHeight,
                                    ImageLoadCompletion callback) {
    if (!path || !view) {
        return;
    }
    const ui::Rect bounds = view->bounds();
    const std::int32_t width = truncatedPoints(bounds.size.width);
    const std::string url = dynamicHeight
                                ? buildResizedPath(*path, width)
                                : buildResizedPath(*path, width, truncatedPoints(bounds.size.height));
    ImageViewLoader::setImage(view, url, ui::Image(), std::move(callback));
}

}  // namespace ridenear::app
