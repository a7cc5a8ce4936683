// Oil paint, compose pass: the painted canvas enlarged to the frame, lit
// from the top left so the dabs stand up from it, over a fine canvas weave,
// blended into the frame through the feathered mask.
#include "Common.hlsli"

float Luma(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the feathered mask the blend returns the source whatever we paint.
    Masked at = MaskedAt(input.position);
    if (at.amount <= 0.0) return at.src;
    float2 uv = input.uv;
    float2 canvas = float2(216.0, 384.0);
    if (uResolution.x > uResolution.y) canvas = float2(384.0, 216.0);
    float2 texel = 1.0 / canvas;
    float3 paint = gStyle.SampleLevel(gLinearClamp, uv, 0).rgb;
    // Relief: the slope of the paint's brightness over a canvas texel.
    float here = Luma(paint);
    float dx = Luma(gStyle.SampleLevel(gLinearClamp, uv + float2(texel.x, 0), 0).rgb) - here;
    float dy = Luma(gStyle.SampleLevel(gLinearClamp, uv + float2(0, texel.y), 0).rgb) - here;
    float light = 1.0 - 1.8 * (dx + dy);
    // Canvas weave, a few pixels a thread, whatever the frame size.
    float2 p = input.position.xy * (3.14159 / max(2.0, uResolution.y / 360.0));
    float weave = 0.03 * sin(p.x) * sin(p.y);
    paint = saturate(paint * light + weave);
    return BlendAt(at, paint);
}
