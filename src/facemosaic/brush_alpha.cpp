/*
 * Gives an opaque brush image an alpha channel derived from its brightness, and leaves images that
 * already carry transparency untouched.
 */
#include <algorithm>

#include "facemosaic/brush_image.h"

namespace facemosaic {

void DeriveBrushAlpha(uint8_t* pixels, size_t bytes, int32_t width, int32_t height) {
    if (!pixels || bytes == 0 || width <= 0 || height <= 0) return;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(width) * static_cast<uint64_t>(height), bytes / 4);
    uint8_t lowest = 255;
    for (uint64_t i = 0; i < n; ++i) lowest = std::min(lowest, pixels[i * 4 + 3]);
    // Any pixel with alpha below 250 counts as real transparency, so the image is kept as it is.
    if (n > 0 && lowest < 250) return;
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t* p = pixels + i * 4;
        // Single precision, in this order: the brush must not change with the compiler.
        const float luminance =
            (static_cast<float>(p[1]) * 0.587f + static_cast<float>(p[0]) * 0.299f + static_cast<float>(p[2]) * 0.114f) /
            255.0f;
        // Dark pixels become opaque and light ones clear: black gives 255, white gives 0.
        p[3] = static_cast<uint8_t>((1.0f - luminance) * 255.0f);
    }
}

}  // namespace facemosaic
