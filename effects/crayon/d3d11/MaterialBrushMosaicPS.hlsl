// Crayon, particle pass: 600 waxy strokes hatched over pale paper on a small
// canvas that spans the whole frame. A stroke takes the frame's colour at its
// centre, brought to a crayon box of eight tones a channel, and darkens the paper under
// it as wax does: layers build up to the crayon's colour, never past it.
// Odd variants cross-hatch: every other stroke turns a quarter.
//
// The scan over the table does arithmetic only and finds the three topmost
// strokes over the pixel; the brush and the frame are read for those alone.
#include "Common.hlsli"

SamplerState gPointClamp : register(s1);

static const int kStrokes = 600;
static const float3 kPaper = float3(0.96, 0.94, 0.88);
// The stroke image spans this much of a stroke's radius along and across it.
static const float2 kStrokeSpan = float2(1.0, 0.3);

// Sets dir to stroke i's direction: a slant with a little scatter, every
// other stroke turned a quarter when cross-hatching. (A macro hands no
// parameter on to another macro, only names of its own: see Common.hlsli.)
#define STROKE_DIRECTION(i, dir) { \
    float scatter = (i) * 0.6180339 + 0.41; \
    float parity = (i) * 0.5; \
    dir = normalize(float2(1.0, 0.9 + (scatter - floor(scatter)) * 0.36 - 0.18)); \
    float turned = float(crossHatch > 0.5 && parity - floor(parity) > 0.25); \
    dir = dir * (1.0 - turned) + float2(-dir.y, dir.x) * turned; \
}
// The stroke's own coordinates of offset d, in stroke-image units (0..1 inside).
#define STROKE_UV(d, dir) \
    (float2((dir).x * (d).x + (dir).y * (d).y, -(dir).y * (d).x + (dir).x * (d).y) / kStrokeSpan * 0.5 + 0.5)
// Lays stroke i over paint: the frame's colour at its centre, a little richer
// than life, then eight steps a channel, where the brush holds wax. The
// colour is the pixel's own, not a filtered sample: filtering differs a
// little between drivers, and the steps turn a little into a whole tone.
#define STROKE(i) { \
    float index = (i); \
    float2 centre = CentreAt(int(index)); \
    float2 dir; \
    STROKE_DIRECTION(index, dir) \
    float2 d = (uv - centre) * toStroke; \
    float wax = gBrush.Sample(gPointClamp, STROKE_UV(d, dir)).a; \
    float2 centrePixel = centre * uResolution; \
    float3 colour = SourceAt(centrePixel); \
    float grey = dot(colour, float3(0.299, 0.587, 0.114)); \
    colour = saturate(lerp(grey.xxx, colour, 1.15)); \
    colour = round(colour * 7.0 + (Frac(index * 0.7548776) - 0.5) * 0.4) / 7.0; \
    paint = lerp(paint, min(paint, colour), wax * 0.85); \
}

// Whether stroke j covers the pixel, kept if it is one of the three
// topmost; then on to the stroke under it.
#define STROKE_TEST { \
    d = (uv - CentreAt(j)) * toStroke; \
    STROKE_DIRECTION(j, dir) \
    s = STROKE_UV(d, dir); \
    inside = float(dot(d, d) <= 1.0 && s.x == saturate(s.x) && s.y == saturate(s.y)); \
    third += (float(j) - third) * inside * float(second >= 0.0 && third < 0.0); \
    second += (float(j) - second) * inside * float(first >= 0.0 && second < 0.0); \
    first += (float(j) - first) * inside * float(first < 0.0); \
}

float4 PSMain(VSOut input) : SV_TARGET {
    float2 uv = input.uv;
    float aspect = uResolution.x / uResolution.y;
    float radius = 0.03 + 0.07 * saturate(uStrength / 100.0);
    float2 toStroke = float2(aspect, 1.0) / radius;
    // The variant's parity: 1 for odd variants.
    float variant = abs(round(uVariant));
    float crossHatch = (variant - 2.0 * floor(variant * 0.5)) * Step(0.0, round(uVariant));

    // Later strokes lie over earlier ones, so the scan runs from the last
    // stroke down and stops as soon as it has three. One of the two loops of
    // the shipped effects: written out, its 600 steps take our compiler and
    // the CPU driver seconds, and Wine's compiler makes loops that never end
    // (see Common.hlsli on loops).
    float first = -1.0, second = -1.0, third = -1.0;  // topmost first
    float2 d, dir, s;
    float inside;
    for (int j = kStrokes - 1; j >= 0 && third < 0.0; --j) {
        STROKE_TEST
    }

    // Paper, tinted with the frame's colour seen through a wide blur.
    float2 wide = radius / float2(aspect, 1.0);
    float3 tint = (gSource.Sample(gLinearClamp, uv + wide * float2(-1, -1)).rgb +
                   gSource.Sample(gLinearClamp, uv + wide * float2(1, -1)).rgb +
                   gSource.Sample(gLinearClamp, uv + wide * float2(-1, 1)).rgb +
                   gSource.Sample(gLinearClamp, uv + wide * float2(1, 1)).rgb) * 0.25;
    float3 paint = lerp(kPaper, tint, 0.6);
    if (third >= 0.0) STROKE(third)
    if (second >= 0.0) STROKE(second)
    if (first >= 0.0) STROKE(first)
    return float4(paint, 1.0);
}
