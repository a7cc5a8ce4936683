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

float2 StrokeDirection(float i, float crossHatch) {
    float t = frac(i * 0.6180339 + 0.41) * 0.36 - 0.18;
    float2 dir = normalize(float2(1.0, 0.9 + t));
    bool turned = crossHatch > 0.5 && frac(i * 0.5) > 0.25;
    if (turned) return float2(-dir.y, dir.x);
    return dir;
}

float2 StrokeUV(float2 d, float2 dir) {
    float2 local = float2(dir.x * d.x + dir.y * d.y, -dir.y * d.x + dir.x * d.y);
    return local / kStrokeSpan * 0.5 + 0.5;
}

float3 Crayon(float3 colour, float index) {
    // A little richer than life, then eight steps a channel.
    float grey = dot(colour, float3(0.299, 0.587, 0.114));
    colour = saturate(lerp(grey.xxx, colour, 1.15));
    return round(colour * 7.0 + (frac(index * 0.7548776) - 0.5) * 0.4) / 7.0;
}

float3 Stroke(float3 paint, float index, float2 uv, float2 toStroke, float crossHatch) {
    float2 centre = CentreAt(int(index));
    float2 strokeUV = StrokeUV((uv - centre) * toStroke, StrokeDirection(index, crossHatch));
    float wax = gBrush.SampleLevel(gPointClamp, strokeUV, 0).a;
    float3 colour = Crayon(gSource.SampleLevel(gLinearClamp, centre, 0).rgb, index);
    return lerp(paint, min(paint, colour), wax * 0.85);
}

float4 PSMain(VSOut input) : SV_TARGET {
    float2 uv = input.uv;
    float aspect = uResolution.x / uResolution.y;
    float radius = 0.03 + 0.07 * saturate(uStrength / 100.0);
    float2 toStroke = float2(aspect, 1.0) / radius;
    float crossHatch = fmod(round(uVariant), 2.0);

    // Later strokes lie over earlier ones, so the scan runs from the last
    // stroke down and stops as soon as it has three.
    float first = -1.0, second = -1.0, third = -1.0;  // topmost first
    [loop] for (int i = kStrokes - 1; i >= 0 && third < 0.0; --i) {
        float2 d = (uv - CentreAt(i)) * toStroke;
        if (dot(d, d) > 1.0) continue;
        float2 s = StrokeUV(d, StrokeDirection(i, crossHatch));
        bool inside = all(s == saturate(s));
        if (inside && second >= 0.0 && third < 0.0) third = float(i);
        if (inside && first >= 0.0 && second < 0.0) second = float(i);
        if (inside && first < 0.0) first = float(i);
    }

    // Paper, tinted with the frame's colour seen through a wide blur.
    float2 wide = radius / float2(aspect, 1.0);
    float3 tint = (gSource.SampleLevel(gLinearClamp, uv + wide * float2(-1, -1), 0).rgb +
                   gSource.SampleLevel(gLinearClamp, uv + wide * float2(1, -1), 0).rgb +
                   gSource.SampleLevel(gLinearClamp, uv + wide * float2(-1, 1), 0).rgb +
                   gSource.SampleLevel(gLinearClamp, uv + wide * float2(1, 1), 0).rgb) * 0.25;
    float3 paint = lerp(kPaper, tint, 0.6);
    if (third >= 0.0) paint = Stroke(paint, third, uv, toStroke, crossHatch);
    if (second >= 0.0) paint = Stroke(paint, second, uv, toStroke, crossHatch);
    if (first >= 0.0) paint = Stroke(paint, first, uv, toStroke, crossHatch);
    return float4(paint, 1.0);
}
