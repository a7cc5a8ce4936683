// Blur: a weighted disc of taps around each pixel. One pass cannot be
// separated into rows and columns, so the taps cover the disc directly.
// Variant 0: smooth blur. 1: frosted glass (each pixel blurs around a random
// nearby point instead of itself, which breaks up what shape is left).
#include "Common.hlsli"

static const int kTaps = 32;
// The golden angle's cosine and sine, and the weight of the first tap and
// its fall from tap to tap, exp(-1 / kTaps) and exp(-2 / kTaps).
static const float2 kGoldenTurn = float2(-0.737368878, 0.675490294);
static const float kFirstWeight = 0.969233234;
static const float kWeightFall = 0.939413063;

// The next tap of the spiral, at reach (sqrt of (k + 0.5) / kTaps for tap
// k) of the disc's radius: the pixel under it, weighed; then the direction
// turns on by the golden angle and the weight falls. The pixel under the
// tap: a fetch costs the CPU driver far less than a filtered sample, and the
// turned spiral already smooths. kTaps of them, written out with their
// reaches: see Common.hlsli on loops and on parameters.
#define BLUR_TAP(r) { \
    float reach = (r); \
    sum += SourceAt(centre + dir * (reach * radius)) * w; \
    weightSum += w; \
    dir = float2(dir.x * kGoldenTurn.x - dir.y * kGoldenTurn.y, dir.x * kGoldenTurn.y + dir.y * kGoldenTurn.x); \
    w *= kWeightFall; \
}

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    // Disc radius in pixels, a fraction of the frame height (same look at
    // 720p and 1080p). At Strength 100 it is a tenth of the height: even a
    // face that fills half the frame becomes a soft blob without features.
    float radius = max(1.0, uResolution.y * 0.1 * saturate(uStrength / 100.0));
    // A number in 0..1 that changes from pixel to pixel without a visible pattern.
    float noise = Frac(52.9829189 * Frac(dot(input.position.xy, float2(0.06711056, 0.00583715))));
    float turn = noise * 6.2831853;

    // Frosted: a smaller disc around a centre thrown up to 0.6 of the full
    // radius away, in a direction and distance that vary per pixel. Weighed
    // in, not branched to: the CPU driver recompiles a shader whose uniforms
    // steer a branch on every draw.
    float frosted = saturate(1.0 - abs(round(uVariant) - 1.0));
    float2 aim;
    SineOf(turn + kQuarterTurn, aim.x);
    SineOf(turn, aim.y);
    float2 centre = input.position.xy + aim * (radius * 0.6 * Frac(noise * 7.31) * frosted);
    radius *= 1.0 - 0.5 * frosted;

    // Taps on a golden-angle spiral fill the disc evenly (tap k at radius
    // sqrt(k/n)). The spiral is turned by a different angle at every pixel,
    // so the gaps between taps turn into fine grain instead of ghost copies.
    // Weights fall off towards the rim like a Gaussian.
    float3 sum = 0.0;
    float weightSum = 0.0;
    // Each tap turns the direction on by the golden angle and lowers the
    // weight by the same factor, so the taps need no sine, cosine or
    // exponential of its own. The spiral starts where the frosted centre
    // was thrown: the same per-pixel angle.
    float2 dir = aim;
    float w = kFirstWeight;
    BLUR_TAP(0.125) BLUR_TAP(0.21650635) BLUR_TAP(0.2795085) BLUR_TAP(0.3307189)
    BLUR_TAP(0.375) BLUR_TAP(0.41457811) BLUR_TAP(0.45069391) BLUR_TAP(0.48412293)
    BLUR_TAP(0.51538819) BLUR_TAP(0.54486239) BLUR_TAP(0.57282197) BLUR_TAP(0.59947896)
    BLUR_TAP(0.625) BLUR_TAP(0.64951903) BLUR_TAP(0.67314559) BLUR_TAP(0.69597054)
    BLUR_TAP(0.71807033) BLUR_TAP(0.73951) BLUR_TAP(0.76034534) BLUR_TAP(0.78062475)
    BLUR_TAP(0.80039054) BLUR_TAP(0.8196798) BLUR_TAP(0.83852547) BLUR_TAP(0.85695684)
    BLUR_TAP(0.875) BLUR_TAP(0.89267856) BLUR_TAP(0.91001374) BLUR_TAP(0.92702478)
    BLUR_TAP(0.94372928) BLUR_TAP(0.96014321) BLUR_TAP(0.97628123) BLUR_TAP(0.99215674)
    return BlendAt(here, sum / weightSum);
}
