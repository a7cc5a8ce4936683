// Oil paint, compose pass: the painted canvas enlarged to the frame, lit
// from the top left so the dabs stand up from it, over a fine canvas weave,
// blended into the frame through the feathered mask.
#include "Common.hlsli"

static const float3 kLuma = float3(0.299, 0.587, 0.114);

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the feathered mask the blend returns the source whatever we paint.
    Masked at = MaskedAt(input.position);
    if (at.amount <= 0.0) return at.src;
    float2 uv = input.uv;
    float2 canvas = float2(216.0, 384.0);
    if (uResolution.x > uResolution.y) canvas = float2(384.0, 216.0);
    float2 texel = 1.0 / canvas;
    float3 paint = gStyle.Sample(gLinearClamp, uv).rgb;
    // Relief: the slope of the paint's brightness over a canvas texel.
    float here = dot(paint, kLuma);
    float dx = dot(gStyle.Sample(gLinearClamp, uv + float2(texel.x, 0)).rgb, kLuma) - here;
    float dy = dot(gStyle.Sample(gLinearClamp, uv + float2(0, texel.y)).rgb, kLuma) - here;
    float light = 1.0 - 1.8 * (dx + dy);
    // Canvas weave, a few pixels a thread, whatever the frame size.
    float2 p = input.position.xy * (3.14159 / max(2.0, uResolution.y / 360.0));
    float2 threads;
    SineOf(p.x, threads.x);
    SineOf(p.y, threads.y);
    float weave = 0.03 * threads.x * threads.y;
    paint = saturate(paint * light + weave);
    return BlendAt(at, paint);
}
