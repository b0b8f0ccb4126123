#pragma once

#include <string_view>

namespace ridenear::base {

// EXIF orientation values: how the stored pixels are turned for viewing.
// 1 upright, 2 mirrored left to right, 3 turned half round, 4 mirrored top
// to bottom, 5 mirrored along the main diagonal, 6 to be turned a quarter
// clockwise, 7 mirrored along the other diagonal, 8 to be turned a quarter
// counter-clockwise. Values 5 to 8 swap width and height.
inline constexpr int kExifUpright = 1;

// True when a JPEG APP1 segment's payload is an EXIF block ("Exif\0\0"
// followed by TIFF data).
bool isExifBlock(std::string_view app1Payload);

// The orientation (1 to 8) in an EXIF APP1 payload, read from the first
// image directory only. Anything missing, cut short, pointing outside the
// data or out of range gives 1; nothing outside `app1Payload` is read.
int exifOrientation(std::string_view app1Payload);

// True for orientations that swap width and height (5 to 8).
constexpr bool exifSwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

}  // namespace ridenear::base
