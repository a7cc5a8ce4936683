// I420 buffers for the elements' tests: made from a formula, with the
// strides GStreamer gives them or wider ones, read back sample by sample.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

#include "facemosaic/facemosaic.h"

namespace fmgsttest {

struct Frame {
    int width = 0, height = 0;
    // Packed planes, no padding: the samples only.
    std::vector<uint8_t> planes[3];

    int PlaneWidth(int p) const { return p == 0 ? width : (width + 1) / 2; }
    int PlaneHeight(int p) const { return p == 0 ? height : (height + 1) / 2; }
    uint8_t At(int p, int x, int y) const { return planes[p][size_t(y) * size_t(PlaneWidth(p)) + size_t(x)]; }
};

// Every sample differs from its neighbours, so a shifted row or a swapped
// plane shows; `seed` makes frames differ.
Frame Pattern(int width, int height, int seed = 0);

// A buffer holding `frame`; `extraStride` bytes more per row than GStreamer
// would give, described by a video meta.
GstBuffer* MakeBuffer(const Frame& frame, int extraStride = 0);
Frame ReadBuffer(GstBuffer* buffer, int width, int height);

// The same as NV12, the chroma interleaved; padding past each row is 0xEE.
GstBuffer* MakeNv12Buffer(const Frame& frame, int extraStride = 0);
// Every byte of an NV12 buffer, padding included, and its picture split back into I420.
std::vector<uint8_t> BytesOf(GstBuffer* buffer);
Frame ReadNv12Buffer(GstBuffer* buffer, int width, int height);

void AddFace(GstBuffer* buffer, const FaceRect& face, const char* type = "face");
std::vector<FaceRect> FacesOn(GstBuffer* buffer);

std::string Caps(int width, int height, int fps = 25, const char* format = "I420");

// Samples of `a` and `b` that differ, on luma and chroma, inside and outside
// the rectangle grown by `margin` luma pixels.
struct Difference {
    int inside = 0, outside = 0;
};
Difference Compare(const Frame& a, const Frame& b, const FaceRect& face, int margin);

}  // namespace fmgsttest
