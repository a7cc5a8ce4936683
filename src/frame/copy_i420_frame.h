// The one pass-through of the library: the source planes copied unchanged.
#pragma once

#include "facemosaic/i420_view.h"

namespace facemosaic {

// Copies the source's width x height luma and its chroma planes into dst,
// row by row with signed strides. A frame without pixels copies nothing.
void CopyI420Frame(I420View src, I420MutableView dst);

}  // namespace facemosaic
