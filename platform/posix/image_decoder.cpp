#include "platform/image_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "image_reader.h"
#include "platform/text.h"

namespace platform {

static_assert(static_cast<uint64_t>(kMaxImageSide) * kMaxImageSide * 4 <= std::numeric_limits<size_t>::max(),
              "the largest image allowed must have a pixel count that cannot overflow");

namespace image_reader {

bool FitsLimits(uint32_t width, uint32_t height, uint32_t maxSide) {
    const uint32_t limit = std::min(maxSide, kMaxImageSide);
    if (width == 0 || height == 0) return false;
    if (width > limit || height > limit) return false;
    // Cannot fail under the side limit (see the static_assert); kept so that
    // the limit can never be raised past what size_t holds.
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
    return bytes <= std::numeric_limits<size_t>::max();
}

bool AllocatePixels(DecodedImage& image, uint32_t width, uint32_t height, bool hasAlpha) {
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    // Left uninitialised: clearing a buffer of up to a gigabyte that the
    // reader is about to overwrite would only cost time.
    image.pixels.reset(new (std::nothrow) uint8_t[bytes]);
    if (!image.pixels) return false;
    image.width = width;
    image.height = height;
    image.hasAlpha = hasAlpha;
    return true;
}

}  // namespace image_reader

namespace {

enum class ImageFormat { kUnknown, kPng, kJpeg };

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Told by content alone: brush files are named by whoever made the effect.
ImageFormat DetectFormat(std::FILE* file) {
    constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr std::array<uint8_t, 3> kJpegStart = {0xFF, 0xD8, 0xFF};
    std::array<uint8_t, 8> head{};
    const size_t got = std::fread(head.data(), 1, head.size(), file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return ImageFormat::kUnknown;
    if (got >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin()))
        return ImageFormat::kPng;
    if (got >= kJpegStart.size() && std::equal(kJpegStart.begin(), kJpegStart.end(), head.begin()))
        return ImageFormat::kJpeg;
    return ImageFormat::kUnknown;
}

ImageDecodeStatus ReadFormat(std::FILE* file, uint32_t maxSide, DecodedImage& image) {
    switch (DetectFormat(file)) {
        case ImageFormat::kPng: return image_reader::ReadPng(file, maxSide, image);
        case ImageFormat::kJpeg: return image_reader::ReadJpeg(file, maxSide, image);
        case ImageFormat::kUnknown: break;
    }
    return ImageDecodeStatus::kCannotOpen;
}

ImageDecodeStatus DecodeStream(std::FILE* file, uint32_t maxSide, DecodedImage& image) {
    image = DecodedImage{};
    const ImageDecodeStatus status = ReadFormat(file, maxSide, image);
    // A half-decoded buffer must never reach a texture.
    if (status != ImageDecodeStatus::kOk) image = DecodedImage{};
    return status;
}

bool IsRegularFile(std::FILE* file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

ImageDecodeStatus DecodeImageFile(std::u16string_view path, DecodedImage& image) {
    image = DecodedImage{};
    const std::string narrowPath = WideToNarrow(path);
    if (narrowPath.empty()) return ImageDecodeStatus::kCannotOpen;
    const FileHandle file(std::fopen(narrowPath.c_str(), "rb"), &std::fclose);
    // A folder opens for reading here but is no image.
    if (!file || !IsRegularFile(file.get())) return ImageDecodeStatus::kCannotOpen;
    return DecodeStream(file.get(), kMaxImageSide, image);
}

ImageDecodeStatus DecodeImageBytes(const uint8_t* data, size_t size, DecodedImage& image, uint32_t maxSide) {
    image = DecodedImage{};
    if (data == nullptr || size == 0) return ImageDecodeStatus::kCannotOpen;
    // Opened for reading only, so the buffer is never written through the cast.
    const FileHandle file(fmemopen(const_cast<uint8_t*>(data), size, "rb"), &std::fclose);
    if (!file) return ImageDecodeStatus::kCannotOpen;
    return DecodeStream(file.get(), maxSide, image);
}

}  // namespace platform
