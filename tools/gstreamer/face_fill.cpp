/*
 * Paints one constant value per plane over each face rectangle of an I420 picture. Cover turns a
 * float box into a half-open pixel span clamped to the picture, and FillFaces halves that span for
 * the two chroma planes, rounding its end up, so every luma pixel painted has its chroma sample
 * painted too.
 */
#include "face_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fmgst {
namespace {

constexpr uint8_t kFill[3] = {48, 128, 128};

struct Span {
    int32_t from, to;  // [from, to)
};

// Example: start 10.4 and length 5.2 give floor 10 and ceil 15.6 = 16, so [10, 16); a box wholly
// left of 0 clamps to [0, 0) and is skipped.
Span Cover(float start, float length, int32_t limit) {
    const double from = std::floor(double(start)), to = std::ceil(double(start) + double(length));
    return {int32_t(std::clamp(from, 0.0, double(limit))), int32_t(std::clamp(to, 0.0, double(limit)))};
}

}  // namespace

void FillFaces(const facemosaic::I420MutableView& picture, std::span<const FaceRect> faces) {
    for (const FaceRect& face : faces) {
        // Written as !(size > 0) so that NaN sizes are skipped as well as zero and negative ones.
        if (!std::isfinite(face.x) || !std::isfinite(face.y) || !(face.width > 0) || !(face.height > 0)) continue;
        const Span xs = Cover(face.x, face.width, picture.width), ys = Cover(face.y, face.height, picture.height);
        if (xs.from >= xs.to || ys.from >= ys.to) continue;
        for (int p = 0; p < 3; ++p) {
            const int32_t shift = p == 0 ? 0 : 1;
            // Chroma example: luma columns [3, 8) become [1, 4), which covers luma columns 2 to 7.
            const int32_t x0 = xs.from >> shift, x1 = (xs.to + shift) >> shift;
            const int32_t y0 = ys.from >> shift, y1 = (ys.to + shift) >> shift;
            for (int32_t y = y0; y < y1; ++y) std::memset(fmhost::PlaneRow(picture, p, y) + x0, kFill[p], size_t(x1 - x0));
        }
    }
}

}  // namespace fmgst
