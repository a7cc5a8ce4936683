// NV12 frames reach the library and the detector as I420: the luma as it
// lies, the interleaved chroma split into two planes of our own, and joined
// again after the library wrote them. Both ways are exact, so every byte the
// library leaves alone comes back as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "facemosaic/i420_view.h"

namespace fmgst {

class SplitChroma {
public:
    // The I420 view of an NV12 picture `width` x `height`: `luma` as it lies,
    // the chroma of `uv` (interleaved U, V; rows `uvStride` apart) split into
    // planes kept here, which grow only when the picture does.
    facemosaic::I420MutableView Split(uint8_t* luma, int32_t lumaStride, const uint8_t* uv, int32_t uvStride,
                                  int32_t width, int32_t height);
    // Writes the split planes back into `uv`, interleaved.
    void Join(uint8_t* uv, int32_t uvStride) const;

private:
    std::vector<uint8_t> u_, v_;
    int32_t width_ = 0, height_ = 0;  // of the chroma planes
};

}  // namespace fmgst
