// Square mosaic: every cell of a grid fixed to the frame shows the average
// colour of the pixels under it.
// Variant 0: plain cells. 1: cells separated by thin dark grout. 2: raised tiles.
#include "Common.hlsli"

// Cell edge in pixels. A fraction of the frame height, so that 720p and
// 1080p frames get the same look.
float CellSize() {
    float s = saturate(uStrength / 100.0);
    return max(2.0, uResolution.y * (0.005 + 0.075 * s));
}

// Mean of a 2x2 grid of samples spread evenly over the part of the cell that
// lies inside the frame. Each tap sits on a pixel corner, where the bilinear
// filter returns the exact mean of the four pixels around it. Every pixel of
// the cell samples again, so taps are what the effect costs: four of them
// keep a 1080p frame with four faces well ahead of a CPU pixelize.
float3 CellAverage(float2 origin, float cell) {
    float2 size = min(origin + cell, uResolution) - origin;
    float3 sum = 0.0;
    [unroll] for (int j = 0; j < 2; ++j) {
        [unroll] for (int i = 0; i < 2; ++i) {
            float2 p = max(round(origin + (float2(i, j) + 0.5) * 0.5 * size), 1.0);
            sum += gSource.SampleLevel(gLinearClamp, p / uResolution, 0).rgb;
        }
    }
    return sum / 4.0;
}

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    if (MaskAlpha(input.uv) <= 0.0) return BlendMasked(input.uv, 0.0);

    float cell = CellSize();
    // The grid starts at pixel (0,0) whatever moves in the frame, so cells
    // keep their place while a face moves under them.
    float2 origin = floor(input.position.xy / cell) * cell;
    float3 colour = CellAverage(origin, cell);

    // The variants are selected, not branched to: a branch on a parameter
    // makes some drivers compile a specialised shader for every value.
    float variant = round(uVariant);
    float2 inCell = input.position.xy - origin;  // 0..cell
    // Variant 1: grout one twentieth of a cell wide (at least a pixel) on the
    // top and left edges; each cell draws its own share.
    float grout = max(1.0, cell * 0.05);
    float3 grouted = min(inCell.x, inCell.y) < grout ? colour * 0.25 : colour;
    // Variant 2: light falls from the top left: lit top and left rims, shaded
    // bottom and right rims, a bevel a tenth of the cell wide.
    float bevel = max(1.0, cell * 0.1);
    float2 fromFar = cell - inCell;
    float3 tiled = min(inCell.x, inCell.y) < bevel ? lerp(colour, 1.0, 0.3)
                 : (min(fromFar.x, fromFar.y) < bevel ? colour * 0.6 : colour);
    colour = variant == 1.0 ? grouted : (variant == 2.0 ? tiled : colour);
    return BlendMasked(input.uv, float4(colour, 1.0));
}
