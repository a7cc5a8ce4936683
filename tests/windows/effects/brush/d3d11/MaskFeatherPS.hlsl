// The face mask as it is.
Texture2D gMask : register(t1);
struct VSOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
float4 PSMain(VSOut i) : SV_TARGET {
    return gMask.Load(int3(int2(i.position.xy), 0));
}
