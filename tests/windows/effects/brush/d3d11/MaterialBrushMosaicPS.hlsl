// The whole canvas in the colour of the brush's top-left pixel.
Texture2D gBrush : register(t3);
struct VSOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
float4 PSMain(VSOut i) : SV_TARGET {
    return float4(gBrush.Load(int3(0, 0, 0)).rgb, 1.0);
}
