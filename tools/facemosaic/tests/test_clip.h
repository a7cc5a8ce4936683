// Small YUV4MPEG2 clips made from a formula, for tests to read and compare.
#pragma once

#include <cstdint>
#include <string>

struct TestClip {
    int width = 33;
    int height = 17;
    int frames = 5;
    std::string headerTags = " F25:1 Ip A1:1 C420jpeg XCOMMENT=kept";
    std::string frameTags;  // appended to every FRAME line

    int ChromaWidth() const { return (width + 1) / 2; }
    int ChromaHeight() const { return (height + 1) / 2; }
    size_t FrameSize() const {
        return static_cast<size_t>(width * height + 2 * ChromaWidth() * ChromaHeight());
    }

    // Every byte differs between neighbouring pixels, planes and frames, so a
    // swapped plane or a shifted row cannot go unnoticed.
    static uint8_t Sample(int frame, int plane, int x, int y) {
        return static_cast<uint8_t>((frame * 41 + plane * 97 + x * 7 + y * 13) & 0xFF);
    }

    std::string Header() const {
        return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + headerTags + "\n";
    }
    std::string FramePayload(int frame) const {
        std::string bytes;
        bytes.reserve(FrameSize());
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? width : ChromaWidth();
            const int h = plane == 0 ? height : ChromaHeight();
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    bytes.push_back(static_cast<char>(Sample(frame, plane, x, y)));
                }
            }
        }
        return bytes;
    }
    std::string Bytes() const {
        std::string bytes = Header();
        for (int f = 0; f < frames; ++f) {
            bytes += "FRAME" + frameTags + "\n" + FramePayload(f);
        }
        return bytes;
    }
};
