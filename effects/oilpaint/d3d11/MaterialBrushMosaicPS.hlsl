// Oil paint, particle pass: 600 brush dabs laid one over another on a small
// canvas that spans the whole frame. Each dab takes the colour of the frame at
// its centre and lies at its own angle; later dabs cover earlier ones.
//
// The scan over the table does arithmetic only: it keeps the two topmost dabs
// whose footprint holds the pixel. The brush and the frame are read for those
// two alone, which keeps the pass cheap even where the GPU is a CPU.
#include "Common.hlsli"

static const int kDabs = 600;
// The brush image spans this much of a dab's radius along and across the stroke.
static const float2 kBrushSpan = float2(1.0, 0.55);

// Sets dir to dab i's direction: mostly one way, as a painter's hand goes,
// with scatter.
#define DAB_DIRECTION(i, dir) { \
    float scatter = (i) * 0.6180339 + 0.137; \
    dir = normalize(float2(1.0, 0.55 + (scatter - floor(scatter)) * 1.6 - 0.8)); \
}
// The dab's own coordinates of offset d, in brush-image units (0..1 inside).
#define BRUSH_UV(d, dir) \
    (float2((dir).x * (d).x + (dir).y * (d).y, -(dir).y * (d).x + (dir).x * (d).y) / kBrushSpan * 0.5 + 0.5)
// The frame's colour around a point: four taps a little apart.
#define BLURRED(at, apart) \
    ((gSource.Sample(gLinearClamp, (at) + float2(-(apart).x, -(apart).y)).rgb + \
      gSource.Sample(gLinearClamp, (at) + float2((apart).x, -(apart).y)).rgb + \
      gSource.Sample(gLinearClamp, (at) + float2(-(apart).x, (apart).y)).rgb + \
      gSource.Sample(gLinearClamp, (at) + float2((apart).x, (apart).y)).rgb) * 0.25)
// Lays dab i over paint: its brush coverage and the frame's colour at its
// centre. (A macro hands no parameter on to another macro, only names of
// its own: see Common.hlsli.)
#define LAY(i) { \
    float index = (i); \
    float2 centre = CentreAt(int(index)); \
    float2 dir; \
    DAB_DIRECTION(index, dir) \
    float2 d = (uv - centre) * toDab; \
    float cover = gBrush.Sample(gLinearClamp, BRUSH_UV(d, dir)).a; \
    float shade = 0.94 + 0.12 * Frac(index * 0.7548776 + 0.31); \
    paint = lerp(paint, BLURRED(centre, spread) * shade, cover); \
}

// Whether dab j's footprint holds the pixel, kept if it is one of the two
// topmost; then on to the dab under it.
#define DAB_TEST { \
    d = (uv - CentreAt(j)) * toDab; \
    DAB_DIRECTION(j, dir) \
    b = BRUSH_UV(d, dir); \
    inside = float(dot(d, d) <= 1.0 && b.x == saturate(b.x) && b.y == saturate(b.y)); \
    under += (float(j) - under) * inside * float(top >= 0.0 && under < 0.0); \
    top += (float(j) - top) * inside * float(top < 0.0); \
    j -= 1; \
}

float4 PSMain(VSOut input) : SV_TARGET {
    float2 uv = input.uv;
    float aspect = uResolution.x / uResolution.y;
    // Dab length as a fraction of the frame height: Strength 1 gives fine
    // strokes, 100 broad ones.
    float radius = 0.015 + 0.06 * saturate(uStrength / 100.0);
    float2 toDab = float2(aspect, 1.0) / radius;  // frame uv to dab units
    float2 spread = radius * 0.3 / float2(aspect, 1.0);

    // The two topmost dabs over this pixel; -1 for none. Later dabs cover
    // earlier ones, so the scan runs from the last dab down and stops as
    // soon as it has two. Four dabs a round: on a CPU driver each round of
    // a loop costs more than the tests in it. One of the two loops of the
    // shipped effects: written out, its 600 steps take our compiler and the
    // CPU driver seconds, and Wine's compiler makes loops that never end (see
    // Common.hlsli on loops).
    float top = -1.0, under = -1.0;
    float2 d, dir, b;
    float inside;
    for (int first = kDabs - 4; first >= 0 && under < 0.0; first -= 4) {
        int j = first + 3;
        DAB_TEST DAB_TEST DAB_TEST DAB_TEST
    }

    // The ground: the frame through a wide blur, so no detail shows between dabs.
    float2 wideSpread = spread * 3.0;
    float3 paint = BLURRED(uv, wideSpread);
    if (under >= 0.0) LAY(under)
    if (top >= 0.0) LAY(top)
    return float4(paint, 1.0);
}
