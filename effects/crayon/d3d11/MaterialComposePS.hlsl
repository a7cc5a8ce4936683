// Crayon, compose pass: the hatched canvas enlarged to the frame, with the
// paper's tooth showing through at full resolution, blended into the frame
// through the feathered mask.
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the feathered mask the blend returns the source whatever we paint.
    Masked at = MaskedAt(input.position);
    if (at.amount <= 0.0) return at.src;
    float3 paint = gStyle.SampleLevel(gLinearClamp, input.uv, 0).rgb;
    // Paper tooth: small pits where the wax did not reach, lighter than the stroke.
    float2 grain = floor(input.position.xy / max(1.0, uResolution.y / 720.0));
    float pit = frac(sin(dot(grain, float2(39.3468, 11.135))) * 24634.6345);
    paint = lerp(paint, float3(0.96, 0.94, 0.88), step(0.82, pit) * 0.35);
    return BlendAt(at, paint);
}
