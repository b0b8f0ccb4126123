#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace ridenear::ui {

// A colour with components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Components from 0 to 255 and alpha from 0 to 1.
    static Color rgb255(double r, double g, double b, double a = 1) { return {r / 255, g / 255, b / 255, a}; }
    static Color white(double level, double a = 1) { return {level, level, level, a}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    // The system's default tint, used where no tint is set.
    static Color defaultTint() { return {0, 122.0 / 255, 1, 1}; }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool operator==(const Color&) const = default;
};

std::string toString(const Color& c);

// A font by family name and point size. The empty name stands for the
// system font.
struct Font {
    std::string name;
    double pointSize = 17;

    static Font systemFont(double size) { return {"", size}; }
    static Font boldSystemFont(double size) { return {"-bold", size}; }
    bool isSystemFont() const { return name.empty() || name == "-bold"; }
    Font withSize(double size) const { return {name, size}; }
    bool operator==(const Font&) const = default;
};

// Where a view's content (an image) goes inside its bounds.
enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

// How an image is drawn in bars and buttons: tinted with the tint colour
// (template) or in its own colours (original). Automatic means template in
// bars and original elsewhere.
enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

// Pixels of a decoded picture: RGBA, 8 bits per channel, row after row.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// An immutable picture: a named resource of the app ("Marker.png") or a
// picture made at run time (downloaded, drawn, picked). Copies share it.
class Image {
  public:
    struct Data {
        std::string name;  // the resource name, empty for pictures made at run time
        Size size;         // in points
        double scale = 1;  // pixels per point
        ImageRenderingMode renderingMode = ImageRenderingMode::Automatic;
        std::shared_ptr<const Bitmap> bitmap;  // may be absent (a resource that front ends load themselves)
        int orientation = 0;                   // orientation flag of a camera picture (0 = up)
        EdgeInsets capInsets;                  // stretchable image: the parts that are not stretched
    };

    Image() = default;  // no image
    explicit Image(Data data);

    // The named resource of the app, with the size the image catalogue knows
    // for it (zero when it knows none). An empty name gives no image.
    static Image named(const std::string& name);
    // A picture of `size` points made at run time.
    static Image withSize(Size size, double scale = 1, std::shared_ptr<const Bitmap> bitmap = nullptr);

    explicit operator bool() const { return data_ != nullptr; }
    bool isNull() const { return data_ == nullptr; }
    const std::string& name() const;
    Size size() const;
    double scale() const;
    ImageRenderingMode renderingMode() const;
    const std::shared_ptr<const Bitmap>& bitmap() const;
    int orientation() const;
    // The parts of a stretchable image that keep their size (all zero: not stretchable).
    EdgeInsets capInsets() const;
    // The same picture drawn in the given mode.
    Image withRenderingMode(ImageRenderingMode mode) const;
    Image resizableWithCapInsets(EdgeInsets insets) const;

    // Same picture object (or both none).
    bool operator==(const Image& other) const { return data_ == other.data_; }
    // Same resource name and size: what tests compare.
    bool sameAs(const Image& other) const;

  private:
    std::shared_ptr<const Data> data_;
};

// Knows the sizes of the app's image resources. The front end fills it from
// the resource folder; tests register what they need. Thread-safe.
class ImageCatalog {
  public:
    static ImageCatalog& shared();
    void registerImage(const std::string& name, Size size, double scale = 2);
    std::optional<std::pair<Size, double>> find(const std::string& name) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<Size, double>> images_;
};

}  // namespace ridenear::ui
