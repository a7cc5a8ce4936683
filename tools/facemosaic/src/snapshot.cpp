/*
 * Builds one RGB picture of a frame before and after hiding, side by side, and saves it as a PNG.
 * Capture converts each I420 view into its half of a buffer twice the frame's width, the unhidden
 * frame on the left. Save writes that buffer through libpng's simplified API to a partial file and
 * renames it into place.
 */
#include "snapshot.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host_error.h"

namespace fmhost {
namespace {

// Clamps a converted channel into a byte's range, since the arithmetic can fall below 0 or rise
// above 255.
uint8_t ClampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

// Three bytes a pixel across twice the width: both frames share each row.
Snapshot::Snapshot(int32_t width, int32_t height)
    : width_(width), height_(height), rgb_(static_cast<size_t>(width) * 2 * static_cast<size_t>(height) * 3) {}

// Both views must be at least width_ by height_; only that much of each is read.
void Snapshot::Capture(const I420View& before, const I420View& after) {
    Convert(before, 0);
    Convert(after, width_);
}

// Fixed-point BT.601 with 8 fractional bits: close enough for a picture to look at.
void Snapshot::Convert(const I420View& frame, int32_t column) {
    // A row spans both halves, and column selects where this frame's half begins.
    const size_t rowBytes = static_cast<size_t>(width_) * 2 * 3;
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* out = rgb_.data() + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(column) * 3;
        const uint8_t* luma = frame.YRow(y);
        // Each chroma sample covers 2x2 pixels, hence the halved row index here and the halved
        // column index below.
        const uint8_t* planeU = frame.URow(y / 2);
        const uint8_t* planeV = frame.VRow(y / 2);
        for (int32_t x = 0; x < width_; ++x) {
            // The 128 added before each shift by 8 rounds to nearest instead of down.
            const int c = 298 * (luma[x] - 16);
            const int d = planeU[x / 2] - 128;
            const int e = planeV[x / 2] - 128;
            *out++ = ClampByte((c + 409 * e + 128) >> 8);
            *out++ = ClampByte((c - 100 * d - 208 * e + 128) >> 8);
            *out++ = ClampByte((c + 516 * d + 128) >> 8);
        }
    }
}

void Snapshot::Save(const std::string& path) const {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_) * 2;
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGB;
    // Writing to a partial file first means the path never holds a half-written PNG; any partial
    // file is removed on failure.
    const std::string partial = path + ".partial";
    // A row stride of 0 lets libpng derive it from the width and format, which matches the
    // buffer's contiguous rows.
    if (!png_image_write_to_file(&image, partial.c_str(), 0, rgb_.data(), 0, nullptr)) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw Failure(path + ": cannot write the snapshot: " + image.message);
    }
    std::error_code error;
    // If the rename fails, the partial file is removed and the rename's error is reported.
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        throw Failure(path + ": cannot write the snapshot: " + error.message());
    }
}

}  // namespace fmhost
