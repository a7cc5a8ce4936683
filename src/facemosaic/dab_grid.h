// Which dabs of a brush effect each pixel of the particle canvas can show.
// The canvas is cut into square bins; a bin lists, topmost first, every dab
// that is one of the kDabLayers topmost over some pixel of the bin, so the
// particle pass tests a short list, written out, in place of all 600 dabs
// and finds the same topmost dabs. The bins are worked out on the CPU when
// the table, the dabs' shape or the canvas changes, never in a still scene.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "catalogue/effect_entry.h"
#include "facemosaic/center_table.h"

namespace facemosaic {

// The most dabs a particle pass lays over one pixel.
inline constexpr int32_t kDabLayers = 3;
// A bin's list: four dab indices to a texel, -1 past its end.
inline constexpr int32_t kDabsPerBin = 16;
inline constexpr int32_t kDabBinTexels = kDabsPerBin / 4;
// Canvas pixels on a side of a bin: from about a dab's radius, at most
// kMaxDabBin; halved while a bin overflows, down to kMinDabBin.
inline constexpr int32_t kMinDabBin = 2;
inline constexpr int32_t kMaxDabBin = 8;

// The dabs' shape for one frame: the description's, at the frame's Strength
// and the shaders' variant.
struct DabShape {
    float radius = 0.0f;  // part of the frame's height
    float width = 1.0f;   // reach either side of the direction, part of the radius
    float slant = 0.0f;
    float slantSpread = 0.0f;
    float slantPhase = 0.0f;
    bool crossHatch = false;
    bool operator==(const DabShape&) const = default;
};
DabShape DabShapeFor(const EffectEntry::Dabs& dabs, int32_t strength, int32_t shaderVariant);

// Dab i's direction, a unit vector.
CenterPoint DabDirection(const DabShape& shape, int32_t index);

class DabGrid {
public:
    // Writes every dab's direction into its entry's z and w, then sorts the
    // dabs into bins over a canvas of the given size; aspect is the frame's
    // width over its height.
    void Build(CenterTable& table, const DabShape& shape, float aspect, int32_t canvasWidth, int32_t canvasHeight);

    // Whether the last Build sorted dabs of this shape over a frame of this aspect.
    bool SortedFor(const DabShape& shape, float aspect) const { return shape == shape_ && aspect == aspect_; }
    int32_t CanvasWidth() const { return canvasWidth_; }
    int32_t CanvasHeight() const { return canvasHeight_; }
    int32_t BinSize() const { return binSize_; }
    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }
    // The grid texture's texels, four floats each, TexelWidth() to a row:
    // texel (0, 0) holds the bin size, the radius and the width; row 1 + r,
    // texels kDabBinTexels * c onwards, the list of bin (c, r).
    const float* Texels() const { return texels_.data(); }
    int32_t TexelWidth() const { return columns_ * kDabBinTexels; }
    int32_t TexelRows() const { return rows_ + 1; }
    // The texture that holds any grid of a canvas of this size.
    static int32_t MaxTexelWidth(int32_t canvasWidth);
    static int32_t MaxTexelRows(int32_t canvasHeight);
    // Dabs that a bin of the smallest size could not list: the lowest of
    // its list, left out. None is known to occur: a bin of 2 x 2 pixels
    // needs at most 4 * kDabLayers dabs but for dabs whose edge runs within
    // a hair of a pixel centre.
    int32_t Dropped() const { return dropped_; }

private:
    // Fills the bins of one size; false when a bin overflows and a smaller
    // size may still do.
    bool Fill(const CenterTable& table, int32_t binSize);
    // Whether dab i covers the canvas pixel (px, py): 1 surely, 0 maybe,
    // -1 surely not, allowing for the GPU's rounding.
    int Covers(const CenterTable& table, int32_t i, int32_t px, int32_t py) const;

    DabShape shape_;
    float aspect_ = 1.0f;
    int32_t canvasWidth_ = 0, canvasHeight_ = 0;
    int32_t binSize_ = 0, columns_ = 0, rows_ = 0;
    int32_t dropped_ = 0;
    std::vector<float> texels_;
    // Scratch, kept so that a rebuild allocates nothing.
    std::array<std::array<int32_t, 2>, kCenterCount> columnSpans_{}, rowSpans_{};
    std::array<int16_t, kCenterCount> rowDabs_{};
    std::array<int16_t, kCenterCount> binDabs_{};
    std::array<uint32_t, kCenterCount> mark_{};
    uint32_t stamp_ = 0;
};

}  // namespace facemosaic
