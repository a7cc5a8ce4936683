// Oil paint, feather pass: the face mask softened once more with a 3x3 tent,
// wider with "Feather", so the paint fades out over a few strokes.
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    float2 step = (1.0 + uFeather * 0.06) / uResolution;
    float a = 0.0;
    [unroll] for (int y = -1; y <= 1; ++y) {
        [unroll] for (int x = -1; x <= 1; ++x) {
            float w = (2.0 - abs(x)) * (2.0 - abs(y));
            a += w * gMask.SampleLevel(gLinearClamp, input.uv + float2(x, y) * step, 0).a;
        }
    }
    a /= 16.0;
    return float4(a, a, a, a);
}
