/*
 * Paints a synthetic frame pixel by pixel: each pixel centre gets a background colour of sky over
 * bricks, then the colour of any face box covering it, with a later face painted over an earlier
 * one. At the same time an RGBA mask is built whose alpha is the strongest feathered-rectangle
 * value over all faces. Every helper works on coordinates scaled by the frame or the face box, and
 * MakeScene places the faces as fractions of the size, so each size shows the same picture. The
 * helpers are pure functions and hold no shared state.
 */
#include "test_scene.h"

#include <algorithm>
#include <cmath>

namespace effects_testing {

namespace {

struct Colour {
    float r, g, b;
};

// Linear blend: t of 0 gives a, 1 gives b, 0.5 the midpoint.
Colour Mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Inside the ellipse centred at (cx, cy) with half-axes (rx, ry)?
bool InEllipse(float x, float y, float cx, float cy, float rx, float ry) {
    const float dx = (x - cx) / rx;
    const float dy = (y - cy) / ry;
    // Points on the border count as inside.
    return dx * dx + dy * dy <= 1.0f;
}

// Background: a sky gradient over a brick wall, fine detail that a blur or a
// mosaic visibly removes.
Colour Background(float u, float v) {
    // The top 35% of the frame is sky, lighter towards the wall; v / 0.35 runs from 0 to 1 there.
    if (v < 0.35f) return Mix({0.45f, 0.65f, 0.95f}, {0.85f, 0.9f, 1.0f}, v / 0.35f);
    // 24 brick courses over the whole height and 12 bricks across; every odd course is shifted by
    // half a brick.
    const float row = std::floor(v * 24.0f);
    const float shifted = u * 12.0f + (std::fmod(row, 2.0f) * 0.5f);
    // Mortar is the first 12% of each course's height and the first 6% of each brick's width; at v
    // = 0.5, v * 24 = 12 lies on a mortar line.
    const bool mortar = std::fmod(v * 24.0f, 1.0f) < 0.12f || std::fmod(shifted, 1.0f) < 0.06f;
    if (mortar) return {0.8f, 0.78f, 0.72f};
    // A brick's shade depends only on its course and column, between 0.7 and 1.0, so each brick is
    // flat but differs from its neighbours.
    const float shade = 0.85f + 0.15f * std::sin(row * 12.9898f + std::floor(shifted) * 78.233f);
    return {0.62f * shade, 0.27f * shade, 0.2f * shade};
}

// A cartoon face filling the box: hair, skin, eyes, brows, nose, mouth.
bool FaceColour(const FaceBox& f, float x, float y, Colour& out) {
    const float u = (x - f.x) / f.width;   // 0..1 across the box
    const float v = (y - f.y) / f.height;  // 0..1 down the box
    // Only the ellipse inscribed in the box is face; outside it out is left untouched, so the
    // background shows through.
    if (!InEllipse(u, v, 0.5f, 0.5f, 0.5f, 0.5f)) return false;
    out = {0.93f, 0.74f, 0.6f};
    // Hair covers the top quarter and side bands down to 0.45 of the box.
    if (v < 0.25f || (v < 0.45f && (u < 0.12f || u > 0.88f))) out = {0.25f, 0.16f, 0.1f};
    // Both eyes: white, then iris, then brow, each painting over what came before.
    for (const float side : {0.32f, 0.68f}) {
        if (InEllipse(u, v, side, 0.42f, 0.1f, 0.05f)) out = {1.0f, 1.0f, 1.0f};
        if (InEllipse(u, v, side, 0.42f, 0.04f, 0.04f)) out = {0.1f, 0.3f, 0.5f};
        if (std::abs(v - 0.33f) < 0.02f && std::abs(u - side) < 0.11f) out = {0.2f, 0.12f, 0.08f};
    }
    if (std::abs(u - 0.5f) < 0.02f && v > 0.45f && v < 0.62f) out = {0.75f, 0.5f, 0.4f};
    if (InEllipse(u, v, 0.5f, 0.75f, 0.16f, 0.05f)) out = {0.75f, 0.15f, 0.2f};
    return true;
}

// Clamps to 0 to 1 and rounds: 0.5 gives 127.5, rounded to 128.
uint8_t Byte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// The mask of one face: a rectangle grown by the feather, opaque in its
// middle and falling off quadratically towards its border.
float MaskAlpha(const FaceBox& f, float x, float y, float feather) {
    // The rectangle grows with the feather: feather 0.5 gives k = 1.25, reaching a quarter of each
    // half side past the box.
    const float k = feather * 0.5f + 1.0f;
    const float bx = (x - (f.x + f.width * 0.5f)) / (f.width * 0.5f * k);
    const float by = (y - (f.y + f.height * 0.5f)) / (f.height * 0.5f * k);
    // The larger axis distance makes the contours rectangles rather than ellipses.
    const float dist = std::max(std::abs(bx), std::abs(by));
    if (dist > 1.0f) return 0.0f;
    const float edge = 1.0f - feather;
    if (dist <= edge) return 1.0f;
    // Feather 0.5 at dist 0.75: edge 0.5, t = 0.25 / 0.501 ≈ 0.499, alpha ≈ 0.75.
    const float t = (dist - edge) / (1.0f - edge + 0.001f);
    return std::max(0.0f, 1.0f - t * t);
}

}  // namespace

Scene MakeScene(uint32_t width, uint32_t height, float feather) {
    Scene scene;
    scene.width = width;
    scene.height = height;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // At 320 by 240 the first box starts at (60.8, 50.4) and measures 89.6 by 110.4.
    scene.faces = {{0.19f * w, 0.21f * h, 0.28f * w, 0.46f * h}, {0.6f * w, 0.3f * h, 0.25f * w, 0.42f * h}};
    scene.rgba.resize(size_t{width} * height * 4);
    scene.mask.resize(scene.rgba.size());
    for (uint32_t py = 0; py < height; ++py) {
        for (uint32_t px = 0; px < width; ++px) {
            // Samples each pixel at its centre.
            const float x = static_cast<float>(px) + 0.5f;
            const float y = static_cast<float>(py) + 0.5f;
            Colour c = Background(x / w, y / h);
            float alpha = 0.0f;
            for (const FaceBox& face : scene.faces) {
                // The boolean is ignored: a face that misses the pixel leaves c as it is, and
                // where boxes overlap the later face wins.
                FaceColour(face, x, y, c);
                // The maximum, not a sum, so overlapping masks never exceed full alpha.
                alpha = std::max(alpha, MaskAlpha(face, x, y, feather));
            }
            uint8_t* pixel = &scene.rgba[(size_t{py} * width + px) * 4];
            pixel[0] = Byte(c.r);
            pixel[1] = Byte(c.g);
            pixel[2] = Byte(c.b);
            pixel[3] = 255;
            uint8_t* m = &scene.mask[(size_t{py} * width + px) * 4];
            // Mask colour is white; only alpha carries the mask.
            m[0] = m[1] = m[2] = 255;
            m[3] = Byte(alpha);
        }
    }
    return scene;
}

}  // namespace effects_testing
