// Where the detector looks in a frame and how what it finds there maps back.
// The model finds faces down to a fixed size in its own input, so the frame
// is scaled until the smallest face asked for reaches that size; a frame
// that then exceeds one window's budget is cut into overlapping tiles, with
// a coarser look at the whole frame for the faces too big for a tile's
// overlap.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "faces/face_box.h"
#include "faces/face_tracker.h"
#include "facemosaic/facemosaic.h"

namespace fmhost {

// The smallest face, in input pixels, the model still finds reliably.
inline constexpr float kSmallestInputFace = 15.0f;
// The most input pixels one window may have; larger inputs are tiled. One
// window costs least (no overlap is searched twice), but OpenCV holds about
// 55 MB per million input pixels while it runs: this takes a 1080p frame at
// full size in one window, within about 150 MB.
inline constexpr int64_t kMaxWindowPixels = 2560 * 1024;

// A part of the frame (frame pixels) and the input it is scaled into: the
// part fills `contentWidth` x `contentHeight` of the input from (inputX,
// inputY); the rest of the input is black or another window's.
struct DetectionWindow {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t inputWidth = 0, inputHeight = 0;
    int32_t contentWidth = 0, contentHeight = 0;
    // Which sides lie inside the frame (a neighbouring tile's overlap, or
    // the edge of a crop): boxes reaching them may be cut.
    bool innerLeft = false, innerTop = false, innerRight = false, innerBottom = false;
    int32_t inputX = 0, inputY = 0;

    float ScaleX() const { return float(contentWidth) / float(width); }
    float ScaleY() const { return float(contentHeight) / float(height); }
};

// The smallest face to find by default: 15 pixels at 1080 lines, in
// proportion to the frame's height. That looks at a 1080-line frame at its
// own size: faces of 16 pixels are found, and no frame is enlarged, which
// would blur the grain of low light into faces.
int32_t DefaultMinFace(int32_t frameHeight);

// Windows for a frame so that faces `minFace` pixels high and larger are found.
std::vector<DetectionWindow> PlanWindows(int32_t width, int32_t height, int32_t minFace);

// The side, in input pixels, of the square each face's surroundings are
// scaled into when only the parts of a frame around known faces are looked
// at: the face's box (grown) fills a third of it, so a face moving its own
// size between two looks is still whole inside, and is found at about 30
// input pixels high whatever its size in the frame, well above the smallest
// the model finds reliably.
inline constexpr int32_t kCropSide = 128;
// The width of the input the crops share: five to a row.
inline constexpr int32_t kCropCanvasWidth = 5 * kCropSide + 4 * 8;
// How many crops one look takes: 12 rows of 5, about half the input of a
// whole look at a 1080-line frame; past that the whole frame costs less.
inline constexpr size_t kMaxCrops = 60;

// Windows around the given faces (frame pixels), each scaled so that the face
// fills a third of a kCropSide square, laid side by side in rows on one input
// `canvasWidth` wide (a multiple of 32): one run of the network looks at
// them all. Every window has the same input size. `windows` gets them.
void PlanCrops(int32_t width, int32_t height, std::span<const FaceRect> faces, int32_t canvasWidth,
               std::vector<DetectionWindow>& windows);

// Boxes found in a window's input, as frame pixels; a box reaching an inner
// side of a tile or crop is left out, since another window sees that face
// whole, or the next look does.
void MapToFrame(const DetectionWindow& window, std::span<const FaceBox> boxes, std::vector<FaceBox>& out);

// Every window's boxes (frame pixels) merged into one detection per face,
// each box grown by `grow` about its centre; boxes wholly outside the frame
// are dropped, the rest may reach past its edges.
std::vector<Detection> MergeWindows(std::vector<FaceBox> boxes, float grow, int32_t width, int32_t height);

}  // namespace fmhost
