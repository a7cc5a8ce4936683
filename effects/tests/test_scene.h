// A generated frame to look at the effects on: a textured background and
// two cartoon faces, with the face mask the library would draw for them.
#pragma once

#include <cstdint>
#include <vector>

namespace effects_testing {

struct FaceBox {
    float x, y, width, height;  // pixels
};

struct Scene {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // the frame, 4 bytes a pixel, rows packed
    std::vector<uint8_t> mask;  // white, with the mask in alpha
    std::vector<FaceBox> faces;
};

// The same picture at any size: everything is placed relative to the frame.
Scene MakeScene(uint32_t width, uint32_t height, float feather);

}  // namespace effects_testing
