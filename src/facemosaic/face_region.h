// Where the faces are: which rectangles the mask takes, and the region of
// the frame that an effect bounded to them can change.
#pragma once

#include <cstdint>
#include <span>

#include "d3d11core/frame_region.h"
#include "facemosaic/facemosaic.h"

namespace facemosaic {

// One draw's worth of faces; a host that sends more has sent nonsense.
inline constexpr int32_t kMaxMaskFaces = 65536;
// Faces listed to the effect shaders, as "FaceParams" declares them.
inline constexpr int32_t kMaxShaderFaces = 64;

// Faces with a non-finite or absurd field, or no area, are left out of the mask.
bool IsUsableFace(const FaceRect& face);
// How far "Feather" scales each face's mask quad about its centre.
float MaskQuadScale(int32_t feather);

// The mask quads of usable faces only (each scaled by featherScale about its
// centre, as the mask pass draws them), grown by two pixels against rounding
// and by margin pixels, clipped to the frame and rounded out to even
// coordinates (the right and bottom edges may stop at an odd frame size).
// Rectangles that overlap or touch are merged, and so are the cheapest pairs
// while there are more than FrameRegion::kMaxRects. Empty when no face
// reaches into the frame.
FrameRegion FaceRegion(std::span<const FaceRect> usableFaces, float featherScale, int32_t margin, int32_t width,
                       int32_t height);

}  // namespace facemosaic
