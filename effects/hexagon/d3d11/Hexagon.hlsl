// Hexagonal mosaic: a honeycomb fixed to the frame, every cell showing the
// average colour under it.
// Variant 0: flat cells. 1: shaded cells, darker towards their rims.
// 2: flat cells with thin dark outlines.
#include "Common.hlsli"

static const float kSqrt3 = 1.7320508;

// Two taps along dir from the centre, at 0.2 and 0.38 of a cell, then dir
// turns on by 60 degrees. Six of them, written out: see Common.hlsli on loops.
#define HEX_SPOKE { \
    sum += SourceAt(centrePixel + dir * 0.2); \
    sum += SourceAt(centrePixel + dir * 0.38); \
    dir = float2(0.5 * dir.x - 0.8660254 * dir.y, 0.8660254 * dir.x + 0.5 * dir.y); \
}

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    // Distance between neighbouring cell centres in pixels, a fraction of
    // the frame height so that 720p and 1080p look alike.
    float cell = max(3.0, uResolution.y * (0.006 + 0.084 * saturate(uStrength / 100.0)));
    float2 p = input.position.xy / cell;

    // Offset of p (in cell units) from the centre of its hexagon. The
    // honeycomb is two rectangular lattices of centres, (1, sqrt3) apart,
    // one shifted by half a period; the nearer of the two centres is the
    // hexagon's.
    const float2 period = float2(1.0, kSqrt3);
    float2 a = p - period * floor(p / period) - 0.5 * period;
    float2 q = p - 0.5 * period;
    float2 offset = q - period * floor(q / period) - 0.5 * period;
    if (dot(a, a) < dot(offset, offset)) offset = a;

    // Mean of the centre and two rings of six taps inside the hexagon, every
    // 60 degrees from the right, at 0.2 and 0.38 of a cell from the centre.
    float2 centrePixel = (p - offset) * cell;
    float3 sum = SourceAt(centrePixel);
    float2 dir = float2(cell, 0.0);
    HEX_SPOKE HEX_SPOKE HEX_SPOKE HEX_SPOKE HEX_SPOKE HEX_SPOKE
    float3 colour = sum / 13.0;

    // The variants are selected, not branched to: a branch on a parameter
    // makes some drivers compile a specialised shader for every value.
    float variant = round(uVariant);
    // 0 at the centre, 0.5 on the rim: the larger of the distances to the
    // vertical edge pair and to the two slanted pairs.
    float2 d = abs(offset);
    float rim = max(d.x, dot(d, float2(0.5, 0.5 * kSqrt3)));
    // Variant 1: lighter at the centre, darker at the rim, like a domed tile:
    // 1.1 times the colour at the centre down to 0.7 times on the rim.
    float3 domed = colour * (1.1 - 1.6 * rim * rim);
    // Variant 2: an outline about one pixel and a half wide, at least.
    float width = max(1.5 / cell, 0.04);
    float3 outlined = colour * lerp(1.0, 0.2, SmoothStep(0.5 - width, 0.5, rim));
    if (variant == 1.0) colour = domed;
    else if (variant == 2.0) colour = outlined;
    return BlendAt(here, saturate(colour));
}
