// What a shader and the brush centre table see for "Variant", by the
// selected effect's catalogue position.
#include <gtest/gtest.h>

#include <cstddef>

#include "d3d11core/filter_params.h"
#include "facemosaic/effect_variant.h"

namespace {

using facemosaic::EffectVariant;

struct VariantCase {
    int variant, position;
    int forShaders, forCentreSeed;
};

TEST(EffectVariant, ZeroTakesThePositionFromSixForShadersAndFromSixToTenForTheCentreTable) {
    const VariantCase cases[] = {
        // Below 6, 0 stays 0 for both.
        {0, 0, 0, 0},
        {0, 1, 0, 0},
        {0, 5, 0, 0},
        // 6 to 10: both see the position less five.
        {0, 6, 1, 1},
        {0, 8, 3, 3},
        {0, 9, 4, 4},
        {0, 10, 5, 5},
        // Beyond 10 only the shaders do.
        {0, 11, 6, 0},
        {0, 40, 35, 0},
        // Any other value is kept everywhere.
        {2, 3, 2, 2},
        {2, 8, 2, 2},
        {7, 12, 7, 7},
        {-1, 8, -1, -1},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " at position " << c.position);
        EXPECT_EQ(EffectVariant::ForShaders(c.variant, c.position), c.forShaders);
        EXPECT_EQ(EffectVariant::ForCentreSeed(c.variant, c.position), c.forCentreSeed);
    }
}

// The shaders read uParams0 = (width, height, Strength, Opacity) and
// uParams1 = (Reverse, variant, Feather, 0).
TEST(FilterParams, FieldsLieWhereTheShadersReadThem) {
    using facemosaic::FilterParams;
    EXPECT_EQ(offsetof(FilterParams, width), 0u);
    EXPECT_EQ(offsetof(FilterParams, height), 4u);
    EXPECT_EQ(offsetof(FilterParams, strength), 8u);
    EXPECT_EQ(offsetof(FilterParams, opacity), 12u);
    EXPECT_EQ(offsetof(FilterParams, reverse), 16u);
    EXPECT_EQ(offsetof(FilterParams, variant), 20u);
    EXPECT_EQ(offsetof(FilterParams, feather), 24u);
    EXPECT_EQ(offsetof(FilterParams, unused), 28u);
}

}  // namespace
