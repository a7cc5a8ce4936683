/*
 * Outlines face rectangles on an I420 picture by filling four bands per box straight into all
 * three planes. DrawFaceBoxes first copies the input picture to the output, so its outlines go
 * over a copy.
 */
#include "faces/face_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fmhost {
namespace {

void Fill(const I420MutableView& out, const BoxColour& colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int p = 0; p < 3; ++p) {
        // The chroma planes are half size both ways, so coordinates are halved; the ends are
        // rounded up so an odd end is still covered.
        const int32_t shift = p == 0 ? 0 : 1;
        for (int32_t y = y0 >> shift; y < (y1 + shift) >> shift; ++y)
            std::memset(PlaneRow(out, p, y) + (x0 >> shift), colour[size_t(p)],
                        size_t(((x1 + shift) >> shift) - (x0 >> shift)));
    }
}

}  // namespace

void DrawFaceBoxes(const I420View& in, const I420MutableView& out, std::span<const FaceRect> faces) {
    CopyPixels(in, out);
    OutlineFaceBoxes(out, faces, kBoxRed);
}

void OutlineFaceBoxes(const I420MutableView& picture, std::span<const FaceRect> faces, const BoxColour& colour) {
    // Lines a few pixels wide at any frame size, on even coordinates.
    const int32_t line = std::max(2, (std::min(picture.width, picture.height) / 240) & ~1);
    for (const FaceRect& f : faces) {
        // The sum is not finite when any part is NaN or infinite, so a single test skips such a
        // box before any clamping.
        if (!std::isfinite(f.x + f.y + f.width + f.height)) continue;
        const auto clampX = [&](float v) { return int32_t(std::clamp(v, 0.0f, float(picture.width))) & ~1; };
        const auto clampY = [&](float v) { return int32_t(std::clamp(v, 0.0f, float(picture.height))) & ~1; };
        const int32_t x0 = clampX(f.x), y0 = clampY(f.y);
        const int32_t x1 = clampX(f.x + f.width), y1 = clampY(f.y + f.height);
        // Boxes wholly off the frame, or narrower than 2 pixels once rounded to even, draw
        // nothing.
        if (x1 <= x0 || y1 <= y0) continue;
        // The min and max keep each band inside the box when the box is thinner than a line.
        Fill(picture, colour, x0, y0, x1, std::min(y1, y0 + line));
        Fill(picture, colour, x0, std::max(y0, y1 - line), x1, y1);
        Fill(picture, colour, x0, y0, std::min(x1, x0 + line), y1);
        Fill(picture, colour, std::max(x0, x1 - line), y0, x1, y1);
    }
}

}  // namespace fmhost
