// What "Variant" 0 turns into, by the selected effect's position in the
// catalogue. The shipped catalogue puts its variants of one look at
// positions 6 and up, and an effect left at Variant 0 there still looks
// like its own position: the shaders see position - 5 from position 6 on;
// the brush centre table is seeded with position - 5 at positions 6 to 10
// only. Any other Variant, and every position below 6, stays as it is.
#pragma once

#include <cstdint>

namespace facemosaic {

struct EffectVariant {
    // The value uParams1.y carries to every pass.
    static constexpr int32_t ForShaders(int32_t variant, int32_t position) {
        return variant == 0 && position >= 6 ? position - 5 : variant;
    }
    // The variant that seeds the brush effects' centre table.
    static constexpr int32_t ForCentreSeed(int32_t variant, int32_t position) {
        return variant == 0 && position >= 6 && position <= 10 ? position - 5 : variant;
    }
};

}  // namespace facemosaic
