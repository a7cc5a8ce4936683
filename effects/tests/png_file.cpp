/*
 * Writes a packed 8-bit RGBA buffer to a PNG file through libpng's simplified write interface,
 * refusing buffers too small for the given size.
 */
#include "png_file.h"

#include <png.h>

namespace effects_testing {

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    // Refuses a buffer too short for the size before libpng reads it; 320 by 240 needs 307200
    // bytes.
    if (rgba.size() < size_t{width} * height * 4) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // Row stride 0 lets libpng take packed rows from the width and format; the nullptr is the
    // absent colour map.
    const int written = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
    // Releases libpng's state whether or not the write succeeded.
    png_image_free(&image);
    return written != 0;
}

}  // namespace effects_testing
