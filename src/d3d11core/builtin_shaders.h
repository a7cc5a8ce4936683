// HLSL text of the core's built-in shaders. They stay within plain
// expressions (no user functions, loops, early returns or conditional
// operators), so that every HLSL compiler we meet translates them the same way.
#pragma once

namespace facemosaic::builtin {

// One triangle over the whole target; uv (0,0) top-left, (1,1) bottom-right.
inline constexpr char kFullscreenVS[] = R"(
struct VSOut {
    float4 pos : SV_POSITION;
    float2 uv : TEXCOORD0;
};
VSOut VSMain(uint id : SV_VertexID) {
    VSOut o;
    // Vertices 0, 1 and 2 at (-1, 1), (-1, -3) and (3, 1).
    float x = float(id == 2) * 4.0 - 1.0;
    float y = 1.0 - float(id == 1) * 4.0;
    o.pos = float4(x, y, 0.0, 1.0);
    o.uv = float2((x + 1.0) * 0.5, 1.0 - (y + 1.0) * 0.5);
    return o;
}
)";

// Full-range BT.601, 4:2:0: each 2x2 block shares one U and one V sample.
inline constexpr char kYuvToRgbaPS[] = R"(
Texture2D<float> texY : register(t0);
Texture2D<float> texU : register(t1);
Texture2D<float> texV : register(t2);
float4 PSMain(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    int2 p = int2(pos.xy);
    int3 halfPos = int3(p.x >> 1, p.y >> 1, 0);
    float y = texY.Load(int3(p, 0)) * 255.0;
    float u = texU.Load(halfPos) * 255.0 - 128.0;
    float v = texV.Load(halfPos) * 255.0 - 128.0;
    float3 rgb = float3(y + 1.40234375 * v, y - 0.34375 * u - 0.71386719 * v, y + 1.77246094 * u);
    return float4(saturate(rgb / 255.0), 1.0);
}
)";

// The counterpart of the upload: full-range BT.601 luma in integer steps of
// 1/256. Samples are rounded back to whole levels first, so that the floor
// sees the exact integer sum.
inline constexpr char kRgbaToYPS[] = R"(
Texture2D<float4> texRGBA : register(t0);
float PSMain(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    float3 c = round(texRGBA.Load(int3(int2(pos.xy), 0)).rgb * 255.0);
    float y = floor((77.0 * c.r + 150.0 * c.g + 29.0 * c.b + 128.0) / 256.0);
    return clamp(y, 0.0, 255.0) / 255.0;
}
)";

// Chroma of each 2x2 block from its top-left pixel; U in red, V in green.
inline constexpr char kRgbaToUVPS[] = R"(
Texture2D<float4> texRGBA : register(t0);
float2 PSMain(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    float3 c = round(texRGBA.Load(int3(int2(pos.xy) * 2, 0)).rgb * 255.0);
    float u = floor((-43.0 * c.r - 85.0 * c.g + 128.0 * c.b + 128.0) / 256.0) + 128.0;
    float v = floor((128.0 * c.r - 107.0 * c.g - 21.0 * c.b + 128.0) / 256.0) + 128.0;
    return clamp(float2(u, v), 0.0, 255.0) / 255.0;
}
)";

}  // namespace facemosaic::builtin
