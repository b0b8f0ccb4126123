#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Controls.h"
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

  private:
    std::optional<Coordinate> coordinate_;
};

// The view that marks an annotation.
class AnnotationView : public View {
  public:
    AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
        : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {}
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<Annotation> a) { annotation_ = std::move(a); }
    const Image& image() const { return image_; }
    void setImage(const Image& i) {
        image_ = i;
        Rect f = frame();
        f.size = i.size();
        setFrame(f);
    }
    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool c) { canShowCallout_ = c; }
    bool isSelected() const { return selected_; }
    void setSelected(bool s) { selected_ = s; }

  private:
    std::shared_ptr<Annotation> annotation_;
    std::string reuseIdentifier_;
    Image image_;
    bool canShowCallout_ = false;
    bool selected_ = false;
};

enum class PinColor { Red, Green, Purple };

// The standard pin.
class PinAnnotationView : public AnnotationView {
  public:
    using AnnotationView::AnnotationView;
    PinColor pinColor() const { return color_; }
    void setPinColor(PinColor c) { color_ = c; }
    bool animatesDrop() const { return animatesDrop_; }
    void setAnimatesDrop(bool a) { animatesDrop_ = a; }

  private:
    PinColor color_ = PinColor::Red;
    bool animatesDrop_ = false;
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
    virtual void mapViewRegionDidChangeAnimated(MapView&, bool) {}
};

// A map showing a region and annotations.
class MapView : public View {
  public:
    explicit MapView(Rect frame = {});

    void setDelegate(std::weak_ptr<MapViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }

    const CoordinateRegion& region() const { return region_; }
    void setRegion(const CoordinateRegion& region, bool animated);
    Coordinate centerCoordinate() const { return region_.center; }
    void setCenterCoordinate(Coordinate c, bool animated);
    // Shows `rect` with `padding` points left free on each side.
    void setVisibleMapRect(const MapRect& rect, EdgeInsets padding, bool animated);
    MapRect visibleMapRect() const { return mapRectForRegion(region_); }
    bool lastChangeAnimated() const { return lastAnimated_; }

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
    // The front end or a test moves the device's position.
    void updateUserLocation(std::optional<Coordinate> c);

  private:
    void makeView(const std::shared_ptr<Annotation>& a);

    std::weak_ptr<MapViewDelegate> delegate_;
    CoordinateRegion region_;
    bool lastAnimated_ = false;
    std::vector<std::shared_ptr<Annotation>> annotations_;
    std::vector<std::shared_ptr<Annotation>> selected_;
    std::map<const Annotation*, std::shared_ptr<AnnotationView>> views_;
    std::map<std::string, std::vector<std::shared_ptr<AnnotationView>>> pool_;
    bool showsUser_ = false;
    std::shared_ptr<UserLocation> user_;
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
