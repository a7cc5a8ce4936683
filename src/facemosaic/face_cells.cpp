#include "facemosaic/face_cells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace facemosaic {
namespace {

// A run of pixels, begin included, end not.
struct PixelRun {
    int32_t begin = 0;
    int32_t end = 0;
};

// The pixels whose centres lie in [lo, hi) within 0..size; when there is
// none, the pixel under lo, clamped.
PixelRun PixelsIn(double lo, double hi, int32_t size) {
    const auto clampTo = [](double value, int32_t most) { return int32_t(std::clamp(value, 0.0, double(most))); };
    PixelRun run{clampTo(std::ceil(lo - 0.5), size), clampTo(std::ceil(hi - 0.5), size)};
    if (run.end <= run.begin) {
        run.begin = clampTo(std::floor(lo), size - 1);
        run.end = run.begin + 1;
    }
    return run;
}

// The mask quad: the face scaled by quadScale about its centre.
struct Quad {
    double left, top, right, bottom;
};
Quad QuadOf(const FaceRect& face, float quadScale) {
    const double hw = double(face.width) * 0.5, hh = double(face.height) * 0.5;
    const double cx = double(face.x) + hw, cy = double(face.y) + hh, k = double(quadScale);
    return {cx - hw * k, cy - hh * k, cx + hw * k, cy + hh * k};
}

struct YuvSums {
    uint64_t y = 0, u = 0, v = 0, count = 0;
};

// Sum of a chroma row over the chroma of luma pixels x.begin .. x.end - 1:
// each chroma sample serves two luma pixels.
uint32_t ChromaSum(const uint8_t* chroma, PixelRun x) {
    uint32_t single = 0, pairs = 0;
    if (x.begin & 1) single += chroma[x.begin++ >> 1];
    if ((x.end & 1) && x.end > x.begin) single += chroma[--x.end >> 1];
    for (int32_t c = x.begin >> 1; c < x.end >> 1; ++c) pairs += chroma[c];
    return single + 2 * pairs;
}

// Adds one luma row's pixels of the run, with their chroma.
void AddRow(const I420View& frame, int32_t row, PixelRun x, YuvSums& sums) {
    const uint8_t* luma = frame.YRow(row);
    uint32_t y = 0;
    for (int32_t i = x.begin; i < x.end; ++i) y += luma[i];
    sums.y += y;
    sums.u += ChromaSum(frame.URow(row >> 1), x);
    sums.v += ChromaSum(frame.VRow(row >> 1), x);
    sums.count += uint64_t(x.end - x.begin);
}

// Full-range BT.601 with the CPU converter's coefficients, in 1/1024.
void StoreMean(const YuvSums& sums, float* out) {
    const double n = double(std::max<uint64_t>(sums.count, 1));
    const double y = double(sums.y) / n, u = double(sums.u) / n - 128.0, v = double(sums.v) / n - 128.0;
    const double rgb[3] = {y + 1436.0 / 1024.0 * v, y - (731.0 * v + 352.0 * u) / 1024.0, y + 1815.0 / 1024.0 * u};
    for (int i = 0; i < 3; ++i) out[i] = float(std::clamp(rgb[i] / 255.0, 0.0, 1.0));
    out[3] = 1.0f;
}

}  // namespace

int32_t FaceCellsAcross(const EffectEntry& entry, int32_t strength) {
    if (entry.faceCells <= 0) return 0;
    float s = 0.0f;
    const auto param = std::find_if(entry.params.begin(), entry.params.end(),
                                    [](const EffectParamEntry& p) { return p.name == std::string_view("Strength"); });
    if (param != entry.params.end() && param->maxValue > param->minValue)
        s = std::clamp(float(strength - param->minValue) / float(param->maxValue - param->minValue), 0.0f, 1.0f);
    const float across = float(entry.faceCells) + float(entry.faceCellsAtMax - entry.faceCells) * s;
    return std::clamp(int32_t(std::nearbyint(across)), 1, EffectEntry::kMaxFaceCells);
}

FaceCellGrid FaceCellGridFor(const FaceRect& face, float quadScale, int32_t across) {
    FaceCellGrid grid;
    if (across <= 0 || !(face.width > 0.0f)) return grid;
    grid.cell = face.width / float(across);
    const Quad quad = QuadOf(face, quadScale);
    const double cell = double(grid.cell);
    // Pixel centres lie before the quad's right and bottom edges. A sliver of
    // a face with a tall quad puts its edges billions of cells away: indices
    // are held to a range that no texture row reaches and no sum overflows.
    const auto index = [](double cells) {
        constexpr double kFar = double(1 << 24);
        return int32_t(std::isnan(cells) ? 0.0 : std::clamp(cells, -kFar, kFar));
    };
    const auto first = [&](double edge, float origin) { return index(std::floor((edge - origin) / cell)); };
    const auto last = [&](double edge, float origin) { return index(std::ceil((edge - origin) / cell)) - 1; };
    grid.firstColumn = first(quad.left, face.x);
    grid.firstRow = first(quad.top, face.y);
    constexpr int32_t most = kMaxFaceMeanTexels - 1;
    grid.columns = std::clamp(last(quad.right, face.x) - grid.firstColumn + 1, 1, most);
    grid.rows = std::clamp(last(quad.bottom, face.y) - grid.firstRow + 1, 1, most / grid.columns);
    return grid;
}

FaceCellGrid FrameCellGridFor(int32_t width, int32_t height) {
    FaceCellGrid grid;
    if (width <= 0 || height <= 0) return grid;
    grid.cell = std::max(2.0f, float(height) * 0.05f);
    grid.columns = std::clamp(int32_t(std::ceil(double(width) / double(grid.cell))), 1, kMaxFaceMeanTexels);
    grid.rows = std::clamp(int32_t(std::ceil(double(height) / double(grid.cell))), 1, kMaxFaceMeanTexels / grid.columns);
    return grid;
}

void ComputeFaceMean(const I420View& frame, const FaceRect& face, float quadScale, float* out) {
    const Quad quad = QuadOf(face, quadScale);
    const PixelRun x = PixelsIn(std::max(double(face.x), quad.left),
                                std::min(double(face.x) + double(face.width), quad.right), frame.width);
    const PixelRun y = PixelsIn(std::max(double(face.y), quad.top),
                                std::min(double(face.y) + double(face.height), quad.bottom), frame.height);
    YuvSums sums;
    for (int32_t row = y.begin; row < y.end; ++row) AddRow(frame, row, x, sums);
    StoreMean(sums, out);
}

void ComputeFaceCellMeans(const I420View& frame, const FaceRect& face, float quadScale, const FaceCellGrid& grid,
                          float* out) {
    const Quad quad = QuadOf(face, quadScale);
    const double cell = double(grid.cell);
    // Cell edges cut to the quad; the runs of pixels each column covers.
    std::array<PixelRun, kMaxFaceMeanTexels> columns;
    for (int32_t c = 0; c < grid.columns; ++c) {
        const double left = double(face.x) + double(grid.firstColumn + c) * cell;
        columns[size_t(c)] = PixelsIn(std::max(left, quad.left), std::min(left + cell, quad.right), frame.width);
    }
    std::array<YuvSums, kMaxFaceMeanTexels> sums;
    for (int32_t r = 0; r < grid.rows; ++r) {
        const double top = double(face.y) + double(grid.firstRow + r) * cell;
        const PixelRun rows = PixelsIn(std::max(top, quad.top), std::min(top + cell, quad.bottom), frame.height);
        std::fill_n(sums.begin(), grid.columns, YuvSums{});
        for (int32_t row = rows.begin; row < rows.end; ++row)
            for (int32_t c = 0; c < grid.columns; ++c) AddRow(frame, row, columns[size_t(c)], sums[size_t(c)]);
        for (int32_t c = 0; c < grid.columns; ++c) StoreMean(sums[size_t(c)], out + 4 * size_t(r * grid.columns + c));
    }
}

void OffsetCell(int32_t column, int32_t row, int32_t levels, float* rgb) {
    // Shifted by 64 and hashed in 32-bit unsigned arithmetic.
    uint32_t n = uint32_t(column + 64) * 73856093u ^ uint32_t(row + 64) * 19349663u;
    n = (n ^ (n >> 16)) * 2146121005u;
    n = (n ^ (n >> 15)) * 1110856517u * 2u + (n ^ (n >> 15));
    n = n ^ (n >> 16);
    const float reach = float(levels) / 255.0f;
    for (int k = 0; k < 3; ++k) {
        const float unit = float((n >> (10 * k)) & 1023u) / 1023.0f;
        rgb[k] += (unit * 2.0f - 1.0f) * reach;
    }
}

}  // namespace facemosaic
