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

// Clears the mask where a bounded frame's passes read it.
inline constexpr char kMaskClearPS[] = R"(
float4 PSMain() : SV_TARGET { return 0.0; }
)";

}  // namespace facemosaic::builtin
