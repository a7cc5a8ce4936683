// Pure red through the face mask (or its inverse with Reverse), scaled by Opacity.
cbuffer FilterParams : register(b0) {
    float4 uParams0;
    float4 uParams1;
};
Texture2D gSource : register(t0);
Texture2D gMask : register(t1);
struct VSOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
float4 PSMain(VSOut i) : SV_TARGET {
    int3 p = int3(int2(i.position.xy), 0);
    float4 src = gSource.Load(p);
    float mask = saturate(gMask.Load(p).a);
    float covered = lerp(mask, 1.0 - mask, float(uParams1.x > 0.5));
    float amount = covered * saturate(uParams0.w / 100.0);
    return float4(lerp(src.rgb, float3(1.0, 0.0, 0.0), amount), 1.0);
}
