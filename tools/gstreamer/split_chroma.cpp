/*
 * Split copies NV12's interleaved chroma into two owned planes and returns an I420 view whose luma
 * points into the caller's buffer. Join writes those planes back. Join must follow a Split, since
 * it uses the chroma sizes that Split stored.
 */
#include "split_chroma.h"

#include <cstddef>

namespace fmgst {

facemosaic::I420MutableView SplitChroma::Split(uint8_t* luma, int32_t lumaStride, const uint8_t* uv, int32_t uvStride,
                                           int32_t width, int32_t height) {
    // Rounds up for odd pictures: a 15x9 picture has 8x5 chroma.
    width_ = (width + 1) / 2, height_ = (height + 1) / 2;
    const size_t size = size_t(width_) * size_t(height_);
    // The buffers only grow, so a smaller frame reuses them, and the view's chroma stride is
    // always width_.
    if (u_.size() < size) u_.resize(size), v_.resize(size);
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* from = uv + ptrdiff_t(y) * uvStride;
        uint8_t *u = u_.data() + size_t(y) * size_t(width_), *v = v_.data() + size_t(y) * size_t(width_);
        for (int32_t x = 0; x < width_; ++x) u[x] = from[2 * x], v[x] = from[2 * x + 1];
    }
    facemosaic::I420MutableView view;
    view.width = width, view.height = height;
    view.y = luma, view.yStride = lumaStride;
    view.u = u_.data(), view.uStride = width_;
    view.v = v_.data(), view.vStride = width_;
    return view;
}

void SplitChroma::Join(uint8_t* uv, int32_t uvStride) const {
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* to = uv + ptrdiff_t(y) * uvStride;
        const uint8_t *u = u_.data() + size_t(y) * size_t(width_), *v = v_.data() + size_t(y) * size_t(width_);
        for (int32_t x = 0; x < width_; ++x) to[2 * x] = u[x], to[2 * x + 1] = v[x];
    }
}

}  // namespace fmgst
