// Small JPEG pictures of frames and of parts of frames, for the report: the
// picture scaled by FFmpeg's scaler and encoded by its JPEG encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "i420_planes.h"

namespace fmhost {

// A part of a picture, in its pixels.
struct PixelRegion {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class Thumbnailer {
public:
    // `fullRange`: the source pictures use the full 0-255 range of samples,
    // as the video's description says.
    explicit Thumbnailer(bool fullRange);
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // `region` of `picture` (cut to the picture) scaled to fill `out`, in
    // the full range JPEG pictures use. Throws Failure if the scaler cannot
    // be set up.
    void Scale(const I420View& picture, PixelRegion region, const I420MutableView& out);
    // `picture`, as Scale gives it, as a JPEG file's bytes.
    std::string Jpeg(const I420View& picture);

private:
    struct Encoders;
    bool fullRange_;
    std::unique_ptr<Encoders> encoders_;
};

}  // namespace fmhost
