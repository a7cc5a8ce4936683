// One 8-bit I420 frame as the library passes it around, and as the hosts
// built beside it hold theirs: three planes with their signed strides and the
// luma size. Chroma planes are (width + 1) / 2 x (height + 1) / 2. The planes
// are borrowed; a view is copied by value. A C++ convenience beside the
// exported C interface, which takes the planes one by one. C++17 and later.
#pragma once

#include <cstddef>
#include <cstdint>

namespace facemosaic {

struct I420View {
    const uint8_t* y = nullptr;
    int32_t yStride = 0;
    const uint8_t* u = nullptr;
    int32_t uStride = 0;
    const uint8_t* v = nullptr;
    int32_t vStride = 0;
    int32_t width = 0;
    int32_t height = 0;

    int32_t ChromaWidth() const { return (width + 1) / 2; }
    int32_t ChromaHeight() const { return (height + 1) / 2; }
    bool PositiveStrides() const { return yStride > 0 && uStride > 0 && vStride > 0; }
    const uint8_t* YRow(int32_t row) const { return y + ptrdiff_t{row} * yStride; }
    const uint8_t* URow(int32_t row) const { return u + ptrdiff_t{row} * uStride; }
    const uint8_t* VRow(int32_t row) const { return v + ptrdiff_t{row} * vStride; }
};

struct I420MutableView {
    uint8_t* y = nullptr;
    int32_t yStride = 0;
    uint8_t* u = nullptr;
    int32_t uStride = 0;
    uint8_t* v = nullptr;
    int32_t vStride = 0;
    int32_t width = 0;
    int32_t height = 0;

    uint8_t* YRow(int32_t row) const { return y + ptrdiff_t{row} * yStride; }
    uint8_t* URow(int32_t row) const { return u + ptrdiff_t{row} * uStride; }
    uint8_t* VRow(int32_t row) const { return v + ptrdiff_t{row} * vStride; }
    operator I420View() const { return {y, yStride, u, uStride, v, vStride, width, height}; }
};

}  // namespace facemosaic
