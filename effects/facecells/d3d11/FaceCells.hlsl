// Face mosaic: a grid of square cells anchored to each face's rectangle, so
// that it moves with the face and a face gets the same number of cells
// across whatever its size. Each cell shows the average colour of the part
// of the face's mask quad under it; overlapping faces keep their own grids.
// Variant 0: plain cells. 1: each cell offset by a few levels that depend
// only on its place within its face, the same in every frame, so that
// averaging many frames converges on the offset colour, not on the cell's
// true mean.
#include "Common.hlsli"

// Mean of a 3x3 grid of pixels spread evenly over [lo, hi): the cells of a
// pixel of no listed face.
float3 AreaAverage(float2 lo, float2 hi) {
    float2 size = hi - lo;
    float3 sum = 0.0;
    [unroll] for (int j = 0; j < 3; ++j) {
        [unroll] for (int i = 0; i < 3; ++i) sum += SourceAt(lo + (float2(i, j) + 0.5) / 3.0 * size);
    }
    return sum / 9.0;
}

// A few levels up or down per channel, from the cell's column and row alone.
float3 CellOffset(int2 cell) {
    uint n = uint(cell.x + 64) * 73856093u ^ uint(cell.y + 64) * 19349663u;
    n = (n ^ (n >> 16)) * 0x7feb352du;
    n = (n ^ (n >> 15)) * 0x846ca68bu;
    n ^= n >> 16;
    float3 unit = float3(n & 0x3ffu, (n >> 10) & 0x3ffu, (n >> 20) & 0x3ffu) / 1023.0;
    return (unit * 2.0 - 1.0) * (6.0 / 255.0);
}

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
    float3 colour;
    int2 index;
    if (face >= 0) {
        float4 r = uFaces[face];
        float cell = r.z / uFaceCellsAcross;
        index = int2(floor((pixel - r.xy) / cell));
        colour = FaceCellMean(face, index);
    } else {
        // A pixel of no listed face (past the listed ones, or with Reverse):
        // cells of a twentieth of the frame's height, anchored to the frame.
        float cell = max(2.0, uResolution.y * 0.05);
        index = int2(floor(pixel / cell));
        float2 lo = float2(index) * cell;
        colour = AreaAverage(lo, min(lo + cell, uResolution));
    }
    if (round(uVariant) == 1.0) colour = saturate(colour + CellOffset(index));
    return BlendAt(here, colour);
}
