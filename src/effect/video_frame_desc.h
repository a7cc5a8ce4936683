// One I420 frame to read and the planes to write the result to.
#pragma once

#include <cstdint>

namespace facemosaic {

struct VideoFrameDesc {
    const uint8_t* srcY;
    int32_t srcYStride;
    const uint8_t* srcU;
    int32_t srcUStride;
    const uint8_t* srcV;
    int32_t srcVStride;
    int32_t width;
    int32_t height;
    uint8_t* dstY;
    int32_t dstYStride;
    uint8_t* dstU;
    int32_t dstUStride;
    uint8_t* dstV;
    int32_t dstVStride;
};

}  // namespace facemosaic
