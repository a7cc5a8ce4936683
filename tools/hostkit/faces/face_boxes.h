#pragma once

#include <span>

#include "facemosaic/facemosaic.h"
#include "i420_planes.h"

namespace fmhost {

// The picture with each face's box outlined in red instead of hidden, for
// checking what a run would hide.
void DrawFaceBoxes(const I420View& in, const I420MutableView& out, std::span<const FaceRect> faces);

}  // namespace fmhost
