// Face mosaic: a grid of square cells anchored to each face's rectangle, so
// that it moves with the face and a face gets the same number of cells
// across whatever its size. Each cell shows the average colour of the part
// of the face's mask quad under it; overlapping faces keep their own grids.
// Variant 0: plain cells. 1: each cell offset by a few levels that depend
// only on its place within its face, the same in every frame, so that
// averaging many frames converges on the offset colour, not on the cell's
// true mean ("FACE_CELL_OFFSET": the host offsets the means it works out).
#include "Common.hlsli"

float4 PSMain(VSOut input) : SV_TARGET {
    // Outside the mask the blend returns the source whatever we compute.
    Masked here = MaskedAt(input.position);
    if (here.amount <= 0.0) return here.src;

    float2 pixel = input.position.xy;
    // The face comes from the face index and the cell's mean from the means
    // the host worked out once for the frame (the description asks for
    // cells across a face from 10 at Strength 1 to 3 at 100: 5 at the
    // default 70, coarse enough that a recogniser does no better than
    // chance), each the true mean of the cell cut to the face's mask quad
    // and the frame: a pixel costs the same whatever the number of faces.
    int face = FaceIndexAt(input.position);
    int listed = max(face, 0);
    float4 r = FaceCellsAt(listed);
    float cell = r.z / uFaceCellsAcross;
    int2 index = int2(floor((pixel - r.xy) / cell));
    // A pixel of no listed face (with Reverse, or of a face past the 64th):
    // cells of a twentieth of the frame's height, anchored to the frame.
    // Chosen by arithmetic, and only the chosen mean read: the CPU driver
    // runs both sides of a branch for every pixel.
    int2 frameIndex = int2(floor(pixel / uFrameCellSize));
    int none = int(face < 0);
    int2 faceTexel = FaceCellTexel(listed, index);
    int2 texel = faceTexel + (FrameCellTexel(frameIndex) - faceTexel) * none;
    float3 colour = MeanAt(texel);

    // Variant 1's offset of a few levels a channel per cell, from its column
    // and row alone, is in the means already (the effect declares it).
    colour = saturate(colour);
    return BlendAt(here, colour);
}
