// The hosts' helpers over the library's I420 view: a plane by its number,
// packed frames, and whole-picture copies and comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "facemosaic/i420_view.h"

namespace fmhost {

// The library's views, by their short names.
using facemosaic::I420MutableView;
using facemosaic::I420View;

// Plane 0 is luma, 1 and 2 the chroma planes U and V, (width + 1) / 2 x
// (height + 1) / 2 each. The view is either of the library's two.
template <typename View>
int32_t PlaneWidth(const View& v, int p) {
    return p == 0 ? v.width : (v.width + 1) / 2;
}
template <typename View>
int32_t PlaneHeight(const View& v, int p) {
    return p == 0 ? v.height : (v.height + 1) / 2;
}
template <typename View>
auto PlaneData(const View& v, int p) {
    return p == 0 ? v.y : p == 1 ? v.u : v.v;
}
template <typename View>
int32_t PlaneStride(const View& v, int p) {
    return p == 0 ? v.yStride : p == 1 ? v.uStride : v.vStride;
}
template <typename View>
auto PlaneRow(const View& v, int p, int32_t row) {
    return PlaneData(v, p) + static_cast<std::ptrdiff_t>(row) * PlaneStride(v, p);
}

// Bytes of a packed frame: the three planes back to back without padding.
inline size_t PackedI420Size(int32_t width, int32_t height) {
    const size_t chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
    return static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma;
}

// A view of a packed frame; `bytes` must hold PackedI420Size(width, height).
I420View PackedI420(std::span<const uint8_t> bytes, int32_t width, int32_t height);
I420MutableView PackedI420(std::span<uint8_t> bytes, int32_t width, int32_t height);

// Whether two pictures of the same size hold the same samples.
bool SamePixels(const I420View& a, const I420View& b);

// Copies the samples of `from` into `to`, a picture of the same size; the
// two may be the same memory.
void CopyPixels(const I420View& from, const I420MutableView& to);

}  // namespace fmhost
