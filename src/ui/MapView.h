#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/GestureRecognizer.h"
#include "ui/MapTileSource.h"
#include "ui/View.h"

namespace ridenear::ui {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

// Degrees of latitude and longitude.
struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    bool operator==(const CoordinateSpan&) const = default;
};

struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
    bool operator==(const CoordinateRegion&) const = default;
};

// A region centred on `center` spanning the given metres north-south and east-west.
CoordinateRegion regionMakeWithDistance(Coordinate center, double latitudeMeters, double longitudeMeters);

// The flat world map: x and y from 0 to kMapWorldSize (spherical Mercator).
struct MapPoint {
    double x = 0;
    double y = 0;
};
struct MapRect {
    MapPoint origin;
    double width = 0;
    double height = 0;
    MapRect unionWith(const MapRect& other) const;
};
constexpr double kMapWorldSize = 268435456.0;
MapPoint mapPointForCoordinate(Coordinate c);
Coordinate coordinateForMapPoint(MapPoint p);
CoordinateRegion regionForMapRect(const MapRect& r);
MapRect mapRectForRegion(const CoordinateRegion& r);

// A thing shown on a map.
class Annotation {
  public:
    virtual ~Annotation() = default;
    virtual Coordinate coordinate() const = 0;
    virtual std::optional<std::string> title() const { return std::nullopt; }
    virtual std::optional<std::string> subtitle() const { return std::nullopt; }
};

// The device's own position on a map.
class UserLocation : public Annotation {
  public:
    Coordinate coordinate() const override { return coordinate_.value_or(Coordinate{}); }
    std::optional<std::string> title() const override { return std::string("Current Location"); }
    bool isKnown() const { return coordinate_.has_value(); }
    void setCoordinate(std::optional<Coordinate> c) { coordinate_ = c; }
    // The radius in metres within which the position is known; negative
    // when no accuracy is known.
    double horizontalAccuracy() const { return accuracy_; }
    void setHorizontalAccuracy(double metres) { accuracy_ = metres; }

  private:
    std::optional<Coordinate> coordinate_;
    double accuracy_ = -1;
};

// The view that marks an annotation. The map view keeps it as a subview
// whose centre sits on the annotation's coordinate, moved by `centerOffset`.
// It draws its image; when selected and it can show a callout (it can
// unless told otherwise), a bubble with the annotation's title and subtitle
// above itself; when not selected, the title in small type below itself.
class AnnotationView : public View {
  public:
    AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
        : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {}
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<Annotation> a);
    const Image& image() const { return image_; }
    void setImage(const Image& i);
    // Where the view's centre lies from the annotation's point, in points.
    Point centerOffset() const { return centerOffset_; }
    void setCenterOffset(Point offset);
    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool c);
    bool isSelected() const { return selected_; }
    void setSelected(bool s);

    void draw(GraphicsContext& gc) const override;
    // `pin` with the annotation's title.
    std::vector<AccessibleText> accessibleTexts() const override;

  protected:
    // What this view draws around itself (callout or title), after its own look.
    void drawTitle(GraphicsContext& gc) const;
    // The map redraws all of itself: titles and callouts lie outside the view.
    void annotationLookChanged();

  private:
    std::shared_ptr<Annotation> annotation_;
    std::string reuseIdentifier_;
    Image image_;
    Point centerOffset_;
    bool canShowCallout_ = true;
    bool selected_ = false;
};

enum class PinColor { Red, Green, Purple };

// The standard pin: a round head on a needle whose tip is on the point.
class PinAnnotationView : public AnnotationView {
  public:
    PinAnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier);
    PinColor pinColor() const { return color_; }
    void setPinColor(PinColor c) { updateDisplayed(color_, c); }
    bool animatesDrop() const { return animatesDrop_; }
    void setAnimatesDrop(bool a) { animatesDrop_ = a; }
    // The colour of the pin's head.
    static Color colorOf(PinColor c);

    void draw(GraphicsContext& gc) const override;

  private:
    PinColor color_ = PinColor::Red;
    bool animatesDrop_ = false;
};

// The device's position: a blue dot in a white ring, inside a pale circle
// as wide as the position's accuracy.
class UserLocationView : public AnnotationView {
  public:
    explicit UserLocationView(std::shared_ptr<Annotation> annotation);
    // The accuracy circle's radius in points (the map sets it); 0: none.
    double accuracyRadius() const { return accuracyRadius_; }
    void setAccuracyRadius(double points);
    static Color dotColor();

    void draw(GraphicsContext& gc) const override;

  private:
    double accuracyRadius_ = 0;
};

class MapView;

class MapViewDelegate {
  public:
    virtual ~MapViewDelegate() = default;
    // None: the map's own view (a pin, or the position dot for the user location).
    virtual std::shared_ptr<AnnotationView> mapViewViewForAnnotation(MapView&,
                                                                     const std::shared_ptr<Annotation>&) {
        return nullptr;
    }
    virtual void mapViewDidSelectAnnotationView(MapView&, AnnotationView&) {}
    // Before the shown region changes: at each change made by the app, and
    // once when the user starts dragging the map.
    virtual void mapViewRegionWillChangeAnimated(MapView&, bool) {}
    // After the shown region changed: at each change made by the app and
    // each zoom step, and once when the user's drag ends.
    virtual void mapViewRegionDidChangeAnimated(MapView&, bool) {}
};

// A map showing a region and annotations. It draws the region in the
// spherical Mercator projection, scaled evenly to fit its bounds (the whole
// region is shown; the view's shape may show more in one direction): the
// raster tiles of the installed tile source where there are any, else a
// light ground with lines of latitude and longitude at round steps, plus a
// scale bar. Annotation views are its subviews, placed on their
// coordinates; after an annotation's coordinate changed, setNeedsLayout
// moves its view. The user drags it to move it and zooms it (pinch, scroll
// wheel) through zoomBy.
class MapView : public View {
  public:
    explicit MapView(Rect frame = {});
    ~MapView() override;

    void setDelegate(std::weak_ptr<MapViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }

    // The region as last set. Latitudes are kept within the projection's
    // limits (about 85.05° either side), spans within the world.
    const CoordinateRegion& region() const { return region_; }
    void setRegion(const CoordinateRegion& region, bool animated);
    Coordinate centerCoordinate() const { return region_.center; }
    void setCenterCoordinate(Coordinate c, bool animated);
    // Shows `rect` with `padding` points left free on each side.
    void setVisibleMapRect(const MapRect& rect, EdgeInsets padding, bool animated);
    MapRect visibleMapRect() const { return mapRectForRegion(region_); }
    bool lastChangeAnimated() const { return lastAnimated_; }

    // The projection: where a coordinate is drawn, in `view`'s coordinates
    // (none: this map's), and back. Longitudes wrap to the copy of the world
    // nearest the centre.
    Point convertCoordinateToPoint(Coordinate c, const View* view = nullptr) const;
    Coordinate convertPointToCoordinate(Point p, const View* view = nullptr) const;
    // Metres on the ground that one point spans at the centre's latitude.
    double metersPerPoint() const;
    // Map units (see MapPoint) per point: the same everywhere on the view.
    double mapUnitsPerPoint() const;

    // The user's gestures. A drag moves the region with the finger; zooming
    // by `factor` makes things `factor` times larger (2 halves the span)
    // while the point under `around` (this view's coordinates) stays put.
    // Spans stay between about a metre and the whole world and latitudes
    // stay inside the projection. Each zoom tells the delegate as a change.
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    bool isZoomEnabled() const { return zoomEnabled_; }
    void setZoomEnabled(bool e) { zoomEnabled_ = e; }
    // False when zooming is off or the factor is not a positive number.
    bool zoomBy(double factor, Point around);
    // Moves the ground by `delta` points, as a drag that far does (wheel and
    // touchpad scrolling); the delegate hears of it as one change. False
    // when scrolling is off.
    bool scrollBy(Point delta);
    // The drag recogniser the front end and the test driver feed.
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

    const std::vector<std::shared_ptr<Annotation>>& annotations() const { return annotations_; }
    void addAnnotation(const std::shared_ptr<Annotation>& a);
    void addAnnotations(const std::vector<std::shared_ptr<Annotation>>& list);
    void removeAnnotation(const std::shared_ptr<Annotation>& a);
    void removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& list);
    void selectAnnotation(const std::shared_ptr<Annotation>& a, bool animated);
    void deselectAnnotation(const std::shared_ptr<Annotation>& a, bool animated);
    const std::vector<std::shared_ptr<Annotation>>& selectedAnnotations() const { return selected_; }
    std::shared_ptr<AnnotationView> viewForAnnotation(const std::shared_ptr<Annotation>& a) const;
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationViewWithIdentifier(const std::string& id);

    bool showsUserLocation() const { return showsUser_; }
    void setShowsUserLocation(bool s);
    const std::shared_ptr<UserLocation>& userLocation() const { return user_; }
    // The front end or a test moves the device's position (accuracy in
    // metres; negative: unknown).
    void updateUserLocation(std::optional<Coordinate> c, double horizontalAccuracy = -1);

    // The process-wide source of raster tiles; none (the default): maps
    // draw their grid only. Every map picks up a new source. Maps ask for
    // the tiles they show at the next turn of the run loop after they move.
    static void setTileSource(std::shared_ptr<MapTileSource> source);
    static std::shared_ptr<MapTileSource> tileSource();
    // The tile zoom level the map shows now (with or without a source).
    int tileZoom() const;
    // Tiles asked for and not answered yet (for waiting until the map has
    // what it can get).
    std::size_t pendingTileCount() const;

    void draw(GraphicsContext& gc) const override;
    // `map` with the centre's latitude and longitude; the pins speak for themselves.
    std::vector<AccessibleText> accessibleTexts() const override;
    void layoutSubviews() override;

  protected:
    void didMoveToSuperview() override;
    void boundsSizeDidChange(Size oldSize) override;

  private:
    // How map points lie on the view: the centre's map point at the middle
    // of the bounds, `units` map units a point, the same along both axes.
    struct Projection {
        MapPoint center;
        double units = 1;
        Rect bounds;
        bool valid = false;  // false while the view has no area
        // Longitudes wrap to the copy of the world nearest the centre.
        Point toView(MapPoint m) const;
        // Without wrapping: a point left of the world's edge has x < 0.
        MapPoint toMap(Point p) const;
    };
    struct Tiles;
    class Overlay;
    friend class Overlay;

    void makeView(const std::shared_ptr<Annotation>& a);
    // Sets the region; the delegate hears of it when `notify` says so.
    void applyRegion(const CoordinateRegion& region, bool animated, bool willNotify, bool didNotify);
    // The region that shows `center` at `unitsPerPoint` on the current bounds.
    CoordinateRegion regionFor(MapPoint center, double unitsPerPoint) const;
    Projection projection() const;
    // Keeps the centre's latitude such that the view shows no more than the
    // world from north to south where it can.
    MapPoint clampedCenter(MapPoint center, double unitsPerPoint) const;
    // Makes the overlay and the drag recogniser (once the view is shared).
    void ensureParts();
    // Puts every annotation view on its point and in drawing order.
    void placeAnnotationViews();
    void handlePan(PanGestureRecognizer& pan);
    // The ground follows a finger that moved by `delta`.
    void moveGround(Point delta, bool notify);
    // Asks for the tiles the region shows and drops those it no longer
    // shows, at the next turn of the run loop (changes made together ask once).
    void scheduleTileUpdate();
    void updateTiles();
    void tileArrived(int z, int x, int y, const Image& tile);
    void drawGround(GraphicsContext& gc, const Projection& p) const;
    void drawGrid(GraphicsContext& gc, const Projection& p) const;
    bool drawTiles(GraphicsContext& gc, const Projection& p) const;
    void drawScaleBar(GraphicsContext& gc) const;
    void drawAttribution(GraphicsContext& gc) const;

    std::weak_ptr<MapViewDelegate> delegate_;
    CoordinateRegion region_;
    bool lastAnimated_ = false;
    std::vector<std::shared_ptr<Annotation>> annotations_;
    std::vector<std::shared_ptr<Annotation>> selected_;
    std::map<const Annotation*, std::shared_ptr<AnnotationView>> views_;
    std::map<std::string, std::vector<std::shared_ptr<AnnotationView>>> pool_;
    bool showsUser_ = false;
    std::shared_ptr<UserLocation> user_;
    bool scrollEnabled_ = true;
    bool zoomEnabled_ = true;
    std::shared_ptr<View> overlay_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    Point panTranslation_;
    std::unique_ptr<Tiles> tiles_;
    bool tileUpdateScheduled_ = false;
};

// A place to open in the maps app.
struct MapItem {
    Coordinate coordinate;
    std::string name;
};

// Options for the maps app.
struct MapLaunchOptions {
    bool drivingDirections = false;
    std::optional<CoordinateSpan> span;
};

// Opens the maps app with the items; recorded for tests and the front end.
struct MapsLaunch {
    std::vector<MapItem> items;
    MapLaunchOptions options;
};
bool openMapsWithItems(const std::vector<MapItem>& items, const MapLaunchOptions& options);
const std::vector<MapsLaunch>& mapsLaunches();

}  // namespace ridenear::ui
