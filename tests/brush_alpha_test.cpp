/*
 * Checks DeriveBrushAlpha, which on an opaque packed RGBA image rewrites each pixel's alpha from
 * its darkness and keeps the colour bytes. An image that already holds transparency of its own is
 * left alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "facemosaic/brush_image.h"

namespace {

using facemosaic::DeriveBrushAlpha;

// Packs one grey RGBA pixel per level, all with the same alpha.
std::vector<uint8_t> Greys(std::initializer_list<uint8_t> levels, uint8_t alpha = 255) {
    std::vector<uint8_t> rgba;
    for (const uint8_t v : levels) rgba.insert(rgba.end(), {v, v, v, alpha});
    return rgba;
}

TEST(BrushAlpha, OpaqueImagesTakeAlphaFromDarknessInSinglePrecision) {
    std::vector<uint8_t> rgba = Greys({0, 255, 100, 127, 128});
    // Alphas of 250 and 251 still count as opaque, so the whole image gets derived alpha.
    rgba.insert(rgba.end(), {255, 0, 0, 250, 0, 0, 255, 251});  // pure red and blue, nearly opaque
    DeriveBrushAlpha(rgba.data(), rgba.size(), 7, 1);
    const uint8_t expected[] = {255, 0, 155, 127, 126, 178, 225};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(rgba[i * 4 + 3], expected[i]) << "pixel " << i;
    // Colour bytes stay.
    EXPECT_EQ(rgba[8], 100);
    EXPECT_EQ(rgba[20], 255);
}

TEST(BrushAlpha, ImagesWithTransparencyOfTheirOwnKeepIt) {
    std::vector<uint8_t> rgba = Greys({0, 255, 90});
    // A single alpha of 249 is enough to mark the image as carrying its own transparency.
    rgba[7] = 249;
    const std::vector<uint8_t> before = rgba;
    DeriveBrushAlpha(rgba.data(), rgba.size(), 3, 1);
    EXPECT_EQ(rgba, before);
}

TEST(BrushAlpha, OnlyWholePixelsInsideTheBufferAreTouched) {
    std::vector<uint8_t> rgba = Greys({0, 0, 0});
    DeriveBrushAlpha(rgba.data(), 8, 3, 1);  // room for two pixels only
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(rgba[7], 255);
    rgba = Greys({255, 255});
    DeriveBrushAlpha(rgba.data(), rgba.size(), 0, 5);
    DeriveBrushAlpha(nullptr, 0, 2, 1);
    EXPECT_EQ(rgba[3], 255);
}

}  // namespace
