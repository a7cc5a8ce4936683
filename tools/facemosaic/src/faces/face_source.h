#pragma once

#include <cstdint>
#include <span>

#include "facemosaic/facemosaic.h"
#include "io/i420_view.h"

namespace fmhost {

// Where the faces of each frame come from: a faces file, or a detector that
// looks at the picture.
class FaceSource {
public:
    virtual ~FaceSource() = default;
    // Faces of frame `frameNumber` (from 0, presentation order); frames are
    // asked for in increasing order. Valid until the next call.
    virtual std::span<const FaceRect> FacesFor(int64_t frameNumber, const I420View& picture) = 0;
    // Called once the video has ended after `frameCount` frames; throws
    // HostError if the source expected more.
    virtual void CheckWithin(int64_t frameCount) const = 0;

protected:
    FaceSource() = default;
    FaceSource(const FaceSource&) = default;
    FaceSource& operator=(const FaceSource&) = default;
    FaceSource(FaceSource&&) = default;
    FaceSource& operator=(FaceSource&&) = default;
};

}  // namespace fmhost
