// The format readers behind DecodeImageFile and DecodeImageBytes, and the
// limits they share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/image_decoder.h"

namespace platform::image_reader {

// Whether an image of this size may have its pixels allocated at all.
bool FitsLimits(uint32_t width, uint32_t height, uint32_t maxSide);

// Sets the size and alpha flag and allocates the pixels, without clearing
// them: the reader fills every byte. False when there is no memory.
bool AllocatePixels(DecodedImage& image, uint32_t width, uint32_t height, bool hasAlpha);

// Each reads from the start of the file, which the caller owns. A failure may
// leave the image partly filled; the caller empties it.
ImageDecodeStatus ReadPng(std::FILE* file, uint32_t maxSide, DecodedImage& image);
ImageDecodeStatus ReadJpeg(std::FILE* file, uint32_t maxSide, DecodedImage& image);

}  // namespace platform::image_reader
