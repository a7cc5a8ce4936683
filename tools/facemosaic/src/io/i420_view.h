#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fmhost {

// One 8-bit I420 picture in someone else's memory: luma width x height, each
// chroma plane (width + 1) / 2 x (height + 1) / 2, rows `stride` bytes apart.
template <typename Byte>
struct BasicI420View {
    Byte* plane[3] = {};
    int32_t stride[3] = {};
    int32_t width = 0;
    int32_t height = 0;

    int32_t PlaneWidth(int p) const { return p == 0 ? width : (width + 1) / 2; }
    int32_t PlaneHeight(int p) const { return p == 0 ? height : (height + 1) / 2; }
    Byte* Row(int p, int32_t y) const { return plane[p] + static_cast<std::ptrdiff_t>(y) * stride[p]; }
};

using I420View = BasicI420View<const uint8_t>;
using I420MutableView = BasicI420View<uint8_t>;

inline I420View AsConst(const I420MutableView& v) {
    return {{v.plane[0], v.plane[1], v.plane[2]}, {v.stride[0], v.stride[1], v.stride[2]}, v.width, v.height};
}

// Bytes of a packed frame: the three planes back to back without padding.
inline size_t PackedI420Size(int32_t width, int32_t height) {
    const size_t chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
    return static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma;
}

// A view of a packed frame; `bytes` must hold PackedI420Size(width, height).
template <typename Byte>
BasicI420View<Byte> PackedI420(std::span<Byte> bytes, int32_t width, int32_t height) {
    BasicI420View<Byte> v;
    v.width = width;
    v.height = height;
    Byte* at = bytes.data();
    for (int p = 0; p < 3; ++p) {
        v.plane[p] = at;
        v.stride[p] = v.PlaneWidth(p);
        at += static_cast<size_t>(v.PlaneWidth(p)) * static_cast<size_t>(v.PlaneHeight(p));
    }
    return v;
}

// Whether two pictures of the same size hold the same samples.
bool SamePixels(const I420View& a, const I420View& b);

// Copies the samples of `from` into `to`, a picture of the same size; the
// two may be the same memory.
void CopyPixels(const I420View& from, const I420MutableView& to);

}  // namespace fmhost
