#pragma once

#include "ui/Geometry.h"
#include "ui/Graphics.h"

namespace ridenear::app {

// Values of the image orientation flag: how the stored pixels must be turned
// to stand upright.
enum ImageOrientation : int {
    kImageOrientationUp = 0,
    kImageOrientationDown = 1,
    kImageOrientationLeft = 2,
    kImageOrientationRight = 3,
    kImageOrientationUpMirrored = 4,
    kImageOrientationDownMirrored = 5,
    kImageOrientationLeftMirrored = 6,
    kImageOrientationRightMirrored = 7,
};

// Scaling of local pictures (a photo just taken or picked) for showing them
// at once. Both operations may run off the main loop; they draw through the
// installed image codec, without smoothing.

// A new upright image of `size` points at the main screen's scale, the
// image itself when its bitmap already has that size in pixels, or none
// when no canvas can be made (an empty size, an image without pixels).
// The picture is scaled by size.width / bitmap width and turned upright by
// its orientation flag. Throws std::logic_error("Invalid image orientation")
// for a flag outside 0 to 7.
ui::Image resizedImageToSize(const ui::Image& image, ui::Size size);

// The image scaled to fit inside `size`, keeping its aspect ratio (the box
// is turned for sideways orientations). A picture smaller than the box in
// both directions is kept as it is unless `scaleIfSmaller`.
ui::Image resizedImageToFitInSize(const ui::Image& image, ui::Size size, bool scaleIfSmaller);

// The target size resizedImageToFitInSize asks for, from the bitmap's pixel
// size and orientation.
ui::Size fittedSize(int pixelWidth, int pixelHeight, int orientation, ui::Size box, bool scaleIfSmaller);

}  // namespace ridenear::app
