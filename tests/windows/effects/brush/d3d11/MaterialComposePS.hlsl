// The canvas over the frame through the feathered mask.
Texture2D gSource : register(t0);
Texture2D gFeather : register(t1);
Texture2D gCanvas : register(t2);
SamplerState gLinearClamp : register(s0);
struct VSOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
float4 PSMain(VSOut i) : SV_TARGET {
    int3 p = int3(int2(i.position.xy), 0);
    float4 src = gSource.Load(p);
    float4 canvas = gCanvas.Sample(gLinearClamp, i.uv);
    return float4(lerp(src.rgb, canvas.rgb, saturate(gFeather.Load(p).a)), 1.0);
}
