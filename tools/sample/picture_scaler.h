// Photographs decoded with FFmpeg's libraries, scaled to I420 and laid over
// frames: the pieces the sample clip and the face scenes share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/container/av_handles.h"

namespace fmsample {

namespace av = fmhost::av;

// Throws std::runtime_error naming `what` when an FFmpeg call fails.
void Check(int result, const std::string& what);

// The first picture of an image file, as its decoder gives it.
av::Frame DecodePicture(const std::string& path);

// An I420 frame in one block, with planes that may be written to. A copy
// has planes of its own.
struct Planes {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    std::array<uint8_t*, 3> data{};
    std::array<int, 3> stride{};

    Planes() = default;
    Planes(const Planes& other) : width(other.width), height(other.height), bytes(other.bytes) { Bind(); }
    Planes(Planes&&) noexcept = default;  // the block moves whole: the plane pointers stay right
    Planes& operator=(const Planes& other) {
        width = other.width;
        height = other.height;
        bytes = other.bytes;
        Bind();
        return *this;
    }
    Planes& operator=(Planes&&) noexcept = default;
    ~Planes() = default;

    void Resize(int w, int h);
    void Fill(const std::array<uint8_t, 3>& yuv);

private:
    void Bind();
};

// Scales a picture to I420 of the given size; studio range, BT.601.
class PictureScaler {
public:
    explicit PictureScaler(av::Frame picture) : picture_(std::move(picture)) {}

    int Width() const { return picture_->width; }
    int Height() const { return picture_->height; }

    const Planes& Scaled(int width, int height);

private:
    av::Frame picture_;
    av::Scaler scaler_;
    Planes out_;
};

// A part of a picture: columns [x, x + width), rows [y, y + height).
struct Window {
    int x = 0, y = 0, width = 0, height = 0;
};

// Places the window of a picture with its top-left corner at (x, y), clipped
// to the frame. Chroma follows at half the position, rounded down, so even
// windows and positions keep it aligned.
void Overlay(const Planes& picture, const Window& window, int x, int y, Planes& frame);
inline void Overlay(const Planes& picture, int x, int y, Planes& frame) {
    Overlay(picture, {0, 0, picture.width, picture.height}, x, y, frame);
}

// BT.601 studio-range YUV of an sRGB colour given as 0xRRGGBB.
std::array<uint8_t, 3> StudioYuv(uint32_t rgb);

}  // namespace fmsample
