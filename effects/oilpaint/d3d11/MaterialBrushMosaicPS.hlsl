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

// The dab's direction: mostly one way, as a painter's hand goes, with scatter.
float2 DabDirection(float i) {
    float t = frac(i * 0.6180339 + 0.137) * 1.6 - 0.8;
    return normalize(float2(1.0, 0.55 + t));
}

// The dab's own coordinates of a point, in brush-image units (0..1 inside).
float2 BrushUV(float2 d, float2 dir) {
    float2 local = float2(dir.x * d.x + dir.y * d.y, -dir.y * d.x + dir.x * d.y);
    return local / kBrushSpan * 0.5 + 0.5;
}

// The frame's colour around a point: four taps a little apart.
float3 Blurred(float2 uv, float2 spread) {
    float3 sum = gSource.SampleLevel(gLinearClamp, uv + float2(-spread.x, -spread.y), 0).rgb;
    sum += gSource.SampleLevel(gLinearClamp, uv + float2(spread.x, -spread.y), 0).rgb;
    sum += gSource.SampleLevel(gLinearClamp, uv + float2(-spread.x, spread.y), 0).rgb;
    sum += gSource.SampleLevel(gLinearClamp, uv + float2(spread.x, spread.y), 0).rgb;
    return sum * 0.25;
}

// One dab over the paint: its brush coverage and the frame's colour at its centre.
float3 Lay(float3 paint, float index, float2 uv, float2 toDab, float2 spread) {
    float2 centre = CentreAt(int(index));
    float2 brushUV = BrushUV((uv - centre) * toDab, DabDirection(index));
    float cover = gBrush.SampleLevel(gLinearClamp, brushUV, 0).a;
    float shade = 0.94 + 0.12 * frac(index * 0.7548776 + 0.31);
    float3 colour = Blurred(centre, spread) * shade;
    return lerp(paint, colour, cover);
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
    // soon as it has two.
    float top = -1.0, under = -1.0;
    // Four dabs a round: on a CPU driver each round of a loop costs more
    // than the tests in it.
    [loop] for (int first = kDabs - 4; first >= 0 && under < 0.0; first -= 4) {
        [unroll] for (int k = 3; k >= 0; --k) {
            int i = first + k;
            float2 d = (uv - CentreAt(i)) * toDab;
            float2 b = BrushUV(d, DabDirection(i));
            bool inside = dot(d, d) <= 1.0 && all(b == saturate(b));
            if (inside && top >= 0.0 && under < 0.0) under = float(i);
            if (inside && top < 0.0) top = float(i);
        }
    }

    // The ground: the frame through a wide blur, so no detail shows between dabs.
    float3 paint = Blurred(uv, spread * 3.0);
    if (under >= 0.0) paint = Lay(paint, under, uv, toDab, spread);
    if (top >= 0.0) paint = Lay(paint, top, uv, toDab, spread);
    return float4(paint, 1.0);
}
