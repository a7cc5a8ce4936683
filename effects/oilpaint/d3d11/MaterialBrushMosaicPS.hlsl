// Oil paint, particle pass: 600 brush dabs laid one over another on a small
// canvas that spans the whole frame. Each dab takes the colour of the frame at
// its centre and lies at its own angle; later dabs cover earlier ones.
//
// Where the dabs reach and which way they point is oilpaint.conf's ("DAB_"),
// and the library sorts them into a grid of small bins, each listing the few
// dabs that can show in it, topmost first. The pass tests its bin's list,
// arithmetic only, keeps the two topmost dabs whose footprint holds the
// pixel, and reads the brush and the frame for those two alone.
#include "Common.hlsli"

// The dab's own coordinates of offset d, in brush-image units (0..1 inside):
// the brush spans the dab's radius along its direction and span.y across.
#define BRUSH_UV(d, dir) \
    (float2((dir).x * (d).x + (dir).y * (d).y, -(dir).y * (d).x + (dir).x * (d).y) / span * 0.5 + 0.5)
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
    float4 laid = DabAt(int(index)); \
    float2 centre = laid.xy; \
    float2 dir = laid.zw; \
    float2 d = (uv - centre) * toDab; \
    float cover = gBrush.Sample(gLinearClamp, BRUSH_UV(d, dir)).a; \
    float shade = 0.94 + 0.12 * Frac(index * 0.7548776 + 0.31); \
    paint = lerp(paint, BLURRED(centre, spread) * shade, cover); \
}

// Whether dab j (none when negative) has the pixel inside its footprint,
// kept if it is one of the two topmost.
#define DAB_TEST { \
    dab = DabAt(int(max(j, 0.0))); \
    d = (uv - dab.xy) * toDab; \
    b = BRUSH_UV(d, dab.zw); \
    inside = float(j >= 0.0 && dot(d, d) <= 1.0 && b.x == saturate(b.x) && b.y == saturate(b.y)); \
    under += (j - under) * inside * float(top >= 0.0 && under < 0.0); \
    top += (j - top) * inside * float(top < 0.0); \
}
// The four dabs of texel q of the bin's list, in their order.
#define DAB_TEXEL(q) { \
    listed = gDabGrid.Load(int3(bin.x + (q), bin.y, 0)); \
    j = listed.x; \
    DAB_TEST \
    j = listed.y; \
    DAB_TEST \
    j = listed.z; \
    DAB_TEST \
    j = listed.w; \
    DAB_TEST \
}

float4 PSMain(VSOut input) : SV_TARGET {
    float2 uv = input.uv;
    float aspect = uResolution.x / uResolution.y;
    // The dabs' radius as a fraction of the frame height, from fine strokes
    // at Strength 1 to broad ones at 100, and how far across they reach.
    float4 grid = gDabGrid.Load(int3(0, 0, 0));
    float radius = grid.y;
    float2 span = float2(1.0, grid.z);
    float2 toDab = float2(aspect, 1.0) / radius;  // frame uv to dab units
    float2 spread = radius * 0.3 / float2(aspect, 1.0);

    // The two topmost dabs over this pixel; -1 for none. The bin lists its
    // dabs topmost first, so the first two that hold the pixel are they.
    int2 bin = DabListAt(input.position);
    float top = -1.0, under = -1.0;
    float2 d, b;
    float4 dab, listed;
    float j, inside;
    DAB_TEXEL(0)
    DAB_TEXEL(1)
    DAB_TEXEL(2)
    DAB_TEXEL(3)

    // The ground: the frame through a wide blur, so no detail shows between dabs.
    float2 wideSpread = spread * 3.0;
    float3 paint = BLURRED(uv, wideSpread);
    if (under >= 0.0) LAY(under)
    if (top >= 0.0) LAY(top)
    return float4(paint, 1.0);
}
