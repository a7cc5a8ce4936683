// One frame's faces and regions, worked out once before any pass runs: the
// usable faces (what the mask draws and the effect shaders list), the mask
// quads' scale for "Feather", and, for an effect bounded to its faces, the
// region its passes change with what they read of the source and the mask.
// Every pass of the frame is handed the same plan.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/effect_entry.h"
#include "d3d11core/frame_region.h"
#include "facemosaic/facemosaic.h"

namespace facemosaic {

// What the plan is made from: the host's faces, the frame's size, the
// selected effect and its "Feather" and "Reverse".
struct FramePlanInputs {
    const FaceRect* faces = nullptr;
    int32_t faceCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t feather = 0;
    int32_t reverse = 0;
};

class FramePlan {
public:
    FramePlan() = default;
    FramePlan(const FramePlan&) = delete;
    FramePlan& operator=(const FramePlan&) = delete;

    // Replaces the last frame's plan. The face list keeps its storage, so a
    // frame with no more faces than an earlier one allocates nothing.
    void Make(const FramePlanInputs& inputs, const EffectEntry& entry);

    // The usable faces among the first kMaxMaskFaces, in the host's order.
    std::span<const FaceRect> Faces() const { return faces_; }
    // How far "Feather" scales each face's mask quad about its centre.
    float QuadScale() const { return quadScale_; }
    // What the passes may change; null when the whole frame is rendered (an
    // unbounded effect, or "Reverse" on).
    const FrameRegion* Bounded() const { return bounded_ ? &region_ : nullptr; }
    // What the passes read of the source: the region grown by the effect's
    // reach, or null when the frame goes up whole.
    const FrameRegion* Source() const { return sourceBounded_ ? &source_ : nullptr; }
    // Where the passes read the mask: the region grown by the effect's
    // margin, or null for the whole frame.
    const FrameRegion* Mask() const { return bounded_ ? &mask_ : nullptr; }
    // "Reverse" is on: the passes change the frame away from the faces.
    bool Reverse() const { return reverse_; }
    // Bounded, and no face reaches into the frame: nothing to change.
    bool ChangesNothing() const { return bounded_ && region_.count == 0; }

private:
    std::vector<FaceRect> faces_;
    float quadScale_ = 1.0f;
    bool reverse_ = false;
    bool bounded_ = false;
    bool sourceBounded_ = false;
    FrameRegion region_;
    FrameRegion source_;
    FrameRegion mask_;
};

}  // namespace facemosaic
