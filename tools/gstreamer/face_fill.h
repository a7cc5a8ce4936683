#pragma once

#include <span>

#include "facemosaic/facemosaic.h"
#include "i420_planes.h"

namespace fmgst {

// Covers each face with flat dark grey on the CPU, for frames the library
// could not render: rectangles rounded outwards to whole pixels (and to
// whole chroma samples), cut to the picture.
void FillFaces(const facemosaic::I420MutableView& picture, std::span<const FaceRect> faces);

}  // namespace fmgst
