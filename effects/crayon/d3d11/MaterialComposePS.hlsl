// Crayon, compose pass: the hatched canvas enlarged to the frame, with the
// paper's tooth showing through at full resolution, blended into the frame
// through the feathered mask.
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the feathered mask the blend returns the source whatever we paint.
    Masked at = MaskedAt(input.position);
    if (at.amount <= 0.0) return at.src;
    float3 paint = gStyle.Sample(gLinearClamp, input.uv).rgb;
    // Paper tooth: small pits where the wax did not reach, lighter than the stroke.
    // The grain's hash is seeded apart from the feather's edge noise.
    int2 grain = int2(floor(input.position.xy / max(1.0, uResolution.y / 720.0)));
    uint n;
    HashCell(grain + int2(4099, 7919), n);
    float pit = float(n >> 8) / 16777216.0;
    paint = lerp(paint, float3(0.96, 0.94, 0.88), Step(0.82, pit) * 0.35);
    return BlendAt(at, paint);
}
