#include "app/helpers/ResizeCategory.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "platform/ImageLoader.h"
#include "platform/Services.h"
#include "ui/Application.h"

namespace ridenear::app {

namespace {

bool isSideways(int orientation) {
    return orientation == kImageOrientationLeft || orientation == kImageOrientationRight ||
           orientation == kImageOrientationLeftMirrored || orientation == kImageOrientationRightMirrored;
}

// A rotation whose sine and cosine are exact at quarter turns, so that the
// nearest pixel is found without rounding noise.
ui::AffineTransform rotation(double angle) {
    ui::AffineTransform r = ui::AffineTransform::rotation(angle);
    for (double* v : {&r.a, &r.b, &r.c, &r.d}) {
        const double rounded = std::round(*v);
        if (std::fabs(*v - rounded) < 1e-12) {
            *v = rounded + 0.0;  // no negative zero
        }
    }
    return r;
}

ui::AffineTransform rotated(const ui::AffineTransform& t, double angle) {
    return rotation(angle).concat(t);
}

// Canvas pixels for a length in points: whole pixels, rounded up.
int canvasPixels(double points, double scale) {
    const double pixels = std::ceil(points * scale - 1e-9);
    if (!(pixels >= 1) || pixels > 1e9) {
        return 0;
    }
    return static_cast<int>(pixels);
}

}  // namespace

ui::Image resizedImageToSize(const ui::Image& image, ui::Size size) {
    if (!image) {
        return {};
    }
    const auto& bitmap = image.bitmap();
    const double sw = bitmap ? bitmap->width : std::round(image.size().width * image.scale());
    const double sh = bitmap ? bitmap->height : std::round(image.size().height * image.scale());
    double dw = size.width;
    double dh = size.height;
    if (sw == dw && sh == dh) {
        return image;
    }

    // How the stored pixels are turned upright, and the canvas they need.
    const double pi = std::numbers::pi;
    ui::AffineTransform transform;
    const int orientation = image.orientation();
    switch (orientation) {
        case kImageOrientationUp:
            break;
        case kImageOrientationDown:
            transform = rotated(ui::AffineTransform::translation(sw, sh), pi);
            break;
        case kImageOrientationLeft:
            transform = rotated(ui::AffineTransform::translation(0, sw), 3 * pi / 2);
            break;
        case kImageOrientationRight:
            transform = rotated(ui::AffineTransform::translation(sh, 0), pi / 2);
            break;
        case kImageOrientationUpMirrored:
            transform = ui::AffineTransform::translation(sw, 0).scaled(-1, 1);
            break;
        case kImageOrientationDownMirrored:
            transform = ui::AffineTransform::translation(0, sh).scaled(1, -1);
            break;
        case kImageOrientationLeftMirrored:
            transform = rotated(ui::AffineTransform::translation(sh, sw).scaled(-1, 1), 3 * pi / 2);
            break;
        case kImageOrientationRightMirrored:
            transform = rotated(ui::AffineTransform::scale(-1, 1), pi / 2);
            break;
        default:
            throw std::logic_error("Invalid image orientation");
    }
    const ui::Size canvas = isSideways(orientation) ? ui::Size{dh, dw} : ui::Size{dw, dh};

    const double scale = ui::Screen::mainScreen().scale();
    const int canvasWidth = canvasPixels(canvas.width, scale);
    const int canvasHeight = canvasPixels(canvas.height, scale);
    if (canvasWidth == 0 || canvasHeight == 0 || !bitmap || sw <= 0 || sh <= 0) {
        return {};
    }

    // The canvas draws a bitmap into a rectangle with its first row at the
    // rectangle's top in coordinates whose y grows upwards; these steps flip
    // it into the canvas, whose rows run downwards, at the requested scale.
    const double ratio = dw / sw;
    ui::AffineTransform flip;
    if (orientation == kImageOrientationLeft || orientation == kImageOrientationRight) {
        flip = ui::AffineTransform::translation(-sh, 0).concat(ui::AffineTransform::scale(-ratio, ratio));
    } else {
        // A sideways mirrored picture is as high as the bitmap is wide: the
        // flip spans that height, so the picture lands on the canvas
        // instead of being shifted off it.
        const double flipped = isSideways(orientation) ? sw : sh;
        flip =
            ui::AffineTransform::translation(0, -flipped).concat(ui::AffineTransform::scale(ratio, -ratio));
    }
    const ui::AffineTransform bitmapRows =
        ui::AffineTransform::scale(1, -1).concat(ui::AffineTransform::translation(0, sh));
    const ui::AffineTransform total =
        bitmapRows.concat(transform).concat(flip).concat(ui::AffineTransform::scale(scale, scale));

    platform::PixelsView pixels{bitmap->width, bitmap->height, bitmap->rgba};
    auto drawn = platform::imageCodec().draw(pixels, canvasWidth, canvasHeight,
                                             {total.a, total.b, total.c, total.d, total.tx, total.ty});
    if (!drawn) {
        return {};
    }
    auto out = std::make_shared<ui::Bitmap>();
    out->width = drawn->width;
    out->height = drawn->height;
    out->rgba = std::move(drawn->rgba);
    return ui::Image::withSize(canvas, scale, std::move(out));
}

ui::Size fittedSize(int pixelWidth, int pixelHeight, int orientation, ui::Size box, bool scaleIfSmaller) {
    const double sw = pixelWidth;
    const double sh = pixelHeight;
    if (isSideways(orientation)) {
        box = {box.height, box.width};
    }
    if (!scaleIfSmaller && sw < box.width && sh < box.height) {
        return {sw, sh};
    }
    const double rw = box.width / sw;
    const double rh = box.height / sh;
    if (rw < rh) {
        return {box.width, std::floor(static_cast<float>(sh * rw))};
    }
    return {std::floor(static_cast<float>(sw * rh)), box.height};
}

ui::Image resizedImageToFitInSize(const ui::Image& image, ui::Size size, bool scaleIfSmaller) {
    if (!image) {
        return {};
    }
    const auto& bitmap = image.bitmap();
    const int sw = bitmap ? bitmap->width : static_cast<int>(std::lround(image.size().width * image.scale()));
    const int sh =
        bitmap ? bitmap->height : static_cast<int>(std::lround(image.size().height * image.scale()));
    if (sw <= 0 || sh <= 0) {
        return {};
    }
    return resizedImageToSize(image, fittedSize(sw, sh, image.orientation(), size, scaleIfSmaller));
}

}  // namespace ridenear::app
