// Per-face means, worked out on the CPU from the host's own planes once a
// frame, for effects that declare them: each face's mean colour (its
// rectangle cut to its mask quad and the frame) and the means of a grid of
// square cells anchored to the face's rectangle (its width split into
// `across` cells), each cell cut to the quad and the frame. An effect pass
// then reads one value per pixel where it would otherwise average taps at
// every pixel, and costs the same whatever the number of faces.
#pragma once

#include <cstdint>
#include <span>

#include "catalogue/effect_entry.h"
#include "facemosaic/facemosaic.h"
#include "facemosaic/i420_view.h"

namespace facemosaic {

// One face's cells: columns firstColumn .. firstColumn + columns - 1 and
// likewise rows, counted in cells from the face's top-left corner, cover its
// mask quad. A cell is `cell` pixels square.
struct FaceCellGrid {
    int32_t firstColumn = 0;
    int32_t firstRow = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    float cell = 0.0f;
    int32_t Count() const { return columns * rows; }
};

// Texels a face's means take at most: the face's mean and its cells. A face
// whose grid would need more (one far taller than wide) gets its last rows cut;
// shaders clamp to the grid, so its lowest cells repeat the last row kept.
inline constexpr int32_t kMaxFaceMeanTexels = 1024;

// How every listed face's cells lie in its row of the means' texture, the
// same for every face so that a shader finds a cell with constants alone:
// from texel 1, kCellRows rows of kCellColumns texels, the first row the
// face's first row of cells, the first column the cell kCellFirstColumn
// cells left of its top-left one. That holds every grid of up to 16 cells
// across a face with the widest feather, and its rows for faces up to
// about 1.4 times as tall as wide; a face's cells past its own grid repeat
// its edge cells, and the rows past the layout its last row kept.
// Common.hlsli's FM_CELL_* say the same.
inline constexpr int32_t kCellFirstColumn = -6;
inline constexpr int32_t kCellColumns = 28;
inline constexpr int32_t kCellRows = 36;
static_assert(1 + kCellColumns * kCellRows <= kMaxFaceMeanTexels);

// Cells across each face that the effect's "FACE_CELLS" declaration gives at
// this "Strength", placed between the parameter's MIN and MAX and rounded to
// the nearest count (ties to even, as shaders round); 0 when it declares none.
int32_t FaceCellsAcross(const EffectEntry& entry, int32_t strength);

// The cells covering the face's mask quad (the face scaled by quadScale about
// its centre), at most kMaxFaceMeanTexels - 1 of them; an empty grid for no
// cells across.
FaceCellGrid FaceCellGridFor(const FaceRect& face, float quadScale, int32_t across);

// Cells anchored to the frame's top-left corner, for pixels of no listed
// face: a twentieth of the frame's height on a side, at least 2 pixels (in
// single precision, as shaders work it out), at most kMaxFaceMeanTexels of them.
FaceCellGrid FrameCellGridFor(int32_t width, int32_t height);

// The face's mean colour, RGBA 0..1 with alpha 1, in out[0..3]. Full-range
// BT.601, each pixel's chroma from the top-left pixel of its 2x2 block, as the
// frame is converted for the passes; the mean is taken in YUV and converted
// once, so it differs from the mean of converted pixels only where pixels
// leave the RGB range. Pixels count whose centres lie in the area.
void ComputeFaceMean(const I420View& frame, const FaceRect& face, float quadScale, float* out);
// Adds to the RGB of a cell's mean (rgb) the offset a cell at (column,
// row) of its grid takes: up to `levels` levels a channel, from a hash of
// the column and row alone.
void OffsetCell(int32_t column, int32_t row, int32_t levels, float* rgb);
// Every cell of the grid, row by row, four floats each from out. A cell that
// holds no pixel centre takes the pixel under its top-left corner, clamped to
// the frame.
void ComputeFaceCellMeans(const I420View& frame, const FaceRect& face, float quadScale, const FaceCellGrid& grid,
                          float* out);

}  // namespace facemosaic
