/*
 * A headless map view: it holds a region (centre and span in degrees), turns it into a projection
 * (a centre in spherical Mercator map units and map units per point), and places annotation views
 * and raster tiles with it. Every region change, from setRegion, panning, scrollBy or zoomBy, goes
 * through applyRegion, which re-places annotation views, schedules a tile update and notifies the
 * delegate. The tile source is one for all maps: each live map registers in a shared list with a
 * generation number, so setTileSource can drop every map's tiles. updateTiles requests the tiles
 * the projection covers and trims the rest; drawTiles draws them, with coarser tiles standing in
 * for missing ones.
 */
#include "ui/MapView.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include <fmt/format.h>

#include "ui/Application.h"
#include "ui/GraphicsContext.h"
#include "ui/Runtime.h"

namespace ridenear::ui {

namespace {
// Equals kEquatorMeters / 360: the sphere's metres per degree of arc, used for latitude and,
// scaled by cos(latitude), for longitude.
constexpr double kMetersPerDegreeLatitude = 111319.49079327357;
// The equator's length in metres (the spherical Mercator world's width).
constexpr double kEquatorMeters = 40075016.68557849;
// The latitude at which the square Mercator world ends.
constexpr double kMaxLatitude = 85.05112878;
// The closest zoom: about 7.5 cm a point at the equator.
constexpr double kMinUnitsPerPoint = 0.5;
// Loaded tiles a map keeps beyond those it shows.
constexpr std::size_t kKeptTiles = 64;
// More tiles than any screen shows: a sign of a degenerate projection.
constexpr long kMaxVisibleTiles = 1024;

double clampLatitude(double lat) {
    return std::clamp(lat, -kMaxLatitude, kMaxLatitude);
}

// Metres on the ground a map unit spans at a latitude.
double metersPerMapUnit(double latitude) {
    // Metres per unit at the equator, shrunk by cos(latitude) because Mercator stretches east-west
    // distances away from it; latitude is clamped to the square world first.
    return kEquatorMeters / kMapWorldSize * std::cos(clampLatitude(latitude) * std::numbers::pi / 180.0);
}

double normalizedLongitude(double lon) {
    // std::remainder returns -180 ... 180; 180 itself becomes -180, so the result is in [-180,
    // 180). Example: 190 gives -170, 180 gives -180.
    const double l = std::remainder(lon, 360.0);
    return l == 180.0 ? -180.0 : l;
}

// Shared by every map view. The generation grows on each setTileSource, and a map whose tiles
// carry an older generation neither draws nor keeps them.
struct TileSourceState {
    std::shared_ptr<MapTileSource> source;
    unsigned long generation = 0;
    std::vector<MapView*> maps;  // every live map view
};

TileSourceState& tileSourceState() {
    static TileSourceState state;
    return state;
}
}  // namespace

CoordinateRegion regionMakeWithDistance(Coordinate center, double latitudeMeters, double longitudeMeters) {
    const double cosLat = std::cos(center.latitude * std::numbers::pi / 180.0);
    // Near a pole cos(latitude) is almost 0 and any distance spans the whole world, so 360 is used
    // there. Example: at latitude 60, 1000 m gives 1000 / (111319.49 × 0.5) ≈ 0.018°.
    const double lonDegrees =
        std::fabs(cosLat) < 1e-9 ? 360.0 : longitudeMeters / (kMetersPerDegreeLatitude * std::fabs(cosLat));
    return {center, {latitudeMeters / kMetersPerDegreeLatitude, std::min(360.0, lonDegrees)}};
}

MapPoint mapPointForCoordinate(Coordinate c) {
    // x grows linearly from 0 at 180° W to the world's size at 180° E; y is the Mercator y, W/2 on
    // the equator and smaller towards the north, with latitude clamped so tan and sec stay finite.
    const double x = (c.longitude + 180.0) / 360.0 * kMapWorldSize;
    const double lat = clampLatitude(c.latitude) * std::numbers::pi / 180.0;
    const double y = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * kMapWorldSize;
    return {x, y};
}

Coordinate coordinateForMapPoint(MapPoint p) {
    const double lon = p.x / kMapWorldSize * 360.0 - 180.0;
    // The inverse of mapPointForCoordinate: the latitude is atan(sinh(n)), written out with exp.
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
    // The span is the distance between the top-left and bottom-right corners; the centre is
    // converted separately because Mercator y is not linear in latitude.
    const Coordinate topLeft = coordinateForMapPoint(r.origin);
    const Coordinate bottomRight = coordinateForMapPoint({r.origin.x + r.width, r.origin.y + r.height});
    const Coordinate center = coordinateForMapPoint({r.origin.x + r.width / 2, r.origin.y + r.height / 2});
    return {center,
            {std::fabs(topLeft.latitude - bottomRight.latitude),
             std::fabs(bottomRight.longitude - topLeft.longitude)}};
}

MapRect mapRectForRegion(const CoordinateRegion& r) {
    // a is the north-west corner and b the south-east; min and fabs make the rectangle come out
    // with positive width and height either way.
    const MapPoint a = mapPointForCoordinate(
        {r.center.latitude + r.span.latitudeDelta / 2, r.center.longitude - r.span.longitudeDelta / 2});
    const MapPoint b = mapPointForCoordinate(
        {r.center.latitude - r.span.latitudeDelta / 2, r.center.longitude + r.span.longitudeDelta / 2});
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// ---------------------------------------------------------------------------
// Annotation views

void AnnotationView::setAnnotation(std::shared_ptr<Annotation> a) {
    // Marks the view for drawing, so a reused view shows its new annotation.
    annotation_ = std::move(a);
    annotationLookChanged();
}

void AnnotationView::setImage(const Image& i) {
    // The view's size follows the image, while its origin stays.
    image_ = i;
    Rect b = bounds();
    b.size = i.size();
    setBounds(b);
    annotationLookChanged();
}

void AnnotationView::setCenterOffset(Point offset) {
    if (offset == centerOffset_) {
        return;
    }
    centerOffset_ = offset;
    // Placement uses the offset, so the map containing the view must lay out again.
    if (auto map = superview()) {
        map->setNeedsLayout();
    }
}

void AnnotationView::setCanShowCallout(bool c) {
    if (updateDisplayed(canShowCallout_, c)) {
        annotationLookChanged();
    }
}

void AnnotationView::setSelected(bool s) {
    if (updateDisplayed(selected_, s)) {
        annotationLookChanged();
    }
}

void AnnotationView::annotationLookChanged() {
    // Both this view and the map containing it are marked for drawing.
    setNeedsDisplay();
    if (auto map = superview()) {
        map->setNeedsDisplay();
    }
}

std::vector<View::AccessibleText> AnnotationView::accessibleTexts() const {
    auto title = annotation_ ? annotation_->title() : std::nullopt;
    // Without an annotation or a title the text is empty.
    return {{"pin", title.value_or("")}};
}

PinAnnotationView::PinAnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : AnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
    // The needle's tip (the bottom middle) is on the point.
    setBounds({0, 0, 22, 40});
    // The offset is half the 40-point height, which puts the bottom middle on the coordinate.
    setCenterOffset({0, -20});
}

UserLocationView::UserLocationView(std::shared_ptr<Annotation> annotation)
    : AnnotationView(std::move(annotation), "UserLocation") {
    setBounds({0, 0, 24, 24});
}

void UserLocationView::setAccuracyRadius(double points) {
    // Non-finite, negative or zero radii become 0; a change of 0.01 points or less neither stores
    // nor redraws.
    const double r = std::isfinite(points) && points > 0 ? points : 0;
    if (std::fabs(r - accuracyRadius_) > 0.01) {
        accuracyRadius_ = r;
        annotationLookChanged();
    }
}

// ---------------------------------------------------------------------------
// The map's own parts

// Draws what lies above the annotations: the scale bar and the tiles'
// attribution.
class MapView::Overlay final : public View {
  public:
    // The overlay takes no touches, so it does not stand in the way of the map beneath it.
    explicit Overlay(MapView& map) : map_(map) { setUserInteractionEnabled(false); }
    void draw(GraphicsContext& gc) const override {
        map_.drawScaleBar(gc);
        map_.drawAttribution(gc);
    }

  private:
    MapView& map_;
};

struct MapView::Tiles {
    struct Key {
        int z = 0;
        int x = 0;
        int y = 0;
        // Ordered by z, then x, then y, so keys can live in std::map and std::set.
        auto operator<=>(const Key&) const = default;
    };
    struct Entry {
        Image image;
        std::unique_ptr<MapTileRequest> request;
        bool failed = false;
        // The value of the clock when the tile was last among those shown; pruning keeps the
        // highest.
        std::uint64_t used = 0;
    };
    // The tiles at zoom z that cover what the projection shows: columns x0
    // to x1 (not wrapped: a column left of the world is negative) and rows
    // y0 to y1 (inside the world).
    struct Range {
        int z = 0;
        double tileUnits = 0;
        long x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        // Zero when either range is empty (x1 below x0, or y1 below y0).
        long count() const { return x1 < x0 || y1 < y0 ? 0 : (x1 - x0 + 1) * (y1 - y0 + 1); }
        Key key(long x, long y) const {
            const long n = 1L << z;
            // Wraps the column into 0 ... 2^z - 1. Example: z 2 (n 4), column -1 gives ((-1 % 4) +
            // 4) % 4 = 3.
            return {z, static_cast<int>(((x % n) + n) % n), static_cast<int>(y)};
        }
    };

    static Range rangeFor(const Projection& p, int z) {
        Range r;
        r.z = z;
        const long n = 1L << z;
        r.tileUnits = kMapWorldSize / static_cast<double>(n);
        // Half the view's size in map units; the range spans the centre plus and minus these.
        const double halfW = p.bounds.width() / 2 * p.units;
        const double halfH = p.bounds.height() / 2 * p.units;
        r.x0 = static_cast<long>(std::floor((p.center.x - halfW) / r.tileUnits));
        // ceil minus 1 stops an edge lying exactly on a tile boundary from adding a column.
        // Example: edges at 0 and 2 tile widths give x0 0 and x1 1.
        r.x1 = static_cast<long>(std::ceil((p.center.x + halfW) / r.tileUnits)) - 1;
        // Rows are clamped to the world; columns are not, so the range may run past either side
        // and wrap through key.
        r.y0 = std::max(0L, static_cast<long>(std::floor((p.center.y - halfH) / r.tileUnits)));
        r.y1 = std::min(n - 1, static_cast<long>(std::ceil((p.center.y + halfH) / r.tileUnits)) - 1);
        return r;
    }

    unsigned long generation = 0;  // of the source the entries came from
    std::map<Key, Entry> entries;
    std::uint64_t clock = 0;
};

// ---------------------------------------------------------------------------
// Projection

Point MapView::Projection::toView(MapPoint m) const {
    // std::remainder takes the shortest way round the world, so a point across the 180° meridian
    // from the centre lands beside it on screen rather than a world away.
    const double dx = std::remainder(m.x - center.x, kMapWorldSize);
    return {bounds.midX() + dx / units, bounds.midY() + (m.y - center.y) / units};
}

MapPoint MapView::Projection::toMap(Point p) const {
    // No wrapping here: the result may lie outside 0 ... world size; callers clamp or wrap it.
    return {center.x + (p.x - bounds.midX()) * units, center.y + (p.y - bounds.midY()) * units};
}

MapView::MapView(Rect frame)
    : View(frame), user_(std::make_shared<UserLocation>()), tiles_(std::make_unique<Tiles>()) {
    // Annotation views and tiles that reach past the edges are cut off.
    setClipsToBounds(true);
    // Registers with the shared tile state so setTileSource reaches this map; the destructor takes
    // it out again.
    tileSourceState().maps.push_back(this);
}

MapView::~MapView() {
    std::erase(tileSourceState().maps, this);
}

MapView::Projection MapView::projection() const {
    Projection p;
    p.bounds = bounds();
    p.center = mapPointForCoordinate(region_.center);
    const double w = p.bounds.width();
    const double h = p.bounds.height();
    // Zero or NaN width or height leaves the projection invalid, with only the bounds and centre
    // set.
    if (!(w > 0) || !(h > 0)) {
        return p;
    }
    p.valid = true;
    // Units per point that fit the longitude span across the width.
    const double ux = region_.span.longitudeDelta / 360.0 * kMapWorldSize / w;
    const double north = mapPointForCoordinate(
                             {clampLatitude(region_.center.latitude + region_.span.latitudeDelta / 2), 0})
                             .y;
    const double south = mapPointForCoordinate(
                             {clampLatitude(region_.center.latitude - region_.span.latitudeDelta / 2), 0})
                             .y;
    // The centre stays in the middle, so the longer half (Mercator
    // stretches the band towards the pole) decides.
    const double uy = 2 * std::max(p.center.y - north, south - p.center.y) / h;
    // Kept between 0.5 units a point and the size at which the world fills the view's shorter
    // side.
    p.units = std::clamp(std::max(ux, uy), kMinUnitsPerPoint, kMapWorldSize / std::min(w, h));
    return p;
}

CoordinateRegion MapView::regionFor(MapPoint center, double units) const {
    const double w = bounds().width();
    const double h = bounds().height();
    const Coordinate c = coordinateForMapPoint(center);
    if (!(w > 0) || !(h > 0)) {
        return {c, region_.span};
    }
    // The view's top and bottom edges, clamped to the world, converted back to latitudes.
    const double north = coordinateForMapPoint({center.x, std::max(0.0, center.y - h / 2 * units)}).latitude;
    const double south =
        coordinateForMapPoint({center.x, std::min(kMapWorldSize, center.y + h / 2 * units)}).latitude;
    // The latitude span is the widest band centred on the centre's latitude
    // that the view shows, so that the width decides the scale.
    const double latitudeDelta = 2 * std::max(0.0, std::min(north - c.latitude, c.latitude - south));
    // The longitude span follows the width directly and is at most 360.
    const double longitudeDelta = std::min(360.0, w * units / kMapWorldSize * 360.0);
    return {c, {latitudeDelta, longitudeDelta}};
}

MapPoint MapView::clampedCenter(MapPoint center, double units) const {
    MapPoint c = center;
    // x is wrapped into 0 ... world size, e.g. -10 units becomes world size - 10.
    c.x = std::fmod(c.x, kMapWorldSize);
    if (c.x < 0) {
        c.x += kMapWorldSize;
    }
    const double half = bounds().height() / 2 * units;
    // y stays far enough from the world's top and bottom that the view shows no space beyond them;
    // if the view is taller than the world, the centre sits in the middle.
    c.y = 2 * half >= kMapWorldSize ? kMapWorldSize / 2 : std::clamp(c.y, half, kMapWorldSize - half);
    return c;
}

Point MapView::convertCoordinateToPoint(Coordinate c, const View* view) const {
    const Point p = projection().toView(mapPointForCoordinate(c));
    return view ? convertPointToView(p, view) : p;
}

Coordinate MapView::convertPointToCoordinate(Point p, const View* view) const {
    const Point local = view ? convertPointFromView(p, view) : p;
    MapPoint m = projection().toMap(local);
    // Points above or below the world are read as its edge; the longitude is normalised because
    // toMap does not wrap.
    m.y = std::clamp(m.y, 0.0, kMapWorldSize);
    Coordinate c = coordinateForMapPoint(m);
    c.longitude = normalizedLongitude(c.longitude);
    return c;
}

double MapView::mapUnitsPerPoint() const {
    return projection().units;
}

double MapView::metersPerPoint() const {
    // Measured at the region's centre latitude; elsewhere on screen the ground scale differs.
    return mapUnitsPerPoint() * metersPerMapUnit(region_.center.latitude);
}

int MapView::tileZoom() const {
    // The world's width in points at the current scale.
    const double worldPoints = kMapWorldSize / projection().units;
    const auto source = tileSource();
    // Without a source the deepest level is 22; a source's maximum is clamped into 0 ... 22.
    const int deepest = std::clamp(source ? source->maximumZoom() : 22, 0, 22);
    // Tiles are 256 points; the zoom is the nearest level at which the world is 256 × 2^z points.
    // Example: a world of 1024 points gives log2(4) = 2.
    const double z = std::round(std::log2(worldPoints / 256.0));
    return static_cast<int>(std::clamp(std::isfinite(z) ? z : 0.0, 0.0, static_cast<double>(deepest)));
}

// ---------------------------------------------------------------------------
// Region

void MapView::setRegion(const CoordinateRegion& region, bool animated) {
    applyRegion(region, animated, true, true);
}

void MapView::applyRegion(const CoordinateRegion& region, bool animated, bool willNotify, bool didNotify) {
    CoordinateRegion r = region;
    // Any non-finite value discards the whole call: no change and no delegate call.
    if (!std::isfinite(r.center.latitude) || !std::isfinite(r.center.longitude) ||
        !std::isfinite(r.span.latitudeDelta) || !std::isfinite(r.span.longitudeDelta)) {
        return;
    }
    // Centre and span are brought into range before the delegate sees them.
    r.center.latitude = clampLatitude(r.center.latitude);
    r.center.longitude = normalizedLongitude(r.center.longitude);
    r.span.latitudeDelta = std::clamp(r.span.latitudeDelta, 0.0, 180.0);
    r.span.longitudeDelta = std::clamp(r.span.longitudeDelta, 0.0, 360.0);
    // Taken once, so the will and did calls go to the same delegate even if it changes in between.
    auto delegate = delegate_.lock();
    if (willNotify && delegate) {
        delegate->mapViewRegionWillChangeAnimated(*this, animated);
    }
    region_ = r;
    lastAnimated_ = animated;
    // Annotations, tiles and drawing follow the new region before the "did" call, so the delegate
    // sees a settled map.
    placeAnnotationViews();
    scheduleTileUpdate();
    setNeedsDisplay();
    if (didNotify && delegate) {
        delegate->mapViewRegionDidChangeAnimated(*this, animated);
    }
}

void MapView::setCenterCoordinate(Coordinate c, bool animated) {
    CoordinateRegion r = region_;
    r.center = c;
    setRegion(r, animated);
}

void MapView::setVisibleMapRect(const MapRect& rect, EdgeInsets padding, bool animated) {
    // The free area inside the padding; if there is none the rectangle's region is set without
    // padding.
    const double w = bounds().width() - padding.left - padding.right;
    const double h = bounds().height() - padding.top - padding.bottom;
    if (w <= 0 || h <= 0) {
        setRegion(regionForMapRect(rect), animated);
        return;
    }
    // Map units per point, chosen so that the rectangle fits the free area.
    const double scale = std::max(rect.width / w, rect.height / h);
    const double units = scale > 0 ? scale : 1;
    // The centre is shifted so the rectangle's middle lands in the middle of the free area.
    // Example: padding.left 40, the rest 0: (bw/2 - 40 - (bw - 40)/2) = -20, so the centre moves
    // 20 points' worth left and the rectangle appears 20 points right of the view's middle.
    const MapPoint center{rect.origin.x + rect.width / 2 + (bounds().width() / 2 - padding.left - w / 2) * units,
                          rect.origin.y + rect.height / 2 + (bounds().height() / 2 - padding.top - h / 2) * units};
    setRegion(regionFor(center, units), animated);
}

// ---------------------------------------------------------------------------
// Gestures

void MapView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    // The recognizer only exists after ensureParts; until then its enabled state comes from
    // scrollEnabled_ when it is made.
    if (pan_) {
        pan_->setEnabled(e);
    }
}

std::shared_ptr<PanGestureRecognizer> MapView::panGestureRecognizer() {
    // Makes the recognizer first, so it can be read before the map is laid out.
    ensureParts();
    return pan_;
}

void MapView::handlePan(PanGestureRecognizer& pan) {
    switch (pan.state()) {
        case GestureState::Began:
            // Translation is cumulative over the gesture, so each change applies only the
            // difference from the previous one.
            panTranslation_ = {};
            if (auto d = delegate_.lock()) {
                // One will/did pair frames the whole gesture; the single moves use moveGround
                // without notifying.
                d->mapViewRegionWillChangeAnimated(*this, false);
            }
            break;
        case GestureState::Changed: {
            const Point t = pan.translationInView(this);
            const Point delta{t.x - panTranslation_.x, t.y - panTranslation_.y};
            panTranslation_ = t;
            moveGround(delta, false);
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled:
            if (auto d = delegate_.lock()) {
                d->mapViewRegionDidChangeAnimated(*this, false);
            }
            break;
        default:
            break;
    }
}

void MapView::moveGround(Point delta, bool notify) {
    const Projection p = projection();
    if (!p.valid) {
        return;
    }
    // The ground moves with the finger: the centre moves the other way.
    const MapPoint c =
        clampedCenter({p.center.x - delta.x * p.units, p.center.y - delta.y * p.units}, p.units);
    applyRegion(regionFor(c, p.units), false, notify, notify);
}

bool MapView::scrollBy(Point delta) {
    if (!scrollEnabled_ || !std::isfinite(delta.x) || !std::isfinite(delta.y)) {
        return false;
    }
    // Unlike panning, each scroll notifies the delegate with its own will and did calls.
    moveGround(delta, true);
    return true;
}

bool MapView::zoomBy(double factor, Point around) {
    // A factor above 1 zooms in; zero, negative or non-finite factors are refused.
    if (!zoomEnabled_ || !std::isfinite(factor) || factor <= 0) {
        return false;
    }
    const Projection p = projection();
    if (!p.valid) {
        return false;
    }
    const double units =
        std::clamp(p.units / factor, kMinUnitsPerPoint, std::max(kMinUnitsPerPoint, kMapWorldSize / p.bounds.width()));
    // The map point under `around` stays under it.
    const MapPoint fixed = p.toMap(around);
    // Solves toMap(around) == fixed for the new units.
    const MapPoint c{fixed.x - (around.x - p.bounds.midX()) * units, fixed.y - (around.y - p.bounds.midY()) * units};
    applyRegion(regionFor(clampedCenter(c, units), units), false, true, true);
    return true;
}

// ---------------------------------------------------------------------------
// Subviews

void MapView::ensureParts() {
    // Made once, and only once the map is owned by a shared pointer.
    if (overlay_ || !sharedAs<View>()) {
        return;
    }
    overlay_ = std::make_shared<Overlay>(*this);
    overlay_->setFrame(bounds());
    addSubview(overlay_);
    // The action captures the map raw; the recognizer is added to this map.
    pan_ = std::make_shared<PanGestureRecognizer>([this](Object* sender) {
        if (auto* pan = dynamic_cast<PanGestureRecognizer*>(sender)) {
            handlePan(*pan);
        }
    });
    pan_->setEnabled(scrollEnabled_);
    addGestureRecognizer(pan_);
}

void MapView::didMoveToSuperview() {
    placeAnnotationViews();
    scheduleTileUpdate();
}

void MapView::boundsSizeDidChange(Size oldSize) {
    // The base class is told first; then annotations and tiles follow the new size.
    View::boundsSizeDidChange(oldSize);
    placeAnnotationViews();
    scheduleTileUpdate();
}

void MapView::layoutSubviews() {
    placeAnnotationViews();
}

void MapView::placeAnnotationViews() {
    ensureParts();
    if (!overlay_) {
        return;
    }
    // The overlay always covers the whole map, above all annotation views.
    overlay_->setFrame(bounds());
    const Projection p = projection();
    struct Placed {
        AnnotationView* view;
        double y;
        int rank;  // 0 the user's position, 1 pins, 2 selected
    };
    std::vector<Placed> order;
    for (const auto& a : annotations_) {
        auto v = viewForAnnotation(a);
        if (!v) {
            continue;
        }
        // Each annotation view's centre is its coordinate on screen plus the view's own offset.
        const Point at = p.toView(mapPointForCoordinate(a->coordinate()));
        const Point offset = v->centerOffset();
        v->setCenter({at.x + offset.x, at.y + offset.y});
        int rank = v->isSelected() ? 2 : 1;
        if (a == user_) {
            rank = v->isSelected() ? 2 : 0;
            if (auto* dot = dynamic_cast<UserLocationView*>(v.get())) {
                const double accuracy = user_->horizontalAccuracy();
                const double mpp = p.units * metersPerMapUnit(a->coordinate().latitude);
                // Accuracy in metres over metres per point gives the circle's radius in points.
                // Example: 50 m at 2 m a point gives 25; an unknown (negative) accuracy gives 0.
                dot->setAccuracyRadius(accuracy > 0 && mpp > 0 ? accuracy / mpp : 0);
            }
        }
        order.push_back({v.get(), at.y, rank});
    }
    // Southern pins overlap northern ones; the selected one is on top, the
    // overlay above all.
    std::stable_sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) {
        // Rank first (user's position under pins, the selected view on top), then by y so views
        // further down the screen lie above.
        return a.rank != b.rank ? a.rank < b.rank : a.y < b.y;
    });
    std::vector<const View*> current;
    for (const auto& v : subviews()) {
        if (v != overlay_ && dynamic_cast<const AnnotationView*>(v.get()) != nullptr) {
            current.push_back(v.get());
        }
    }
    // Subviews are reordered only when the overlay is not last or the annotation views are not
    // already in the sorted order, so an unchanged layout moves nothing.
    bool inOrder = subviews().back() == overlay_ && current.size() == order.size();
    for (std::size_t i = 0; inOrder && i < order.size(); ++i) {
        inOrder = current[i] == order[i].view;
    }
    if (!inOrder) {
        bringSubviewToFront(overlay_);
        for (const auto& placed : order) {
            // Each view goes directly under the overlay, on top of those inserted before it, so
            // the final stack matches the sorted list.
            insertSubviewBelowSubview(placed.view->sharedAs<View>(), overlay_);
        }
    }
}

void MapView::makeView(const std::shared_ptr<Annotation>& a) {
    std::shared_ptr<AnnotationView> view;
    if (auto d = delegate_.lock()) {
        // The delegate's view comes first; only when it gives none does the map use its pool or
        // make its own.
        view = d->mapViewViewForAnnotation(*this, a);
    }
    if (!view) {
        // The map's own views come back from its pool too.
        const std::string id = a == user_ ? "UserLocation" : "Pin";
        view = dequeueReusableAnnotationViewWithIdentifier(id);
        if (!view) {
            if (a == user_) {
                view = std::make_shared<UserLocationView>(a);
            } else {
                view = std::make_shared<PinAnnotationView>(a, id);
            }
        }
    }
    // Set again even on a view from the delegate or the pool, so it always shows this annotation.
    view->setAnnotation(a);
    views_[a.get()] = view;
    ensureParts();
    if (overlay_) {
        insertSubviewBelowSubview(view, overlay_);
    }
}

void MapView::addAnnotation(const std::shared_ptr<Annotation>& a) {
    // Null and already added annotations are ignored, so each annotation has one view.
    if (!a || std::find(annotations_.begin(), annotations_.end(), a) != annotations_.end()) {
        return;
    }
    annotations_.push_back(a);
    makeView(a);
    placeAnnotationViews();
    setNeedsDisplay();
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
    // A removed annotation is also no longer selected.
    selected_.erase(std::remove(selected_.begin(), selected_.end(), a), selected_.end());
    auto v = views_.find(a.get());
    if (v != views_.end()) {
        auto view = v->second;
        views_.erase(v);
        // Unselected before it goes to the pool, so a reused view starts unselected.
        view->setSelected(false);
        if (view->superview().get() == this) {
            view->removeFromSuperview();
        }
        // Views without a reuse identifier are dropped; others wait in the pool under their
        // identifier.
        if (!view->reuseIdentifier().empty()) {
            pool_[view->reuseIdentifier()].push_back(view);
        }
    }
    setNeedsDisplay();
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& list) {
    // Iterates a copy, so the loop is not disturbed if `list` is storage that removeAnnotation
    // changes.
    const auto copy = list;
    for (const auto& a : copy) {
        removeAnnotation(a);
    }
}

void MapView::selectAnnotation(const std::shared_ptr<Annotation>& a, bool) {
    if (!a || std::find(annotations_.begin(), annotations_.end(), a) == annotations_.end()) {
        return;
    }
    // Only one annotation is selected at a time: all others are deselected first.
    for (const auto& s : selected_) {
        if (auto v = viewForAnnotation(s)) {
            v->setSelected(false);
        }
    }
    selected_ = {a};
    // The annotation counts as selected even without a view, but then no view changes and the
    // delegate is not told.
    if (auto v = viewForAnnotation(a)) {
        v->setSelected(true);
        placeAnnotationViews();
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
            // Re-placing moves the view back among the unselected ones.
            placeAnnotationViews();
        }
    }
}

std::shared_ptr<AnnotationView> MapView::viewForAnnotation(const std::shared_ptr<Annotation>& a) const {
    auto it = views_.find(a.get());
    return it == views_.end() ? nullptr : it->second;
}

std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& id) {
    // Reading creates an empty pool for an unknown identifier.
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
    // The user's position is added only once it is known; updateUserLocation adds it later
    // otherwise.
    if (s && user_->isKnown()) {
        addAnnotation(user_);
    } else if (!s) {
        removeAnnotation(user_);
    }
}

void MapView::updateUserLocation(std::optional<Coordinate> c, double horizontalAccuracy) {
    user_->setCoordinate(c);
    // Accuracy is -1 whenever the position is unknown.
    user_->setHorizontalAccuracy(c ? horizontalAccuracy : -1);
    if (showsUser_ && c) {
        addAnnotation(user_);
        // Needed when the user's annotation was already on the map: addAnnotation then returns at
        // once and the view would stay at its old place.
        placeAnnotationViews();
        setNeedsDisplay();
    } else if (!c) {
        removeAnnotation(user_);
    }
}

std::vector<View::AccessibleText> MapView::accessibleTexts() const {
    return {{"map", fmt::format("{:.4f}, {:.4f}", region_.center.latitude, region_.center.longitude)}};
}

// ---------------------------------------------------------------------------
// Tiles

void MapView::setTileSource(std::shared_ptr<MapTileSource> source) {
    auto& state = tileSourceState();
    state.source = std::move(source);
    ++state.generation;
    // A copy of the list, so the loop is not disturbed if a map comes or goes during it.
    const auto maps = state.maps;
    for (MapView* map : maps) {
        // What the old source was loading stops now.
        map->tiles_->entries.clear();
        map->tiles_->generation = state.generation;
        map->scheduleTileUpdate();
        map->setNeedsDisplay();
    }
}

std::shared_ptr<MapTileSource> MapView::tileSource() {
    return tileSourceState().source;
}

void MapView::scheduleTileUpdate() {
    // Several changes before the posted task runs cause one update; with no source there is
    // nothing to do.
    if (tileUpdateScheduled_ || !tileSource()) {
        return;
    }
    auto self = sharedAs<MapView>();
    if (!self) {
        // A map not owned by a shared pointer cannot be held weakly by the task, so it updates at
        // once.
        updateTiles();
        return;
    }
    tileUpdateScheduled_ = true;
    // The task holds the map weakly and does nothing if the map is gone by then.
    Runtime::get().loop().post([weak = std::weak_ptr<MapView>(self)] {
        if (auto map = weak.lock()) {
            map->tileUpdateScheduled_ = false;
            map->updateTiles();
        }
    });
}

void MapView::updateTiles() {
    const auto& state = tileSourceState();
    // A map that missed a source change drops its stale tiles here.
    if (tiles_->generation != state.generation) {
        tiles_->entries.clear();  // cancels what is under way
        tiles_->generation = state.generation;
    }
    const auto source = state.source;
    const Projection p = projection();
    if (!source || !p.valid) {
        return;
    }
    const Tiles::Range range = Tiles::rangeFor(p, tileZoom());
    // Too many tiles: nothing is requested, and the entries stay as they are.
    if (range.count() > kMaxVisibleTiles) {
        return;
    }
    std::set<Tiles::Key> shown;
    for (long y = range.y0; y <= range.y1; ++y) {
        for (long x = range.x0; x <= range.x1; ++x) {
            const Tiles::Key key = range.key(x, y);
            // A key already handled this pass is skipped; this happens when the range is wider
            // than the world.
            if (!shown.insert(key).second) {
                continue;  // the world seen twice side by side
            }
            Tiles::Entry& entry = tiles_->entries[key];
            entry.used = ++tiles_->clock;
            // Tiles that are loaded, have failed or are on their way are not requested again.
            if (entry.image || entry.failed || entry.request) {
                continue;
            }
            if (Image cached = source->cachedTile(key.z, key.x, key.y)) {
                entry.image = cached;
                continue;
            }
            // The raw `this` relies on the entry owning the request: when the entry goes (pruned,
            // cleared or with the map), the request is destroyed, which cancels it, so the
            // completion cannot run after that.
            entry.request = source->requestTile(key.z, key.x, key.y, [this, key](const Image& tile) {
                tileArrived(key.z, key.x, key.y, tile);
            });
            // No request object counts as failure, so the tile is not asked for again while its
            // entry lasts.
            entry.failed = entry.request == nullptr;
        }
    }
    // Tiles no longer shown stop loading; of the loaded ones the most
    // recently shown are kept (they show under the next zoom level while it loads).
    std::vector<std::pair<std::uint64_t, Tiles::Key>> kept;
    // Tiles not shown that are still loading or failed are dropped, which also cancels loading;
    // loaded ones become candidates to keep.
    for (auto it = tiles_->entries.begin(); it != tiles_->entries.end();) {
        if (shown.count(it->first) != 0) {
            ++it;
        } else if (!it->second.image) {
            it = tiles_->entries.erase(it);
        } else {
            kept.emplace_back(it->second.used, it->first);
            ++it;
        }
    }
    if (kept.size() > kKeptTiles) {
        // Sorted by the clock stamp, oldest first; all but the 64 most recently shown are erased.
        // Example: 70 candidates erase the 6 oldest.
        std::sort(kept.begin(), kept.end());
        for (std::size_t i = 0; i < kept.size() - kKeptTiles; ++i) {
            tiles_->entries.erase(kept[i].second);
        }
    }
}

std::size_t MapView::pendingTileCount() const {
    return static_cast<std::size_t>(std::count_if(tiles_->entries.begin(), tiles_->entries.end(),
                                                  [](const auto& e) { return e.second.request != nullptr; }));
}

void MapView::tileArrived(int z, int x, int y, const Image& tile) {
    auto it = tiles_->entries.find({z, x, y});
    // No entry means the tile was dropped meanwhile; it is neither stored nor drawn.
    if (it == tiles_->entries.end()) {
        return;
    }
    // Once the completion has run, the request no longer counts as pending.
    it->second.request.reset();
    if (tile) {
        it->second.image = tile;
        setNeedsDisplay();
    } else {
        // Not asked for again while the map keeps it in mind.
        it->second.failed = true;
    }
}

bool MapView::drawTiles(GraphicsContext& gc, const Projection& p) const {
    const auto& state = tileSourceState();
    // False means nothing can be drawn from tiles: no source, tiles from an older source, or no
    // valid projection.
    if (!state.source || tiles_->generation != state.generation || !p.valid) {
        return false;
    }
    const Tiles::Range range = Tiles::rangeFor(p, tileZoom());
    if (range.count() > kMaxVisibleTiles) {
        // Past the tile limit nothing is drawn, yet the result is true.
        return true;
    }
    const double scale = gc.scale() > 0 ? gc.scale() : 1;
    // Edges are rounded to device pixels; each edge is rounded from its own position, so a tile's
    // right edge equals its neighbour's left edge and no gap shows between them.
    auto snap = [scale](double v) { return std::round(v * scale) / scale; };
    for (long y = range.y0; y <= range.y1; ++y) {
        for (long x = range.x0; x <= range.x1; ++x) {
            // Unwrapped column and row positions, so a column left of the world is drawn left of
            // it.
            const double left = p.bounds.midX() + (static_cast<double>(x) * range.tileUnits - p.center.x) / p.units;
            const double top = p.bounds.midY() + (static_cast<double>(y) * range.tileUnits - p.center.y) / p.units;
            const double size = range.tileUnits / p.units;
            const double x0 = snap(left);
            const double y0 = snap(top);
            const Rect dest{x0, y0, snap(left + size) - x0, snap(top + size) - y0};
            Tiles::Key key = range.key(x, y);
            auto it = tiles_->entries.find(key);
            if (it != tiles_->entries.end() && it->second.image) {
                const Image& image = it->second.image;
                gc.drawImagePart(image, {{0, 0}, image.size()}, dest, std::nullopt);
                continue;
            }
            // A coarser tile already at hand stands in, enlarged.
            for (int up = 1; up <= 4 && key.z - up >= 0; ++up) {
                const Tiles::Key parent{key.z - up, key.x >> up, key.y >> up};
                auto found = tiles_->entries.find(parent);
                if (found == tiles_->entries.end() || !found->second.image) {
                    continue;
                }
                const Image& image = found->second.image;
                const double part = 1.0 / static_cast<double>(1 << up);
                // The child's share of its parent. Example: key z 5, x 13, y 6 and up 1 give
                // parent z 4, x 6, y 3; sx = (13 - 12) × 0.5 = 0.5 and sy = 0, so the right half
                // of the top half is enlarged into the tile's place.
                const double sx = (key.x - (parent.x << up)) * part;
                const double sy = (key.y - (parent.y << up)) * part;
                const Size s = image.size();
                gc.drawImagePart(image, {sx * s.width, sy * s.height, part * s.width, part * s.height}, dest,
                                 std::nullopt);
                break;
            }
        }
    }
    return true;
}

namespace {
std::vector<MapsLaunch>& launches() {
    // The list lives in a RuntimeLocal and is reached only through this function.
    static RuntimeLocal<std::vector<MapsLaunch>> list;
    return list.get();
}
}  // namespace

bool openMapsWithItems(const std::vector<MapItem>& items, const MapLaunchOptions& options) {
    // Nothing is recorded for an empty list, and the call returns false.
    if (items.empty()) {
        return false;
    }
    // Opening maps only records the items and options; mapsLaunches returns everything recorded,
    // in order.
    launches().push_back({items, options});
    return true;
}

const std::vector<MapsLaunch>& mapsLaunches() {
    return launches();
}

}  // namespace ridenear::ui
