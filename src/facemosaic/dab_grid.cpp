#include "facemosaic/dab_grid.h"

#include <algorithm>
#include <cmath>

namespace facemosaic {
namespace {

// How far the GPU's idea of a pixel's place in a dab may stray from ours,
// in the dab's units: its coordinates come from interpolation and its
// arithmetic rounds otherwise. Far above both, far below what shows.
constexpr float kHair = 1e-3f;

int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

}  // namespace

DabShape DabShapeFor(const EffectEntry::Dabs& dabs, int32_t strength, int32_t shaderVariant) {
    DabShape shape;
    const float s = std::clamp(float(strength) / 100.0f, 0.0f, 1.0f);
    shape.radius = float(dabs.radius) / 1000.0f + float(dabs.radiusAtMax - dabs.radius) / 1000.0f * s;
    shape.width = float(dabs.width) / 1000.0f;
    shape.slant = float(dabs.slant) / 1000.0f;
    shape.slantSpread = float(dabs.slantSpread) / 1000.0f;
    shape.slantPhase = float(dabs.slantPhase) / 1000.0f;
    shape.crossHatch = dabs.crossHatch && shaderVariant >= 0 && shaderVariant % 2 == 1;
    return shape;
}

CenterPoint DabDirection(const DabShape& shape, int32_t index) {
    float scatter = float(index) * 0.6180339f + shape.slantPhase;
    scatter -= std::floor(scatter);
    const float slope = shape.slant + scatter * shape.slantSpread - shape.slantSpread * 0.5f;
    const float length = std::sqrt(1.0f + slope * slope);
    const CenterPoint dir{1.0f / length, slope / length};
    if (shape.crossHatch && index % 2 == 1) return {-dir.y, dir.x};
    return dir;
}

int32_t DabGrid::MaxTexelWidth(int32_t canvasWidth) {
    return std::max(CeilDiv(std::max(canvasWidth, 0), kMinDabBin) * kDabBinTexels, 1);
}

int32_t DabGrid::MaxTexelRows(int32_t canvasHeight) { return CeilDiv(std::max(canvasHeight, 0), kMinDabBin) + 1; }

void DabGrid::Build(CenterTable& table, const DabShape& shape, float aspect, int32_t canvasWidth,
                    int32_t canvasHeight) {
    shape_ = shape;
    aspect_ = aspect;
    canvasWidth_ = std::max(canvasWidth, 0);
    canvasHeight_ = std::max(canvasHeight, 0);
    for (int32_t i = 0; i < kCenterCount; ++i) {
        const CenterPoint dir = DabDirection(shape, i);
        table[size_t(i)].z = dir.x;
        table[size_t(i)].w = dir.y;
    }
    // Grows only when the canvas does: a rebuild on the same canvas allocates nothing.
    texels_.resize(size_t(MaxTexelWidth(canvasWidth_)) * size_t(MaxTexelRows(canvasHeight_)) * 4);
    // Each dab's pixels: those whose centres lie within its radius, a hair
    // more, as its first and last column and row of the canvas.
    const float reachX = shape_.radius / aspect_ * float(canvasWidth_) * (1.0f + kHair) + 0.01f;
    const float reachY = shape_.radius * float(canvasHeight_) * (1.0f + kHair) + 0.01f;
    const auto span = [](float centre, float reach, int32_t size, int32_t& first, int32_t& last) {
        const float lo = std::ceil(centre - 0.5f - reach), hi = std::floor(centre - 0.5f + reach);
        first = int32_t(std::clamp(lo, 0.0f, float(size)));
        last = int32_t(std::clamp(hi, -1.0f, float(size - 1)));
    };

    for (int32_t i = 0; i < kCenterCount; ++i) {
        const CenterEntry& e = table[size_t(i)];
        span(e.x * float(canvasWidth_), reachX, canvasWidth_, columnSpans_[size_t(i)][0], columnSpans_[size_t(i)][1]);
        span(e.y * float(canvasHeight_), reachY, canvasHeight_, rowSpans_[size_t(i)][0], rowSpans_[size_t(i)][1]);
    }

    // A bin about a dab's radius across meets few dabs that show in it.
    const float reach = std::min(shape.radius / aspect * float(canvasWidth_), shape.radius * float(canvasHeight_));
    int32_t binSize = std::isfinite(reach) ? int32_t(std::clamp(reach, float(kMinDabBin), float(kMaxDabBin)))
                                           : kMaxDabBin;
    while (!Fill(table, binSize)) binSize = std::max(binSize / 2, kMinDabBin);
}

int DabGrid::Covers(const CenterTable& table, int32_t i, int32_t px, int32_t py) const {
    const CenterEntry& e = table[size_t(i)];
    const float dx = ((float(px) + 0.5f) / float(canvasWidth_) - e.x) * aspect_ / shape_.radius;
    const float dy = ((float(py) + 0.5f) / float(canvasHeight_) - e.y) / shape_.radius;
    const float along = std::abs(e.z * dx + e.w * dy);
    const float across = std::abs(-e.w * dx + e.z * dy);
    const float square = dx * dx + dy * dy;
    constexpr float kOut = (1.0f + kHair) * (1.0f + kHair), kIn = (1.0f - kHair) * (1.0f - kHair);
    if (square > kOut || along > 1.0f + kHair || across > shape_.width + kHair) return -1;
    if (square <= kIn && along <= 1.0f - kHair && across <= shape_.width - kHair) return 1;
    return 0;
}

bool DabGrid::Fill(const CenterTable& table, int32_t binSize) {
    binSize_ = binSize;
    columns_ = CeilDiv(canvasWidth_, binSize);
    rows_ = CeilDiv(canvasHeight_, binSize);
    dropped_ = 0;
    const size_t pitch = size_t(TexelWidth()) * 4;
    float* const header = texels_.data();
    header[0] = float(binSize);
    header[1] = shape_.radius;
    header[2] = shape_.width;
    header[3] = 0.0f;

    for (int32_t row = 0; row < rows_; ++row) {
        const int32_t top = row * binSize, bottom = std::min(top + binSize, canvasHeight_) - 1;
        // The dabs that reach the row, topmost first.
        int32_t inRow = 0;
        for (int32_t i = kCenterCount - 1; i >= 0; --i)
            if (rowSpans_[size_t(i)][0] <= bottom && rowSpans_[size_t(i)][1] >= top)
                rowDabs_[size_t(inRow++)] = int16_t(i);
        float* const rowTexels = texels_.data() + pitch * size_t(row + 1);
        for (int32_t column = 0; column < columns_; ++column) {
            const int32_t left = column * binSize, right = std::min(left + binSize, canvasWidth_) - 1;
            int32_t inBin = 0;
            for (int32_t k = 0; k < inRow; ++k) {
                const std::array<int32_t, 2>& columns = columnSpans_[size_t(rowDabs_[size_t(k)])];
                if (columns[0] <= right && columns[1] >= left) binDabs_[size_t(inBin++)] = rowDabs_[size_t(k)];
            }
            // A dab's footprint is convex: one that surely covers the bin's
            // four corner pixels covers all of it, and under kDabLayers such
            // dabs nothing shows.
            for (int32_t k = 0, whole = 0; k < inBin; ++k) {
                const int32_t i = binDabs_[size_t(k)];
                whole += Covers(table, i, left, top) == 1 && Covers(table, i, right, top) == 1 &&
                         Covers(table, i, left, bottom) == 1 && Covers(table, i, right, bottom) == 1;
                if (whole == kDabLayers) inBin = k + 1;
            }
            // More dabs than the list holds: keep those that are among the
            // topmost over some pixel of the bin, the rest lie under them.
            if (inBin > kDabsPerBin) {
                ++stamp_;
                for (int32_t py = top; py <= bottom; ++py)
                    for (int32_t px = left; px <= right; ++px)
                        for (int32_t k = 0, sure = 0; k < inBin && sure < kDabLayers; ++k) {
                            const int covers = Covers(table, binDabs_[size_t(k)], px, py);
                            if (covers >= 0) mark_[size_t(binDabs_[size_t(k)])] = stamp_;
                            sure += covers == 1;
                        }
                int32_t kept = 0;
                for (int32_t k = 0; k < inBin; ++k)
                    if (mark_[size_t(binDabs_[size_t(k)])] == stamp_) binDabs_[size_t(kept++)] = binDabs_[size_t(k)];
                inBin = kept;
            }
            if (inBin > kDabsPerBin) {
                if (binSize > kMinDabBin) return false;
                dropped_ += inBin - kDabsPerBin;
                inBin = kDabsPerBin;
            }
            float* const list = rowTexels + size_t(column) * kDabBinTexels * 4;
            for (int32_t k = 0; k < kDabsPerBin; ++k) list[k] = k < inBin ? float(binDabs_[size_t(k)]) : -1.0f;
        }
    }
    return true;
}

}  // namespace facemosaic
