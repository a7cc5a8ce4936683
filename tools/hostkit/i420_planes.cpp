/*
 * Builds views over packed I420 buffers, and compares or copies whole pictures plane by plane.
 * Rows are walked by stride, so views with padded rows work too.
 */
#include "i420_planes.h"

#include <cstring>

namespace fmhost {
namespace {

// Lays out luma, then U, then V back to back, with strides equal to the plane widths. Chroma sizes
// round up: a 5x3 frame has 3x2 chroma planes, starting at bytes 15 and 21.
template <typename View, typename Byte>
View Packed(Byte* at, int32_t width, int32_t height) {
    View v;
    v.width = width;
    v.height = height;
    const int32_t chromaWidth = (width + 1) / 2;
    v.y = at;
    v.yStride = width;
    v.u = v.y + static_cast<size_t>(width) * static_cast<size_t>(height);
    v.uStride = chromaWidth;
    v.v = v.u + static_cast<size_t>(chromaWidth) * static_cast<size_t>((height + 1) / 2);
    v.vStride = chromaWidth;
    return v;
}

}  // namespace

I420View PackedI420(std::span<const uint8_t> bytes, int32_t width, int32_t height) {
    return Packed<I420View>(bytes.data(), width, height);
}

I420MutableView PackedI420(std::span<uint8_t> bytes, int32_t width, int32_t height) {
    return Packed<I420MutableView>(bytes.data(), width, height);
}

// Compares only each plane's width per row, so stride padding never affects the result; pictures
// of different sizes return false at once.
bool SamePixels(const I420View& a, const I420View& b) {
    if (a.width != b.width || a.height != b.height) {
        return false;
    }
    for (int p = 0; p < 3; ++p) {
        const auto rowBytes = static_cast<size_t>(PlaneWidth(a, p));
        for (int32_t y = 0; y < PlaneHeight(a, p); ++y) {
            if (std::memcmp(PlaneRow(a, p, y), PlaneRow(b, p, y), rowBytes) != 0) {
                return false;
            }
        }
    }
    return true;
}

void CopyPixels(const I420View& from, const I420MutableView& to) {
    // memmove rather than memcpy, so the overlapping source and destination the header allows stay
    // defined.
    for (int p = 0; p < 3; ++p)
        for (int32_t y = 0; y < PlaneHeight(from, p); ++y)
            std::memmove(PlaneRow(to, p, y), PlaneRow(from, p, y), static_cast<size_t>(PlaneWidth(from, p)));
}

}  // namespace fmhost
