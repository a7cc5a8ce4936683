// Blur: a weighted disc of taps around each pixel. One pass cannot be
// separated into rows and columns, so the taps cover the disc directly.
// Variant 0: smooth blur. 1: frosted glass (each pixel blurs around a random
// nearby point instead of itself, which breaks up what shape is left).
#include "Common.hlsli"

static const int kTaps = 32;
static const float kGoldenAngle = 2.39996323;

// Disc radius in pixels, a fraction of the frame height (same look at 720p
// and 1080p). At Strength 100 it is a tenth of the height: even a face that
// fills half the frame becomes a soft blob without features.
float Radius() {
    float s = saturate(uStrength / 100.0);
    return max(1.0, uResolution.y * 0.1 * s);
}

// A number in 0..1 that changes from pixel to pixel without a visible pattern.
float PixelNoise(float2 pixel) {
    return frac(52.9829189 * frac(dot(pixel, float2(0.06711056, 0.00583715))));
}

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    float radius = Radius();
    float noise = PixelNoise(input.position.xy);
    float2 centre = input.position.xy;
    if ((int)round(uVariant) == 1) {
        // Frosted: a smaller disc around a centre thrown up to 0.6 of the
        // full radius away, in a direction and distance that vary per pixel.
        float a = noise * 6.2831853;
        centre += float2(cos(a), sin(a)) * radius * 0.6 * frac(noise * 7.31);
        radius *= 0.5;
    }

    // Taps on a golden-angle spiral fill the disc evenly (tap k at radius
    // sqrt(k/n)). The spiral is turned by a different angle at every pixel,
    // so the gaps between taps turn into fine grain instead of ghost copies.
    // Weights fall off towards the rim like a Gaussian.
    float3 sum = 0.0;
    float weightSum = 0.0;
    // Each tap turns the direction on by the golden angle and lowers the
    // weight by the same factor, so the loop needs no sine, cosine or
    // exponential of its own.
    float turn = noise * 6.2831853;
    float2 dir = float2(cos(turn), sin(turn));
    float2 spin = float2(cos(kGoldenAngle), sin(kGoldenAngle));
    float w = exp(-1.0 / kTaps);
    float fall = exp(-2.0 / kTaps);
    [loop] for (int k = 0; k < kTaps; ++k) {
        float t = (k + 0.5) / kTaps;
        float2 p = centre + dir * (sqrt(t) * radius);
        // The pixel under the tap: a fetch costs the CPU driver far less
        // than a filtered sample, and the turned spiral already smooths.
        sum += SourceAt(p) * w;
        weightSum += w;
        dir = float2(dir.x * spin.x - dir.y * spin.y, dir.x * spin.y + dir.y * spin.x);
        w *= fall;
    }
    return BlendAt(here, sum / weightSum);
}
