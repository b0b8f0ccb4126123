#include "ui/MapView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/Application.h"
#include "ui/Runtime.h"

namespace ridenear::ui {

namespace {
constexpr double kMetersPerDegreeLatitude = 111319.49079327357;

double clampLatitude(double lat) {
    return std::clamp(lat, -85.05112878, 85.05112878);
}
}  // namespace

CoordinateRegion regionMakeWithDistance(Coordinate center, double latitudeMeters, double longitudeMeters) {
    const double cosLat = std::cos(center.latitude * std::numbers::pi / 180.0);
    const double lonDegrees =
        std::fabs(cosLat) < 1e-9 ? 360.0 : longitudeMeters / (kMetersPerDegreeLatitude * std::fabs(cosLat));
    return {center, {latitudeMeters / kMetersPerDegreeLatitude, std::min(360.0, lonDegrees)}};
}

MapPoint mapPointForCoordinate(Coordinate c) {
    const double x = (c.longitude + 180.0) / 360.0 * kMapWorldSize;
    const double lat = clampLatitude(c.latitude) * std::numbers::pi / 180.0;
    const double y = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * kMapWorldSize;
    return {x, y};
}

Coordinate coordinateForMapPoint(MapPoint p) {
    const double lon = p.x / kMapWorldSize * 360.0 - 180.0;
    const double n = std::numbers::pi - 2 * std::numbers::pi * p.y / kMapWorldSize;
    const double lat = 180.0 / std::numbers::pi * std::atan(0.5 * (std::exp(n) - std::exp(-n)));
    return {lat, lon};
}

MapRect MapRect::unionWith(const MapRect& o) const {
    const double x0 = std::min(origin.x, o.origin.x);
    const double y0 = std::min(origin.y, o.origin.y);
    const double x1 = std::max(origin.x + width, o.origin.x + o.width);
    const double y1 = std::max(origin.y + height, o.origin.y + o.height);
    return {{x0, y0}, x1 - x0, y1 - y0};
}

CoordinateRegion regionForMapRect(const MapRect& r) {
    const Coordinate topLeft = coordinateForMapPoint(r.origin);
    const Coordinate bottomRight = coordinateForMapPoint({r.origin.x + r.width, r.origin.y + r.height});
    const Coordinate center = coordinateForMapPoint({r.origin.x + r.width / 2, r.origin.y + r.height / 2});
    return {center,
            {std::fabs(topLeft.latitude - bottomRight.latitude),
             std::fabs(bottomRight.longitude - topLeft.longitude)}};
}

MapRect mapRectForRegion(const CoordinateRegion& r) {
    const MapPoint a = mapPointForCoordinate(
        {r.center.latitude + r.span.latitudeDelta / 2, r.center.longitude - r.span.longitudeDelta / 2});
    const MapPoint b = mapPointForCoordinate(
        {r.center.latitude - r.span.latitudeDelta / 2, r.center.longitude + r.span.longitudeDelta / 2});
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

MapView::MapView(Rect frame) : View(frame), user_(std::make_shared<UserLocation>()) {}

void MapView::setRegion(const CoordinateRegion& region, bool animated) {
    CoordinateRegion r = region;
    if (!std::isfinite(r.center.latitude) || !std::isfinite(r.center.longitude) ||
        !std::isfinite(r.span.latitudeDelta) || !std::isfinite(r.span.longitudeDelta)) {
        return;
    }
    r.center.latitude = std::clamp(r.center.latitude, -90.0, 90.0);
    r.span.latitudeDelta = std::clamp(r.span.latitudeDelta, 0.0, 180.0);
    r.span.longitudeDelta = std::clamp(r.span.longitudeDelta, 0.0, 360.0);
    region_ = r;
    lastAnimated_ = animated;
    if (auto d = delegate_.lock()) {
        d->mapViewRegionDidChangeAnimated(*this, animated);
    }
}

void MapView::setCenterCoordinate(Coordinate c, bool animated) {
    CoordinateRegion r = region_;
    r.center = c;
    setRegion(r, animated);
}

void MapView::setVisibleMapRect(const MapRect& rect, EdgeInsets padding, bool animated) {
    const double w = bounds().width() - padding.left - padding.right;
    const double h = bounds().height() - padding.top - padding.bottom;
    if (w <= 0 || h <= 0) {
        setRegion(regionForMapRect(rect), animated);
        return;
    }
    // Map units per point, chosen so that the rectangle fits the free area.
    const double scale = std::max(rect.width / w, rect.height / h);
    const double units = scale > 0 ? scale : 1;
    const MapRect shown{{rect.origin.x + rect.width / 2 - (padding.left + w / 2) * units,
                         rect.origin.y + rect.height / 2 - (padding.top + h / 2) * units},
                        bounds().width() * units,
                        bounds().height() * units};
    setRegion(regionForMapRect(shown), animated);
}

void MapView::makeView(const std::shared_ptr<Annotation>& a) {
    std::shared_ptr<AnnotationView> view;
    if (auto d = delegate_.lock()) {
        view = d->mapViewViewForAnnotation(*this, a);
    }
    if (!view) {
        view = std::make_shared<PinAnnotationView>(a, a == user_ ? "UserLocation" : "Pin");
    }
    view->setAnnotation(a);
    views_[a.get()] = view;
}

void MapView::addAnnotation(const std::shared_ptr<Annotation>& a) {
    if (!a || std::find(annotations_.begin(), annotations_.end(), a) != annotations_.end()) {
        return;
    }
    annotations_.push_back(a);
    makeView(a);
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<Annotation>>& list) {
    for (const auto& a : list) {
        addAnnotation(a);
    }
}

void MapView::removeAnnotation(const std::shared_ptr<Annotation>& a) {
    auto it = std::find(annotations_.begin(), annotations_.end(), a);
    if (it == annotations_.end()) {
        return;
    }
    annotations_.erase(it);
    selected_.erase(std::remove(selected_.begin(), selected_.end(), a), selected_.end());
    auto v = views_.find(a.get());
    if (v != views_.end()) {
        v->second->setSelected(false);
        if (!v->second->reuseIdentifier().empty()) {
            pool_[v->second->reuseIdentifier()].push_back(v->second);
        }
        views_.erase(v);
    }
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& list) {
    const auto copy = list;
    for (const auto& a : copy) {
        removeAnnotation(a);
    }
}

void MapView::selectAnnotation(const std::shared_ptr<Annotation>& a, bool) {
    if (!a || std::find(annotations_.begin(), annotations_.end(), a) == annotations_.end()) {
        return;
    }
    for (const auto& s : selected_) {
        if (auto v = viewForAnnotation(s)) {
            v->setSelected(false);
        }
    }
    selected_ = {a};
    if (auto v = viewForAnnotation(a)) {
        v->setSelected(true);
        if (auto d = delegate_.lock()) {
            d->mapViewDidSelectAnnotationView(*this, *v);
        }
    }
}

void MapView::deselectAnnotation(const std::shared_ptr<Annotation>& a, bool) {
    auto it = std::find(selected_.begin(), selected_.end(), a);
    if (it != selected_.end()) {
        selected_.erase(it);
        if (auto v = viewForAnnotation(a)) {
            v->setSelected(false);
        }
    }
}

std::shared_ptr<AnnotationView> MapView::viewForAnnotation(const std::shared_ptr<Annotation>& a) const {
    auto it = views_.find(a.get());
    return it == views_.end() ? nullptr : it->second;
}

std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& id) {
    auto& pool = pool_[id];
    if (pool.empty()) {
        return nullptr;
    }
    auto v = pool.back();
    pool.pop_back();
    return v;
}

void MapView::setShowsUserLocation(bool s) {
    if (s == showsUser_) {
        return;
    }
    showsUser_ = s;
    if (s && user_->isKnown()) {
        addAnnotation(user_);
    } else if (!s) {
        removeAnnotation(user_);
    }
}

void MapView::updateUserLocation(std::optional<Coordinate> c) {
    user_->setCoordinate(c);
    if (showsUser_ && c) {
        addAnnotation(user_);
    } else if (!c) {
        removeAnnotation(user_);
    }
}

namespace {
std::vector<MapsLaunch>& launches() {
    static RuntimeLocal<std::vector<MapsLaunch>> list;
    return list.get();
}
}  // namespace

bool openMapsWithItems(const std::vector<MapItem>& items, const MapLaunchOptions& options) {
    if (items.empty()) {
        return false;
    }
    launches().push_back({items, options});
    return true;
}

const std::vector<MapsLaunch>& mapsLaunches() {
    return launches();
}

}  // namespace ridenear::ui
