// Dot screen: a square grid fixed to the frame, every cell drawn as one
// round dot in the cell's average colour.
// Variant 0: equal dots on a dark ground, like a coarse LED panel.
// 1: halftone, dots on white paper that grow with the darkness of the cell.
#include "Common.hlsli"

// Cell edge in pixels, a fraction of the frame height so that 720p and
// 1080p look alike.
float CellSize() {
    float s = saturate(uStrength / 100.0);
    return max(3.0, uResolution.y * (0.006 + 0.074 * s));
}

// Mean of a 3x3 grid of taps spread over the cell.
float3 CellAverage(float2 origin, float cell) {
    float3 sum = 0.0;
    [unroll] for (int j = 0; j < 3; ++j) {
        [unroll] for (int i = 0; i < 3; ++i) {
            float2 p = origin + (float2(i, j) + 0.5) * cell / 3.0;
            sum += SourceAt(p);
        }
    }
    return sum / 9.0;
}

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    float cell = CellSize();
    float2 origin = floor(input.position.xy / cell) * cell;
    float3 colour = CellAverage(origin, cell);
    float fromCentre = distance(input.position.xy, origin + 0.5 * cell);  // pixels

    // Between the dots, a dim version of the cell so that the patch does not
    // stand out from the frame as a black box.
    float3 background = colour * 0.25;
    float radius = 0.45 * cell;
    if ((int)round(uVariant) == 1) {
        // Dot area in proportion to darkness: radius grows with its square
        // root, up to a dot that just fills the cell's corners (at 0.71 of a cell).
        float darkness = 1.0 - dot(colour, float3(0.299, 0.587, 0.114));
        radius = 0.71 * cell * sqrt(darkness);
        background = 0.95;
    }
    // A one-pixel soft rim keeps the dots round instead of stair-stepped.
    float inside = 1.0 - smoothstep(radius - 0.5, radius + 0.5, fromCentre);
    return BlendAt(here, lerp(background, colour, inside));
}
