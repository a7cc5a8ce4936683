// Faces travel between elements as region-of-interest metas of type "face",
// in pixels of the whole frame as the caps describe it.
#pragma once

#include <gst/gst.h>

#include <span>
#include <vector>

#include "facemosaic/facemosaic.h"

namespace fmgst {

// The faces named on `buffer`, appended to `out`.
void ReadFaceMetas(GstBuffer* buffer, std::vector<FaceRect>& out);

// Names each face on `buffer` (which must be writable).
void AttachFaceMetas(GstBuffer* buffer, std::span<const FaceRect> faces);

}  // namespace fmgst
