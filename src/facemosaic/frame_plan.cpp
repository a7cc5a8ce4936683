#include "facemosaic/frame_plan.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "facemosaic/face_region.h"

namespace facemosaic {

void FramePlan::Make(const FramePlanInputs& in, const EffectEntry& entry) {
    faces_.clear();
    if (in.faces && in.faceCount > 0) {
        const int32_t considered = std::min(in.faceCount, kMaxMaskFaces);
        std::copy_if(in.faces, in.faces + considered, std::back_inserter(faces_), IsUsableFace);
    }
    quadScale_ = MaskQuadScale(in.feather);

    // Reverse paints everything but the faces; the shaders test it the same way.
    reverse_ = static_cast<float>(in.reverse) > 0.5f;
    bounded_ = entry.boundedMargin != EffectEntry::kUnbounded && !reverse_;
    sourceBounded_ = bounded_ && entry.sourceReach != EffectEntry::kUnbounded;
    if (!bounded_) return;
    region_ = FaceRegion(faces_, quadScale_, entry.boundedMargin, in.width, in.height);
    // Two pixels more for bilinear reads of the mask.
    mask_ = region_.Grown(std::max(entry.boundedMargin, 0) + 2, in.width, in.height);
    if (!sourceBounded_) return;
    // Four pixels more for bilinear taps and rounding.
    const int32_t reach = int32_t(std::ceil(double(in.height) * entry.sourceReach / 1000.0)) + 4;
    source_ = region_.Grown(reach, in.width, in.height);
}

}  // namespace facemosaic
