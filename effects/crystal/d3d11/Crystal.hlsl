// Crystal mosaic: irregular cells around seed points scattered over a grid
// fixed to the frame (a Voronoi diagram). Every pixel takes the colour
// around its nearest seed.
// Variant 0: flat cells. 1: cells with dark edges. 2: cells with light edges.
#include "Common.hlsli"

// Mean distance between seeds in pixels, a fraction of the frame height so
// that 720p and 1080p look alike.
float CellSize() {
    float s = saturate(uStrength / 100.0);
    return max(3.0, uResolution.y * (0.006 + 0.084 * s));
}

// Where the seed of grid square c lies inside it, 0..1 on both axes. Integer
// hashing gives the same seeds on every device and every frame.
float2 Seed(int2 c) {
    uint n = uint(c.x) * 73856093u ^ uint(c.y) * 19349663u;
    n = (n ^ (n >> 16)) * 0x7feb352du;
    n = (n ^ (n >> 15)) * 0x846ca68bu;
    n ^= n >> 16;
    // Kept away from the square's border so that cells are not slivers.
    return 0.15 + 0.7 * float2(n & 0xffffu, n >> 16) / 65535.0;
}

// Mean of the seed and four taps around it, a quarter of a cell out.
float3 CellColour(float2 seedPixel, float cell) {
    float r = 0.25 * cell;
    float3 sum = SourceAt(seedPixel);
    sum += SourceAt(seedPixel + float2(r, 0.0));
    sum += SourceAt(seedPixel - float2(r, 0.0));
    sum += SourceAt(seedPixel + float2(0.0, r));
    sum += SourceAt(seedPixel - float2(0.0, r));
    return sum / 5.0;
}

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    float cell = CellSize();
    float2 p = input.position.xy / cell;
    int2 square = int2(floor(p));

    // The nearest seed is in this square or one of its eight neighbours.
    // Keep the nearest (d1, its seed) and the second nearest distance (d2).
    float d1 = 1e9;
    float d2 = 1e9;
    float2 nearest = 0.0;
    [unroll] for (int j = -1; j <= 1; ++j) {
        [unroll] for (int i = -1; i <= 1; ++i) {
            int2 c = square + int2(i, j);
            float2 seed = float2(c) + Seed(c);
            float d = distance(p, seed);
            if (d < d1) {
                d2 = d1;
                d1 = d;
                nearest = seed;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    float3 colour = CellColour(nearest * cell, cell);

    // Half of d2 - d1 approximates the distance to the border shared with
    // the second nearest cell (exact where the border is perpendicular to
    // the line between the seeds); in pixels it gives edges of even width.
    // The variants are selected, not branched to: a branch on a parameter
    // makes some drivers compile a specialised shader for every value.
    float variant = round(uVariant);
    float edgePixels = 0.5 * (d2 - d1) * cell;
    float halfWidth = max(0.75, cell * 0.02);
    float edge = 1.0 - smoothstep(halfWidth - 0.5, halfWidth + 0.5, edgePixels);
    float3 darkEdges = lerp(colour, colour * 0.2, edge);
    float3 lightEdges = lerp(colour, lerp(colour, 1.0, 0.6), edge);
    if (variant == 1.0) colour = darkEdges;
    else if (variant == 2.0) colour = lightEdges;
    return BlendAt(here, colour);
}
