// Crayon, feather pass: the face mask with a scribbled edge. Where the mask
// fades, fine noise decides how much wax each pixel still gets.
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    float a = gMask.Sample(gLinearClamp, input.uv).a;
    int2 cell = int2(floor(input.position.xy / max(1.0, uResolution.y / 540.0)));
    uint n;
    HashCell(cell, n);
    float noise = float(n >> 8) / 16777216.0;
    float rough = saturate(a + (noise - 0.5) * 1.6 * a * (1.0 - a));
    return float4(rough, rough, rough, rough);
}
