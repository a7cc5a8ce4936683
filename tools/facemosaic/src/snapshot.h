#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "i420_planes.h"

namespace fmhost {

// Before and after of one frame side by side, as an RGB picture.
class Snapshot {
public:
    Snapshot(int32_t width, int32_t height);

    // Converts both frames (BT.601, studio range) into the picture.
    void Capture(const I420View& before, const I420View& after);
    // Writes the PNG to `path` under a temporary name first; throws HostError.
    void Save(const std::string& path) const;

    const std::vector<uint8_t>& rgb() const { return rgb_; }

private:
    void Convert(const I420View& frame, int32_t column);

    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> rgb_;
};

}  // namespace fmhost
