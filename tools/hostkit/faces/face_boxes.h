#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "facemosaic/facemosaic.h"
#include "i420_planes.h"

namespace fmhost {

// The picture with each face's box outlined in red instead of hidden, for
// checking what a run would hide.
void DrawFaceBoxes(const I420View& in, const I420MutableView& out, std::span<const FaceRect> faces);

// Red and yellow in studio-range BT.601 (Y, U, V).
using BoxColour = std::array<uint8_t, 3>;
inline constexpr BoxColour kBoxRed{81, 90, 240}, kBoxYellow{210, 16, 146};

// Outlines each face's box in `colour` over the picture as it is.
void OutlineFaceBoxes(const I420MutableView& picture, std::span<const FaceRect> faces, const BoxColour& colour);

}  // namespace fmhost
