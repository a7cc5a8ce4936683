// Crystal mosaic: irregular cells around seed points scattered over a grid
// fixed to the frame (a Voronoi diagram). Every pixel takes the colour
// around its nearest seed.
// Variant 0: flat cells. 1: cells with dark edges. 2: cells with light edges.
#include "Common.hlsli"

// Weighs the seed of grid square square + (i, j) against the nearest two so
// far. Where the seed lies inside its square, 0..1 on both axes, is kept away
// from the square's border so that cells are not slivers; integer hashing
// gives the same seeds on every device and every frame. Nine of them,
// written out: see Common.hlsli on loops.
#define SEED_OF(i, j) { \
    int2 c = square + int2(i, j); \
    uint n; \
    HashCell(c, n) \
    float2 seed = float2(c) + 0.15 + 0.7 * float2(n & 65535, n >> 16) / 65535.0; \
    float d = length(p - seed); \
    if (d < d1) { \
        d2 = d1; \
        d1 = d; \
        nearest = seed; \
    } else if (d < d2) { \
        d2 = d; \
    } \
}

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    // Mean distance between seeds in pixels, a fraction of the frame height
    // so that 720p and 1080p look alike.
    float cell = max(3.0, uResolution.y * (0.006 + 0.084 * saturate(uStrength / 100.0)));
    float2 p = input.position.xy / cell;
    int2 square = int2(floor(p));

    // The nearest seed is in this square or one of its eight neighbours.
    // Keep the nearest (d1, its seed) and the second nearest distance (d2).
    float d1 = 1e9;
    float d2 = 1e9;
    float2 nearest = 0.0;
    SEED_OF(-1, -1) SEED_OF(0, -1) SEED_OF(1, -1)
    SEED_OF(-1, 0) SEED_OF(0, 0) SEED_OF(1, 0)
    SEED_OF(-1, 1) SEED_OF(0, 1) SEED_OF(1, 1)
    // Mean of the seed and four taps around it, a quarter of a cell out.
    float2 seedPixel = nearest * cell;
    float r = 0.25 * cell;
    float3 colour = (SourceAt(seedPixel) + SourceAt(seedPixel + float2(r, 0.0)) + SourceAt(seedPixel - float2(r, 0.0)) +
                     SourceAt(seedPixel + float2(0.0, r)) + SourceAt(seedPixel - float2(0.0, r))) / 5.0;

    // Half of d2 - d1 approximates the distance to the border shared with
    // the second nearest cell (exact where the border is perpendicular to
    // the line between the seeds); in pixels it gives edges of even width.
    // The variants are selected, not branched to: a branch on a parameter
    // makes some drivers compile a specialised shader for every value.
    float variant = round(uVariant);
    float edgePixels = 0.5 * (d2 - d1) * cell;
    float halfWidth = max(0.75, cell * 0.02);
    float edge = 1.0 - SmoothStep(halfWidth - 0.5, halfWidth + 0.5, edgePixels);
    float3 darkEdges = lerp(colour, colour * 0.2, edge);
    float3 lightEdges = lerp(colour, lerp(colour, 1.0, 0.6), edge);
    if (variant == 1.0) colour = darkEdges;
    else if (variant == 2.0) colour = lightEdges;
    return BlendAt(here, colour);
}
