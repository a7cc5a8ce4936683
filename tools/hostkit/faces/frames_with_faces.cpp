#include "faces/frames_with_faces.h"

namespace fmhost {

bool FacesFromFile::Next(FrameWithFaces& out) {
    if (!source_.Read(out.frame)) {
        // A file naming frames the video does not have was made for another video.
        faces_.CheckWithin(next_);
        return false;
    }
    out.number = next_++;
    out.faces = faces_.FacesOf(out.number);
    out.tracked = faces_.Tracked();
    out.dropped = {};
    out.cut = false;
    return true;
}

}  // namespace fmhost
