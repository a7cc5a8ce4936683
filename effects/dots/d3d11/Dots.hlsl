// Dot screen: a square grid fixed to the frame, every cell drawn as one
// round dot in the cell's average colour.
// Variant 0: equal dots on a dark ground, like a coarse LED panel.
// 1: halftone, dots on white paper that grow with the darkness of the cell.
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    // Cell edge in pixels, a fraction of the frame height so that 720p and
    // 1080p look alike.
    float cell = max(3.0, uResolution.y * (0.006 + 0.074 * saturate(uStrength / 100.0)));
    float2 origin = floor(input.position.xy / cell) * cell;
    // Mean of a 3x3 grid of taps spread over the cell.
    // Tap by tap: see Common.hlsli on loops.
    float3 sum = 0.0;
    sum += SourceAt(origin + (float2(0.0, 0.0) + 0.5) * cell / 3.0);
    sum += SourceAt(origin + (float2(1.0, 0.0) + 0.5) * cell / 3.0);
    sum += SourceAt(origin + (float2(2.0, 0.0) + 0.5) * cell / 3.0);
    sum += SourceAt(origin + (float2(0.0, 1.0) + 0.5) * cell / 3.0);
    sum += SourceAt(origin + (float2(1.0, 1.0) + 0.5) * cell / 3.0);
    sum += SourceAt(origin + (float2(2.0, 1.0) + 0.5) * cell / 3.0);
    sum += SourceAt(origin + (float2(0.0, 2.0) + 0.5) * cell / 3.0);
    sum += SourceAt(origin + (float2(1.0, 2.0) + 0.5) * cell / 3.0);
    sum += SourceAt(origin + (float2(2.0, 2.0) + 0.5) * cell / 3.0);
    float3 colour = sum / 9.0;
    float fromCentre = length(input.position.xy - (origin + 0.5 * cell));  // pixels

    // Between the dots, a dim version of the cell so that the patch does not
    // stand out from the frame as a black box; dots of 0.45 of a cell.
    // Halftone: white paper, and dot area in proportion to darkness: radius
    // grows with its square root, up to a dot that just fills the cell's
    // corners (at 0.71 of a cell). Weighed in, not branched to: the CPU
    // driver recompiles a shader whose uniforms steer a branch on every draw.
    float halftone = saturate(1.0 - abs(round(uVariant) - 1.0));
    float darkness = max(0.0, 1.0 - dot(colour, float3(0.299, 0.587, 0.114)));
    float3 background = lerp(colour * 0.25, 0.95, halftone);
    float radius = lerp(0.45 * cell, 0.71 * cell * Sqrt(darkness), halftone);
    // A one-pixel soft rim keeps the dots round instead of stair-stepped.
    float inside = 1.0 - SmoothStep(radius - 0.5, radius + 0.5, fromCentre);
    return BlendAt(here, lerp(background, colour, inside));
}
