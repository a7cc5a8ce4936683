// One I420 frame to read and the planes of the same size to write the result to.
#pragma once

#include "facemosaic/i420_view.h"

namespace facemosaic {

struct VideoFrameDesc {
    I420View src;
    I420MutableView dst;
};

}  // namespace facemosaic
