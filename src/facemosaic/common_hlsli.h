// The include text every effect shader gets as "Common.hlsli": the parameter
// block, the texture and sampler slots, the pass's input record and the
// masked blend. Effect files rely on these names.
#pragma once

namespace facemosaic {

inline constexpr char kCommonHlsli[] = R"(// Common.hlsli: what every effect pixel shader shares.
cbuffer FilterParams : register(b0) {
    float4 uParams0;
    float4 uParams1;
};
#define uResolution (uParams0.xy)
#define uStrength (uParams0.z)
#define uOpacity (uParams0.w)
#define uReverse (uParams1.x)
#define uVariant (uParams1.y)
#define uFeather (uParams1.z)

// The faces of the frame, for effects that work relative to each face: the
// first kMaxShaderFaces usable rectangles the host gave, in its order.
cbuffer FaceParams : register(b1) {
    float4 uFaceInfo;      // x: how many faces are listed, y: the mask's scale of a face about its centre,
                           // for an effect that declares face cells z: cells across a face, w: columns
                           // of the cells anchored to the frame (0 on frames without them)
    float4 uFaces[64];     // x, y, width, height in pixels
    float4 uFaceGrids[64]; // the cells covering each face's quad: first column, first row, columns, rows
    float4 uFaceIndexInfo; // x: the stamp of this frame's face index
};
#define uFaceCount ((int)uFaceInfo.x)
#define uFaceScale (uFaceInfo.y)
#define uFaceCellsAcross (uFaceInfo.z)
#define uFrameCellColumns ((int)uFaceInfo.w)

// Brush effects: the centre table of gStyle again, two entries' x and y to a
// row, for passes that scan every entry. A constant read costs a CPU driver
// far less than a texel fetch.
cbuffer CentreParams : register(b2) {
    float4 uCentrePairs[300];
};
float2 CentreAt(int i) {
    float4 pair = uCentrePairs[i >> 1];
    // The odd entry's half, chosen without a branch: k is 0 or 1.
    float k = float(i & 1);
    return pair.xy * (1.0 - k) + pair.zw * k;
}

Texture2D gSource : register(t0);
Texture2D gMask : register(t1);
Texture2D gStyle : register(t2);
Texture2D gBrush : register(t3);
// Bound only for effects that declare per-face means: the face each pixel
// belongs to, and the means the host worked out once for the frame.
Texture2D gFaceIndex : register(t4);
Texture2D gFaceMeans : register(t5);
SamplerState gLinearClamp : register(s0);

struct VSOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

// How much of the effect a pixel gets: the face mask, or its inverse with Reverse.
float MaskAlpha(float2 uv) {
    // With Reverse (0 or 1) the inverse: |1 - a|, else |0 - a|, both exact.
    float a = abs(step(0.5, uReverse) - gMask.Sample(gLinearClamp, uv).a);
    return saturate(a);
}

// The face whose mask quad (its rectangle scaled by uFaceScale) holds the
// pixel; where quads overlap, the one the pixel is deepest inside, relative
// to the quad's size, as the mask itself takes the strongest face. -1 for
// none: outside every face, or a face beyond the listed ones.
int FaceAt(float2 pixel) {
    int found = -1;
    float nearest = 1.0;
    // Four faces a round: on a CPU driver each round of a loop costs more
    // than the four tests in it.
    for (int first = 0; first < uFaceCount; first += 4) {
        [unroll] for (int k = 0; k < 4; ++k) {
            int i = first + k;
            float4 r = uFaces[i];
            float2 reach = abs(pixel - (r.xy + 0.5 * r.zw)) / (0.5 * r.zw * uFaceScale);
            float depth = max(reach.x, reach.y);
            if (i < uFaceCount && depth <= nearest) {
                nearest = depth;
                found = i;
            }
        }
    }
    return found;
}

// FaceAt's answer for the pixel, read from the face index in one load: for
// effects that declare per-face means. The index holds, per pixel, the
// frame's stamp times 65536 plus the deepest face's closeness times 64 plus
// its place in the list; a key of another stamp is an earlier frame's, and
// no quad of this frame lies there. Arithmetic only, no branch.
int FaceIndexAt(float4 position) {
    uint key = uint(gFaceIndex.Load(int3(position.xy, 0)).r);
    int current = int((key >> 16) == uint(uFaceIndexInfo.x));
    return (int(key & 63u) + 1) * current - 1;
}
// The means' texture (1024 texels wide): row i the i-th listed face, texel 0
// its mean colour, texels 1 onwards its cells row by row; row 64 the cells
// anchored to the frame. MeanAt reads the texel the helpers below locate, so
// that an effect choosing between two means reads only the one it keeps.
float3 MeanAt(int2 texel) {
    return gFaceMeans.Load(int3(texel, 0)).rgb;
}
// A listed face's mean colour (its rectangle cut to its quad and the frame).
float3 FaceMean(int face) {
    return MeanAt(int2(0, face));
}
// Cell (column, row) of a face's grid, counted in cells of
// uFaces[face].z / uFaceCellsAcross pixels from the face's top-left corner,
// its mean over the cell cut to the face's quad and the frame. Cells past
// the grid read its edge.
int2 FaceCellTexel(int face, int2 cell) {
    float4 grid = uFaceGrids[face];
    int2 at = clamp(cell - int2(grid.xy), int2(0, 0), int2(grid.zw) - 1);
    return int2(1 + at.x + at.y * int(grid.z), face);
}
float3 FaceCellMean(int face, int2 cell) {
    return MeanAt(FaceCellTexel(face, cell));
}
// Cells anchored to the frame's top-left corner for pixels of no listed face
// (with Reverse, or of a face past the 64th): FrameCellSize() pixels on a
// side, a twentieth of the frame's height. Their means are there on frames
// that have such pixels; on the others the texel holds some finite colour,
// to be weighed by 0.
float FrameCellSize() {
    return max(2.0, uResolution.y * 0.05);
}
int2 FrameCellTexel(int2 cell) {
    int columns = max(uFrameCellColumns, 1);
    int texel = clamp(cell.x, 0, columns - 1) + max(cell.y, 0) * columns;
    return int2(min(texel, 1023), 64);
}
float3 FrameCellMean(int2 cell) {
    return MeanAt(FrameCellTexel(cell));
}

// The source with mosaic blended in through the mask, scaled by Opacity.
float4 BlendMasked(float2 uv, float4 mosaic) {
    float4 src = gSource.Sample(gLinearClamp, uv);
    float amount = MaskAlpha(uv) * saturate(uOpacity / 100.0);
    return float4(lerp(src.rgb, mosaic.rgb, amount), src.a);
}

// One pixel's source colour and how much of the effect it gets (mask,
// Reverse and Opacity), read once with Load: the same values Sample returns
// at the pixel's centre, at a quarter of the cost on a CPU driver.
struct Masked {
    float4 src;
    float amount;
};
Masked MaskedAt(float4 position) {
    int3 texel = int3(position.xy, 0);
    float a = saturate(abs(step(0.5, uReverse) - gMask.Load(texel).a));
    Masked m;
    m.src = gSource.Load(texel);
    m.amount = a * saturate(uOpacity / 100.0);
    return m;
}
// What BlendMasked returns for the same pixel.
float4 BlendAt(Masked m, float3 colour) {
    return float4(lerp(m.src.rgb, colour, m.amount), m.src.a);
}
// The source pixel under a point given in pixels; points outside the frame
// read its nearest edge pixel. The cheap read for effects that average
// points spread over an area.
float3 SourceAt(float2 p) {
    int2 texel = int2(clamp(p, 0.0, uResolution - 1.0));
    return gSource.Load(int3(texel, 0)).rgb;
}
)";

}  // namespace facemosaic
