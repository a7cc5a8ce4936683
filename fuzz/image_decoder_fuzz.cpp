// Treats each input as the bytes of a brush image file. Beyond not crashing or
// leaking, a failed decode must leave nothing behind and a successful one must
// describe a buffer that fits its limits, opaque unless the file said otherwise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/image_decoder.h"

namespace {

// Large enough for every seed, small enough that a hostile header cannot make
// each run allocate and fill megabytes.
constexpr uint32_t kFuzzMaxSide = 256;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "image_decoder_fuzz: invariant failed: %s\n", what);
    std::abort();
}

void CheckDecoded(const platform::DecodedImage& image) {
    Require(image.width > 0 && image.width <= kFuzzMaxSide, "the width is within the limit");
    Require(image.height > 0 && image.height <= kFuzzMaxSide, "the height is within the limit");
    Require(image.pixels != nullptr, "a decoded image has pixels");
    if (image.hasAlpha) return;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < pixels; ++i) Require(image.pixels[i * 4 + 3] == 0xFF, "an image without alpha is opaque");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::DecodedImage image;
    const platform::ImageDecodeStatus status = platform::DecodeImageBytes(data, size, image, kFuzzMaxSide);
    if (status == platform::ImageDecodeStatus::kOk) {
        CheckDecoded(image);
        return 0;
    }
    Require(image.width == 0 && image.height == 0 && !image.hasAlpha && image.pixels == nullptr,
            "a failed decode leaves the image empty");
    return 0;
}
