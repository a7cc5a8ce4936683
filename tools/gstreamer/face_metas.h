// Faces travel between elements as region-of-interest metas of type "face",
// in pixels of the whole frame as the caps describe it. The faces this plugin
// finds also carry what analytics elements read: the meta's id is the face's
// track, and a "detection" structure holds the confidence and the box
// normalised to the frame (x_min, y_min, x_max, y_max, 0 to 1).
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <span>
#include <vector>

#include "facemosaic/facemosaic.h"

namespace fmgst {

// The faces named on `buffer`, appended to `out`.
void ReadFaceMetas(GstBuffer* buffer, std::vector<FaceRect>& out);

// A face as the tracker gives it: its box, the track's best score, the track.
struct NamedFace {
    FaceRect box;
    float confidence = 0;
    int32_t track = 0;
};

// Names each face on `buffer` (which must be writable), a frame `width` x `height`.
void AttachFaceMetas(GstBuffer* buffer, std::span<const NamedFace> faces, int width, int height);

}  // namespace fmgst
