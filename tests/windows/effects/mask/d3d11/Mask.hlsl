// The face mask as grey.
Texture2D gMask : register(t1);
struct VSOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
float4 PSMain(VSOut i) : SV_TARGET {
    float a = gMask.Load(int3(int2(i.position.xy), 0)).a;
    return float4(a, a, a, 1.0);
}
