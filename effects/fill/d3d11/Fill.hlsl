// Solid fill: the face's area in one flat colour, through the mask's
// feathered edge. Nothing of the face is left to average or reverse.
// Variant 0: the face's mean colour. 1: black. 2: mid grey. 3: white.
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    // The catalogue may hand a Variant of 0 on as a higher number: only
    // 1 to 3 pick a fixed colour.
    float variant = round(uVariant);
    int face = FaceIndexAt(input.position);
    // A pixel of no listed face gets mid grey.
    float3 colour = 0.5;
    if (variant == 1.0) colour = 0.0;
    else if (variant == 3.0) colour = 1.0;
    // The face's mean, worked out by the host once for the frame.
    else if (variant != 2.0 && face >= 0) colour = FaceMean(face);
    return BlendAt(here, colour);
}
