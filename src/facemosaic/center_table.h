// The table of particle centres that brush effects scatter their stamps from:
// 600 points over the faces (or, reversed, over the whole frame), drawn from
// a seeded generator so that the same layout always gives the same table.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "facemosaic/facemosaic.h"

namespace facemosaic {

// The Windows C runtime's rand sequence, 0..32767, with its state in the
// object rather than in the process.
class Rand15 {
public:
    void Seed(uint32_t seed) { state_ = seed; }
    int32_t Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
    }
    uint32_t State() const { return state_; }

private:
    uint32_t state_ = 1;
};

struct CenterEntry {
    float x, y, z, w;  // normalised frame position, then 0 and 1
};
struct CenterPoint {
    float x, y;
};

inline constexpr int32_t kCenterCount = 600;
inline constexpr uint32_t kCenterSeedSalt = 0x4D534B00;
using CenterTable = std::array<CenterEntry, kCenterCount>;
static_assert(sizeof(CenterTable) == 9600);

// Truncation toward zero; NaN and values outside the 32-bit range give INT32_MIN.
int32_t TruncateToInt32(float value);

// height * 11 + width * 7 + variant * 131, on 32 bits with wrap-around.
uint32_t CenterSeedBase(int32_t width, int32_t height, int32_t variant);

// What the table depends on: the seed base and every face coordinate at a
// resolution of four pixels.
uint32_t CenterLayoutKey(uint32_t seedBase, const FaceRect* faces, int32_t faceCount);

// Every second pixel (every fourth along a side above 1000) of each face box
// grown by 5 % per side and cut to the frame, as centres of pixels in
// normalised coordinates. Appends to points, at most width * height of them
// per call, so that thousands of huge faces cannot exhaust memory.
void AppendFaceCandidates(int32_t width, int32_t height, const FaceRect* faces, int32_t faceCount,
                          std::vector<CenterPoint>& points);

// 1200 points spread over the whole frame, from the table's seed.
void AppendUniformCandidates(uint32_t seedBase, Rand15& generator, std::vector<CenterPoint>& points);

// Reseeds the generator and draws the 600 entries from the candidates, or
// uniformly when there are none. Every entry costs two draws.
void DrawCenterTable(uint32_t seedBase, const std::vector<CenterPoint>& candidates, Rand15& generator,
                     CenterTable& table);

}  // namespace facemosaic
