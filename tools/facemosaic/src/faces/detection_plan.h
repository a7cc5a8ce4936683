// Where the detector looks in a frame and how what it finds there maps back:
// the whole frame and four overlapping quarters, each letterboxed into the
// model's square input.
#pragma once

#include <cstdint>
#include <vector>

#include "faces/blazeface_decode.h"
#include "faces/face_tracker.h"

namespace fmhost {

// A part of the frame, in frame pixels, and how it lies in the square input:
// scaled by `scale` and moved by (padX, padY) input pixels.
struct DetectionWindow {
    int32_t x = 0, y = 0, width = 0, height = 0;
    float scale = 1.0f;
    float padX = 0.0f, padY = 0.0f;
};

// The window over a part of the frame, letterboxed into a square of `input` pixels.
DetectionWindow Letterbox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t input);

// The whole frame, then (with tiles) four quarters of it, each 4/7 of the
// frame's width and height so that neighbours overlap by a quarter of a tile.
std::vector<DetectionWindow> PlanWindows(int32_t width, int32_t height, bool tiles, int32_t input);

// Boxes found in one window, in the model's 0..1 input coordinates, as frame pixels.
void MapToFrame(const DetectionWindow& window, const std::vector<blazeface::Box>& boxes, int32_t input,
                std::vector<blazeface::Box>& out);

// Every window's boxes (frame pixels) merged into one detection per face: a
// face that a tile edge cut shows up as a box mostly inside a whole one,
// which it joins; each box then grown by `grow` about its centre and clipped
// to the frame.
std::vector<Detection> MergeWindows(std::vector<blazeface::Box> boxes, float grow, int32_t width, int32_t height);

}  // namespace fmhost
