// The constant block every pass reads at register b0 ("FilterParams" in
// Common.hlsli and in the mask shaders): uParams0 = (frame width, frame
// height, Strength, Opacity), uParams1 = (Reverse, variant, Feather, 0), all
// as floats without scaling. The core makes the buffer of this size; the
// backend fills it once a frame.
#pragma once

namespace facemosaic {

struct FilterParams {
    float width = 0.0f;
    float height = 0.0f;
    float strength = 0.0f;
    float opacity = 0.0f;
    float reverse = 0.0f;
    float variant = 0.0f;
    float feather = 0.0f;
    float unused = 0.0f;
};
static_assert(sizeof(FilterParams) == 32, "two float4 rows, as the shaders declare them");

}  // namespace facemosaic
