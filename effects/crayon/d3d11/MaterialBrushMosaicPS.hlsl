// Crayon, particle pass: 600 waxy strokes hatched over pale paper on a small
// canvas that spans the whole frame. A stroke takes the frame's colour at its
// centre, brought to a crayon box of eight tones a channel, and darkens the paper under
// it as wax does: layers build up to the crayon's colour, never past it.
// Odd variants cross-hatch: every other stroke turns a quarter.
//
// Where the strokes reach and which way they point is crayon.conf's
// ("DAB_"), and the library sorts them into a grid of small bins, each
// listing the few strokes that can show in it, topmost first. The pass tests
// its bin's list, arithmetic only, finds the three topmost strokes over the
// pixel and reads the brush and the frame for those alone.
#include "Common.hlsli"

SamplerState gPointClamp : register(s1);

static const float3 kPaper = float3(0.96, 0.94, 0.88);

// The stroke's own coordinates of offset d, in stroke-image units (0..1
// inside): the image spans the radius along the stroke and span.y across.
#define STROKE_UV(d, dir) \
    (float2((dir).x * (d).x + (dir).y * (d).y, -(dir).y * (d).x + (dir).x * (d).y) / span * 0.5 + 0.5)
// Lays stroke i over paint: the frame's colour at its centre, a little richer
// than life, then eight steps a channel, where the brush holds wax. The
// colour is the pixel's own, not a filtered sample: filtering differs a
// little between drivers, and the steps turn a little into a whole tone.
#define STROKE(i) { \
    float index = (i); \
    float4 laid = DabAt(int(index)); \
    float2 centre = laid.xy; \
    float2 dir = laid.zw; \
    float2 d = (uv - centre) * toStroke; \
    float wax = gBrush.Sample(gPointClamp, STROKE_UV(d, dir)).a; \
    float2 centrePixel = centre * uResolution; \
    float3 colour = SourceAt(centrePixel); \
    float grey = dot(colour, float3(0.299, 0.587, 0.114)); \
    colour = saturate(lerp(grey.xxx, colour, 1.15)); \
    colour = round(colour * 7.0 + (Frac(index * 0.7548776) - 0.5) * 0.4) / 7.0; \
    paint = lerp(paint, min(paint, colour), wax * 0.85); \
}

// Whether stroke j (none when negative) covers the pixel, kept if it is one
// of the three topmost.
#define STROKE_TEST { \
    dab = DabAt(int(max(j, 0.0))); \
    d = (uv - dab.xy) * toStroke; \
    s = STROKE_UV(d, dab.zw); \
    inside = float(j >= 0.0 && dot(d, d) <= 1.0 && s.x == saturate(s.x) && s.y == saturate(s.y)); \
    third += (j - third) * inside * float(second >= 0.0 && third < 0.0); \
    second += (j - second) * inside * float(first >= 0.0 && second < 0.0); \
    first += (j - first) * inside * float(first < 0.0); \
}
// The four strokes of texel q of the bin's list, in their order.
#define STROKE_TEXEL(q) { \
    listed = gDabGrid.Load(int3(bin.x + (q), bin.y, 0)); \
    j = listed.x; \
    STROKE_TEST \
    j = listed.y; \
    STROKE_TEST \
    j = listed.z; \
    STROKE_TEST \
    j = listed.w; \
    STROKE_TEST \
}

float4 PSMain(VSOut input) : SV_TARGET {
    float2 uv = input.uv;
    float aspect = uResolution.x / uResolution.y;
    // The strokes' radius as a fraction of the frame height, growing with
    // Strength, and how far across they reach.
    float4 grid = gDabGrid.Load(int3(0, 0, 0));
    float radius = grid.y;
    float2 span = float2(1.0, grid.z);
    float2 toStroke = float2(aspect, 1.0) / radius;

    // The bin lists its strokes topmost first, so the first three that
    // cover the pixel are the three topmost.
    int2 bin = DabListAt(input.position);
    float first = -1.0, second = -1.0, third = -1.0;  // topmost first
    float2 d, s;
    float4 dab, listed;
    float j, inside;
    STROKE_TEXEL(0)
    STROKE_TEXEL(1)
    STROKE_TEXEL(2)
    STROKE_TEXEL(3)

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
