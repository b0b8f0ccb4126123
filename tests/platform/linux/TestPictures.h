#pragma once

#include <cstdint>

#include "platform/ImageLoader.h"

namespace ridenear::test {

// A picture whose every pixel has its own colour, for tests that encode,
// decode and compare pixels.
inline platform::DecodedImage pattern(int width, int height, std::uint8_t alpha = 255) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.rgba.insert(image.rgba.end(),
                              {static_cast<std::uint8_t>(x * 40 + 10), static_cast<std::uint8_t>(y * 40 + 10),
                               static_cast<std::uint8_t>((x + y) * 20), alpha});
        }
    }
    return image;
}

}  // namespace ridenear::test
