// Brush images: decoding the first frame of an image file into 8-bit RGBA
// (the system's imaging component on Windows, our own decoder elsewhere),
// and the alpha channel that an opaque brush gets from its brightness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/image_decoder.h"

namespace facemosaic {

// Fills image with the RGBA pixels of the file's first frame. On failure
// writes one "brush load FAILED" line naming the path and leaves image empty.
// An image without pixels (zero width or height) is a success with no pixels.
bool DecodeBrushImage(const std::u16string& path, platform::DecodedImage& image);

// When every alpha byte is 250 or more, replaces each alpha by the pixel's
// darkness: black covers fully, white not at all. An image with transparency
// of its own is left alone. bytes is the buffer's size; only whole pixels
// inside it are touched.
void DeriveBrushAlpha(uint8_t* pixels, size_t bytes, int32_t width, int32_t height);

}  // namespace facemosaic
