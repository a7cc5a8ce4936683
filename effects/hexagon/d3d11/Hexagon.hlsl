// Hexagonal mosaic: a honeycomb fixed to the frame, every cell showing the
// average colour under it.
// Variant 0: flat cells. 1: shaded cells, darker towards their rims.
// 2: flat cells with thin dark outlines.
#include "Common.hlsli"

static const float kSqrt3 = 1.7320508;

// Distance between neighbouring cell centres in pixels, a fraction of the
// frame height so that 720p and 1080p look alike.
float CellSize() {
    float s = saturate(uStrength / 100.0);
    return max(3.0, uResolution.y * (0.006 + 0.084 * s));
}

// Offset of p (in cell units) from the centre of its hexagon. The honeycomb
// is two rectangular lattices of centres, (1, sqrt3) apart, one shifted by
// half a period; the nearer of the two centres is the hexagon's.
float2 HexOffset(float2 p) {
    const float2 period = float2(1.0, kSqrt3);
    float2 a = p - period * floor(p / period) - 0.5 * period;
    float2 q = p - 0.5 * period;
    float2 b = q - period * floor(q / period) - 0.5 * period;
    if (dot(a, a) < dot(b, b)) return a;
    return b;
}

// 0 at the centre, 0.5 on the rim: the larger of the distances to the
// vertical edge pair and to the two slanted pairs.
float HexRim(float2 offset) {
    float2 d = abs(offset);
    return max(d.x, dot(d, float2(0.5, 0.5 * kSqrt3)));
}

// Mean of the centre and two rings of six taps inside the hexagon.
float3 CellAverage(float2 centrePixel, float cell) {
    float3 sum = SourceAt(centrePixel);
    [unroll] for (int k = 0; k < 6; ++k) {
        float a = k * 1.0471976;  // 60 degrees
        float2 dir = float2(cos(a), sin(a)) * cell;
        sum += SourceAt(centrePixel + dir * 0.2);
        sum += SourceAt(centrePixel + dir * 0.38);
    }
    return sum / 13.0;
}

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    float cell = CellSize();
    float2 p = input.position.xy / cell;
    float2 offset = HexOffset(p);
    float3 colour = CellAverage((p - offset) * cell, cell);

    // The variants are selected, not branched to: a branch on a parameter
    // makes some drivers compile a specialised shader for every value.
    float variant = round(uVariant);
    float rim = HexRim(offset);
    // Variant 1: lighter at the centre, darker at the rim, like a domed tile:
    // 1.1 times the colour at the centre down to 0.7 times on the rim.
    float3 domed = colour * (1.1 - 1.6 * rim * rim);
    // Variant 2: an outline about one pixel and a half wide, at least.
    float width = max(1.5 / cell, 0.04);
    float3 outlined = colour * lerp(1.0, 0.2, smoothstep(0.5 - width, 0.5, rim));
    if (variant == 1.0) colour = domed;
    else if (variant == 2.0) colour = outlined;
    return BlendAt(here, saturate(colour));
}
