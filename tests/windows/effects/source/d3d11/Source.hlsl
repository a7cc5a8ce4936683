// The uploaded frame, pixel for pixel.
Texture2D gSource : register(t0);
struct VSOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
float4 PSMain(VSOut i) : SV_TARGET {
    return gSource.Load(int3(int2(i.position.xy), 0));
}
