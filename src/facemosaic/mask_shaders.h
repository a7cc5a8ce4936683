// The built-in mask shaders: one quad per face, opaque in its core and
// falling off quadratically towards its border by the Feather amount. Plain
// expressions only (no user functions, loops or early returns), so that every
// HLSL compiler we meet translates them the same way.
#pragma once

namespace facemosaic::builtin {

inline constexpr char kMaskVS[] = R"(
cbuffer FilterParams : register(b0) { float4 uParams0; float4 uParams1; };
struct VSIn { float2 pos : POSITION; float2 box : TEXCOORD0; };
struct VSOut { float4 position : SV_POSITION; float2 box : TEXCOORD0; };
VSOut MaskVS(VSIn i) {
    VSOut o;
    o.position = float4(i.pos, 0.0, 1.0);
    o.box = i.box;
    return o;
}
)";

// box runs from -1 to 1 across the quad; the core (1 - feather of it) is opaque.
inline constexpr char kMaskPS[] = R"(
cbuffer FilterParams : register(b0) { float4 uParams0; float4 uParams1; };
struct VSOut { float4 position : SV_POSITION; float2 box : TEXCOORD0; };
float4 MaskPS(VSOut i) : SV_TARGET {
    float fr = uParams1.z / 100.0;
    float dist = max(abs(i.box.x), abs(i.box.y));
    float edge = 1.0 - fr;
    float t = max((dist - edge) / (1.0 - edge + 0.001), 0.0);
    float a = max(1.0 - t * t, 0.0) * float(dist <= 1.0);
    return float4(1.0, 1.0, 1.0, a);
}
)";

// The face index, for effects that read per-face means: the mask pass,
// drawn with a second target, writes each face's key there too, from the
// same quads, each carrying its face's place in the list, into a
// one-channel float target combined by maximum. A pixel keeps the face it
// lies deepest inside (relative to the quad's size), as the mask keeps the
// strongest face: the key is the frame's stamp (1 to 255) times 65536, plus
// the closeness to the quad's centre in steps of 1/1022 (1 to 1023) times
// 64, plus the face's place (below 64), so the deepest face wins and, at
// equal depth, the later one. Every key is a whole number below 2^24, exact
// in a float. The stamp grows by one a frame, so keys of earlier frames lose
// to this frame's and read as stale: the target is cleared only when the
// stamp starts again at 1. The quads' vertices carry the stamp and the place
// together, flat (the same at all six vertices), read without interpolation.
inline constexpr char kFaceIndexVS[] = R"(
struct VSIn { float2 pos : POSITION; float2 box : TEXCOORD0; float face : TEXCOORD1; };
struct VSOut { float4 position : SV_POSITION; float2 box : TEXCOORD0; nointerpolation float face : TEXCOORD1; };
VSOut FaceIndexVS(VSIn i) {
    VSOut o;
    o.position = float4(i.pos, 0.0, 1.0);
    o.box = i.box;
    o.face = i.face;
    return o;
}
)";

// The mask to target 0, as MaskPS writes it, and the face key to target 1.
inline constexpr char kMaskKeyPS[] = R"(
cbuffer FilterParams : register(b0) { float4 uParams0; float4 uParams1; };
struct VSOut { float4 position : SV_POSITION; float2 box : TEXCOORD0; nointerpolation float face : TEXCOORD1; };
struct PSOut { float4 mask : SV_TARGET0; float4 key : SV_TARGET1; };
PSOut MaskKeyPS(VSOut i) {
    float fr = uParams1.z / 100.0;
    float dist = max(abs(i.box.x), abs(i.box.y));
    float edge = 1.0 - fr;
    float t = max((dist - edge) / (1.0 - edge + 0.001), 0.0);
    float a = max(1.0 - t * t, 0.0) * float(dist <= 1.0);
    float closeness = floor(saturate(1.0 - dist) * 1022.0) + 1.0;
    PSOut o;
    o.mask = float4(1.0, 1.0, 1.0, a);
    o.key = float4(closeness * 64.0 + i.face, 0.0, 0.0, 0.0);
    return o;
}
)";

// Clears the mask where a bounded frame's passes read it.
inline constexpr char kMaskClearPS[] = R"(
float4 PSMain() : SV_TARGET { return 0.0; }
)";

}  // namespace facemosaic::builtin
