// The include text every effect shader gets as "Common.hlsli": the parameter
// block, the texture and sampler slots, the pass's input record and the
// masked blend. Effect files rely on these names.
#pragma once

namespace facemosaic {

// A raw string literal, so the HLSL goes in unchanged, quotes and line-ending backslashes
// included, and the HLSL preprocessor joins the macro lines. The slots declared inside, b0 to b2,
// t0 to t6 and s0, are the ones the host must bind. The 64 entries of uFaces and uFaceGrids match
// row 64 and the 2i, 2i + 1 and 128 + i texels of gFaceMeans. uCentrePairs holds 300 rows of two
// entries each, covering the table's 600.
inline constexpr char kCommonHlsli[] = R"(// Common.hlsli: what every effect pixel shader shares.
//
// The helpers are macros, and what they do stays within what every HLSL
// compiler the library meets takes: Wine's calls no function a shader
// defines, has no conditional operator, no loop attributes, no hexadecimal
// literals or 'u' suffix, no SampleLevel, indexes constant arrays with
// constants only and knows few intrinsics (floor, saturate, clamp, lerp,
// min, max, abs, round, dot, length, normalize, pow among them; frac, step,
// smoothstep, sqrt, sin, cos and exp not). Frac, Step, SmoothStep, Sqrt and
// SineOf below stand in for the missing ones. Its preprocessor does not
// substitute a macro's parameter inside a call of another macro in the
// macro's text, so no macro here passes a parameter on. It takes loops, but
// the code it makes for them has no way out: the exit test is worked out
// and then dropped, as is any return inside, so the loop never ends. So the
// shipped shaders write short repeats out (a macro of no parameters for the
// step); the brush effects test no more than their bin's list of the dab
// grid, sixteen dabs. A macro may evaluate an argument more than once: pass
// names or cheap expressions.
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
// row, for compilers that index constants with a variable.
cbuffer CentreParams : register(b2) {
    float4 uCentrePairs[300];
};

Texture2D gSource : register(t0);
Texture2D gMask : register(t1);
Texture2D gStyle : register(t2);
Texture2D gBrush : register(t3);
// Bound only for effects that declare per-face means: the face each pixel
// belongs to, and the means the host worked out once for the frame.
Texture2D gFaceIndex : register(t4);
Texture2D gFaceMeans : register(t5);
// Brush effects' particle pass: the dab grid, the canvas cut into square
// bins. Texel (0, 0): x the bins' side in canvas pixels, y the dabs' radius
// as a part of the frame's height, z how far across its direction a dab
// reaches, as a part of its radius. Row 1 + r, texels 4c to 4c + 3: the
// dabs of bin (c, r) that are among the three topmost over some pixel of
// it, topmost first, four to a texel, -1 past the last.
Texture2D gDabGrid : register(t6);
SamplerState gLinearClamp : register(s0);

struct VSOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

// Stand-ins for the intrinsics some compilers lack. Step and SmoothStep take
// scalars; Frac and Sqrt any float type.
#define Frac(x) ((x) - floor(x))
#define Step(edge, x) float((x) >= (edge))
#define SmoothStep(edge0, edge1, x) \
    (saturate(((x) - (edge0)) / ((edge1) - (edge0))) * saturate(((x) - (edge0)) / ((edge1) - (edge0))) * \
     (3.0 - 2.0 * saturate(((x) - (edge0)) / ((edge1) - (edge0)))))
#define Sqrt(x) pow(x, 0.5)
// Sets the float s to the sine of a scalar angle: the angle brought into
// [-pi, pi], folded into [-pi/2, pi/2] where the sine takes the same value,
// then its series to the 11th power, within a float's precision there. The
// cosine is the sine a quarter turn on: SineOf(a + kQuarterTurn, c).
static const float kQuarterTurn = 1.57079633;
#define SineOf(angle, s) { \
    float fmTurned = (angle) - 6.28318531 * floor((angle) * 0.159154943 + 0.5); \
    fmTurned = 2.0 * clamp(fmTurned, -1.57079633, 1.57079633) - fmTurned; \
    float fmSquare = fmTurned * fmTurned; \
    s = fmTurned * (1.0 + fmSquare * (-0.166666667 + fmSquare * (0.00833333333 + fmSquare * \
        (-0.000198412698 + fmSquare * (2.75573192e-6 - fmSquare * 2.50521084e-8))))); \
}
// A well-mixed 32-bit number from two integers, the same on every device:
// the statement sets the uint n. Integer hashing gives effects the same
// pattern in every frame and on every driver.
#define HashCell(c, n) { \
    n = uint((c).x) * 73856093 ^ uint((c).y) * 19349663; \
    n = (n ^ (n >> 16)) * 2146121005; \
    n = (n ^ (n >> 15)) * 1110856517 * 2 + (n ^ (n >> 15)); \
    n = n ^ (n >> 16); \
}

// Entry i of the brush centre table, x and y as fractions of the frame.
#define CentreAt(i) (gStyle.Load(int3((i), 0, 0)).xy)
// Dab i of the table whole: its centre (x, y) and its direction (z, w).
#define DabAt(i) gStyle.Load(int3((i), 0, 0))
// The first texel of the list of the dab grid's bin that holds a canvas
// pixel; its texel q (0 to 3) lies q to the right.
#define DabListAt(position) \
    int2(int(floor((position).x / gDabGrid.Load(int3(0, 0, 0)).x)) * 4, \
         int(floor((position).y / gDabGrid.Load(int3(0, 0, 0)).x)) + 1)

// How much of the effect a pixel gets: the face mask, or its inverse with
// Reverse (0 or 1): |1 - a|, else |0 - a|, both exact.
#define MaskAlpha(uv) saturate(abs(float(uReverse >= 0.5) - gMask.Sample(gLinearClamp, (uv)).a))

// The face whose mask quad (its rectangle scaled by uFaceScale) holds the
// pixel; where quads overlap, the one the pixel is deepest inside, relative
// to the quad's size, as the mask itself takes the strongest face. -1 for
// none: outside every face, or a face beyond the listed ones. A function
// with a loop, for compilers that call functions, loop and index constants
// with a variable: the shipped effects read the face index instead
// (FaceIndexAt).
int FaceAt(float2 pixel) {
    int found = -1;
    float nearest = 1.0;
    // Four faces a round: on a CPU driver each round of a loop costs more
    // than the four tests in it.
    for (int first = 0; first < uFaceCount; first += 4) {
        for (int k = 0; k < 4; ++k) {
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
#define FaceIndexAt(position) \
    ((int(uint(gFaceIndex.Load(int3(int2((position).xy), 0)).r) & 63) + 1) * \
     int((uint(gFaceIndex.Load(int3(int2((position).xy), 0)).r) >> 16) == uint(uFaceIndexInfo.x)) - 1)
// The means' texture (1024 texels wide): row i the i-th listed face, texel 0
// its mean colour, texels 1 onwards its cells row by row; row 64 the cells
// anchored to the frame; row 65 the listed faces again, face i's rectangle
// (as uFaces[i]) at texel 2i and its grid (as uFaceGrids[i]) at 2i + 1, for
// compilers that index constants with constants only, and at texel 128 + i
// what locating its cells takes: the rectangle's x, y and width and the
// row of its first cells. MeanAt reads the texel the helpers below locate,
// so that an effect choosing between two means reads only the one it keeps.
#define MeanAt(texel) (gFaceMeans.Load(int3((texel), 0)).rgb)
#define FaceRectAt(face) gFaceMeans.Load(int3(2 * (face), 65, 0))
#define FaceGridAt(face) gFaceMeans.Load(int3(2 * (face) + 1, 65, 0))
#define FaceCellsAt(face) gFaceMeans.Load(int3(128 + (face), 65, 0))
// A listed face's mean colour (its rectangle cut to its quad and the frame).
#define FaceMean(face) (gFaceMeans.Load(int3(0, (face), 0)).rgb)
// The texel of cell (column, row) of a face's grid, counted in cells of
// FaceRectAt(face).z / uFaceCellsAcross pixels from the face's top-left
// corner: its mean over the cell cut to the face's quad and the frame.
// Cells past the grid read its edge. Every face's row lays its cells out
// alike, FM_CELL_ROWS rows of FM_CELL_COLUMNS from its first row down and
// from the column FM_CELL_FIRST_COLUMN cells left of its top-left cell,
// so a cell's place takes constants and one read of the face's own
// (FaceCellsAt, which an effect placing the cells by the rectangle reads
// anyway): on a CPU driver, arithmetic on constants costs less than on
// values read.
#define FM_CELL_FIRST_COLUMN (-6)
#define FM_CELL_COLUMNS 28
#define FM_CELL_ROWS 36
#define FaceCellTexel(face, cell) \
    int2(1 + clamp((cell).x - FM_CELL_FIRST_COLUMN, 0, FM_CELL_COLUMNS - 1) + \
             clamp((cell).y - int(gFaceMeans.Load(int3(128 + (face), 65, 0)).w), 0, FM_CELL_ROWS - 1) * \
                 FM_CELL_COLUMNS, \
         (face))
// The texel of cell (column, row) of the cells anchored to the frame's
// top-left corner, for pixels of no listed face (with Reverse, or of a face
// past the 64th): uFrameCellSize pixels on a side, a twentieth of the
// frame's height (a name without brackets: not every preprocessor takes a
// macro of no parameters). Their means are there on frames that have such
// pixels; on the others the texel holds some finite colour, to be weighed
// by 0.
#define uFrameCellSize max(2.0, uResolution.y * 0.05)
#define FM_FRAME_COLUMNS max(uFrameCellColumns, 1)
#define FrameCellTexel(cell) \
    int2(min(clamp((cell).x, 0, FM_FRAME_COLUMNS - 1) + max((cell).y, 0) * FM_FRAME_COLUMNS, 1023), 64)

// The source with mosaic blended in through the mask, scaled by Opacity.
#define BlendMasked(uv, mosaic) \
    float4(lerp(gSource.Sample(gLinearClamp, (uv)).rgb, (mosaic).rgb, \
                saturate(abs(float(uReverse >= 0.5) - gMask.Sample(gLinearClamp, (uv)).a)) * \
                    saturate(uOpacity / 100.0)), \
           gSource.Sample(gLinearClamp, (uv)).a)

// One pixel's source colour and how much of the effect it gets (mask,
// Reverse and Opacity), read once with Load: the same values Sample returns
// at the pixel's centre, at a quarter of the cost on a CPU driver. MaskedAt
// is the initializer of a Masked: Masked here = MaskedAt(input.position);
struct Masked {
    float4 src;
    float amount;
};
#define MaskedAt(position) { \
    gSource.Load(int3(int2((position).xy), 0)), \
    saturate(abs(float(uReverse >= 0.5) - gMask.Load(int3(int2((position).xy), 0)).a)) * saturate(uOpacity / 100.0) }
// What BlendMasked returns for the same pixel.
#define BlendAt(m, colour) float4(lerp((m).src.rgb, (colour), (m).amount), (m).src.a)
// The source pixel under a point given in pixels; points outside the frame
// read its nearest edge pixel. The cheap read for effects that average
// points spread over an area. A point on a pixel edge reads the pixel right
// of or below it even when float rounding on the way put it a hair short:
// cells a whole number of pixels wide put their taps on edges, and drivers
// round differently.
#define SourceAt(p) (gSource.Load(int3(int2(clamp((p) + 0.001, 0.0, uResolution - 1.0)), 0)).rgb)
)";

}  // namespace facemosaic
