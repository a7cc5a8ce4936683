// PNG through libpng's own transformations. libpng reports errors by
// longjmp, so every call that can fail sits in a small step function with a
// setjmp frame of its own and no object with a destructor; everything that
// owns memory lives in ReadPng, outside those frames.

#include <png.h>

#include <csetjmp>
#include <memory>
#include <new>

#include "image_reader.h"

namespace platform::image_reader {
namespace {

[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// A damaged ancillary chunk is skipped quietly; the pixels decide the outcome.
void OnPngWarning(png_structp, png_const_charp) {}

class PngReadStructs {
public:
    PngReadStructs() : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnPngError, &OnPngWarning)) {
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~PngReadStructs() {
        if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    }
    PngReadStructs(const PngReadStructs&) = delete;
    PngReadStructs& operator=(const PngReadStructs&) = delete;

    bool Valid() const { return png_ != nullptr && info_ != nullptr; }
    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasAlpha = false;
};

bool ReadHeader(png_structp png, png_infop info, std::FILE* file, PngHeader* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // Text, colour profiles and the like play no part in the pixels; skipping
    // them spares decompressing whatever a hostile file puts there.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->hasAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                       png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    return true;
}

// Every colour type and depth ends as 8-bit RGBA: palette and low-depth grey
// expanded, transparency chunks turned into alpha, 16-bit samples rounded to
// 8 bits, grey copied into all three colours and opaque alpha added last.
bool ConvertToRgba(png_structp png, png_infop info, uint32_t width) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 4 &&
           png_get_rowbytes(png, info) == static_cast<size_t>(width) * 4;
}

bool ReadRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

}  // namespace

ImageDecodeStatus ReadPng(std::FILE* file, uint32_t maxSide, DecodedImage& image) {
    const PngReadStructs structs;
    if (!structs.Valid()) return ImageDecodeStatus::kCannotOpen;
    PngHeader header;
    if (!ReadHeader(structs.Png(), structs.Info(), file, &header)) return ImageDecodeStatus::kCannotOpen;
    if (!FitsLimits(header.width, header.height, maxSide)) return ImageDecodeStatus::kCannotOpen;
    if (!ConvertToRgba(structs.Png(), structs.Info(), header.width)) return ImageDecodeStatus::kCannotConvert;

    if (!AllocatePixels(image, header.width, header.height, header.hasAlpha)) return ImageDecodeStatus::kCannotCopy;
    const std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[header.height]);
    if (!rows) return ImageDecodeStatus::kCannotCopy;
    const size_t stride = static_cast<size_t>(header.width) * 4;
    for (uint32_t y = 0; y < header.height; ++y) rows[y] = image.pixels.get() + y * stride;
    if (!ReadRows(structs.Png(), rows.get())) return ImageDecodeStatus::kCannotCopy;
    return ImageDecodeStatus::kOk;
}

}  // namespace platform::image_reader
