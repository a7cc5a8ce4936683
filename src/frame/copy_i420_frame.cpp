/*
 * Copies an I420 frame unchanged, one memcpy per row of each plane, so source and destination may
 * have different or negative strides.
 */
#include "frame/copy_i420_frame.h"

#include <cstring>

namespace facemosaic {

void CopyI420Frame(I420View src, I420MutableView dst) {
    // A frame without pixels may come with null planes.
    if (src.width <= 0 || src.height <= 0) return;
    for (int32_t row = 0; row < src.height; ++row)
        std::memcpy(dst.YRow(row), src.YRow(row), static_cast<size_t>(src.width));
    // Chroma sizes come from the source, so dst must be at least that large.
    const auto chromaWidth = static_cast<size_t>(src.ChromaWidth());
    for (int32_t row = 0; row < src.ChromaHeight(); ++row) {
        std::memcpy(dst.URow(row), src.URow(row), chromaWidth);
        std::memcpy(dst.VRow(row), src.VRow(row), chromaWidth);
    }
}

}  // namespace facemosaic
