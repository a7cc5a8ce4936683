// Still images (PNG and JPEG) decoded into 8-bit RGBA, as the brush loader
// needs them where the system has no imaging component of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

// The largest side a 2D texture can have. A larger image is refused before
// any memory is asked for its pixels.
inline constexpr uint32_t kMaxImageSide = 16384;

// Where a decode stopped, one value per failure the brush loader reports.
enum class ImageDecodeStatus {
    kOk,
    // Missing or unreadable file, a folder, an unknown format, a broken
    // header, or an image larger than kMaxImageSide on either side.
    kCannotOpen,
    // The pixels have no conversion to RGBA (a CMYK JPEG, for one).
    kCannotConvert,
    // The image data is damaged or cut short, or there is no memory for the
    // pixels; nothing decoded so far is kept.
    kCannotCopy,
};

struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    // True when the file brings transparency of its own: a PNG with an alpha
    // channel or a transparency chunk. A JPEG never does.
    bool hasAlpha = false;
    // ByteSize() bytes: rows top to bottom without gaps, each pixel R, G, B, A.
    // Images without transparency have every alpha byte at 255.
    std::unique_ptr<uint8_t[]> pixels;

    size_t ByteSize() const { return static_cast<size_t>(width) * height * 4; }
};

// Decodes the first frame of the image in the file at path; the format is
// told by the file's first bytes, never by its name. On any failure the image
// is left empty (zero size, no pixels).
ImageDecodeStatus DecodeImageFile(std::u16string_view path, DecodedImage& image);

// The same for an image already in memory. maxSide lowers the size limit
// (never raises it above kMaxImageSide), for callers that want small images only.
ImageDecodeStatus DecodeImageBytes(const uint8_t* data, size_t size, DecodedImage& image,
                                   uint32_t maxSide = kMaxImageSide);

}  // namespace platform
