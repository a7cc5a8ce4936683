// Oil paint, compose pass: the painted canvas enlarged to the frame, lit
// from the top left so the dabs stand up from it, over a fine canvas weave,
// blended into the frame through the feathered mask.
#include "Common.hlsli"

float Luma(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }

float4 PSMain(VSOut input) : SV_TARGET {
    float2 uv = input.uv;
    float2 texel = 1.0 / float2(uResolution.x > uResolution.y ? float2(384.0, 216.0) : float2(216.0, 384.0));
    float3 paint = gStyle.Sample(gLinearClamp, uv).rgb;
    // Relief: the slope of the paint's brightness over a canvas texel.
    float here = Luma(paint);
    float dx = Luma(gStyle.Sample(gLinearClamp, uv + float2(texel.x, 0)).rgb) - here;
    float dy = Luma(gStyle.Sample(gLinearClamp, uv + float2(0, texel.y)).rgb) - here;
    float light = 1.0 - 1.8 * (dx + dy);
    // Canvas weave, a few pixels a thread, whatever the frame size.
    float2 p = input.position.xy * (3.14159 / max(2.0, uResolution.y / 360.0));
    float weave = 0.03 * sin(p.x) * sin(p.y);
    paint = saturate(paint * light + weave);
    return BlendMasked(uv, float4(paint, 1.0));
}
