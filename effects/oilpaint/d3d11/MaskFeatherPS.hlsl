// Oil paint, feather pass: the face mask softened once more, wider with
// "Feather", so the paint fades out over a few strokes. Four bilinear taps
// set diagonally apart average a 4x4 block of mask texels at full width.
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    float2 reach = (1.0 + uFeather * 0.06) / uResolution;
    float a = gMask.Sample(gLinearClamp, input.uv + float2(-reach.x, -reach.y)).a;
    a += gMask.Sample(gLinearClamp, input.uv + float2(reach.x, -reach.y)).a;
    a += gMask.Sample(gLinearClamp, input.uv + float2(-reach.x, reach.y)).a;
    a += gMask.Sample(gLinearClamp, input.uv + float2(reach.x, reach.y)).a;
    a *= 0.25;
    return float4(a, a, a, a);
}
