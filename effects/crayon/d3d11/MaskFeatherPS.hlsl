// Crayon, feather pass: the face mask with a scribbled edge. Where the mask
// fades, fine noise decides how much wax each pixel still gets.
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    float a = gMask.SampleLevel(gLinearClamp, input.uv, 0).a;
    float2 cell = floor(input.position.xy / max(1.0, uResolution.y / 540.0));
    float noise = frac(sin(dot(cell, float2(12.9898, 78.233))) * 43758.5453);
    float rough = saturate(a + (noise - 0.5) * 1.6 * a * (1.0 - a));
    return float4(rough, rough, rough, rough);
}
