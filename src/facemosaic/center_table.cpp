/*
 * Builds the brush centre table from a frame's size, variant and faces. CenterSeedBase and
 * CenterLayoutKey reduce those inputs to numbers, and the key lets a caller tell when the table
 * must be drawn again. Candidate points come from AppendFaceCandidates, which samples each grown
 * face box, or from AppendUniformCandidates, which scatters random points over the frame.
 * DrawCenterTable then picks the 600 entries from those candidates. Both random steps reseed the
 * given Rand15 from seedBase plus the salt, so equal inputs give equal tables whatever the
 * generator held before.
 */
#include "facemosaic/center_table.h"

#include <algorithm>

namespace facemosaic {
namespace {

// Divides by 32767, the generator's largest value, so results lie in [0, 1] with both ends
// reachable.
float Draw(Rand15& generator) { return static_cast<float>(generator.Next()) / 32767.0f; }

// Pixel steps of the face sampling along one side.
int32_t SampleStep(int32_t side) { return side > 1000 ? 4 : 2; }

}  // namespace

int32_t TruncateToInt32(float value) {
    // 2^31 is exact in float; everything in [-2^31, 2^31) truncates into range.
    constexpr float kLimit = 2147483648.0f;
    // The test is written negated so that NaN, for which both comparisons are false, also takes
    // the INT32_MIN path.
    if (!(value >= -kLimit && value < kLimit)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t CenterSeedBase(int32_t width, int32_t height, int32_t variant) {
    // Unsigned arithmetic wraps modulo 2^32. For example, 1920 x 1080 at variant 0 gives 1080 * 11
    // + 1920 * 7 = 25320.
    return static_cast<uint32_t>(height) * 11u + static_cast<uint32_t>(width) * 7u +
           static_cast<uint32_t>(variant) * 131u;
}

uint32_t CenterLayoutKey(uint32_t seedBase, const FaceRect* faces, int32_t faceCount) {
    // Mixing the count in first keeps a list that is a prefix of another from giving the same key.
    uint32_t key = seedBase * 131u + static_cast<uint32_t>(faceCount);
    // Each coordinate enters at a quarter of its value, truncated, so x = 100 and x = 103.9 both
    // contribute 25.
    for (int32_t i = 0; i < faceCount; ++i)
        for (const float v : {faces[i].x, faces[i].y, faces[i].width, faces[i].height})
            key = key * 131u + static_cast<uint32_t>(TruncateToInt32(v * 0.25f));
    return key;
}

void AppendFaceCandidates(int32_t width, int32_t height, const FaceRect* faces, int32_t faceCount,
                          std::vector<CenterPoint>& points) {
    if (width <= 0 || height <= 0) return;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const int32_t sx = SampleStep(width);
    const int32_t sy = SampleStep(height);
    // Overlapping faces only repeat points; a host that sends thousands of
    // whole-frame faces must not grow the list without limit.
    const size_t limit = points.size() + static_cast<size_t>(width) * static_cast<size_t>(height);
    // The limit is checked per face and per row only, so a call can end up to one row of points
    // past it.
    for (int32_t i = 0; i < faceCount && points.size() < limit; ++i) {
        const FaceRect& face = faces[i];
        float left = face.x / w, top = face.y / h;
        float right = (face.x + face.width) / w, bottom = (face.y + face.height) / h;
        // The margin is 5 % of the box per side. A face from x = 100 to 300 on a 1000-pixel frame
        // spans 0.1 to 0.3, grows to 0.09 to 0.31 and samples columns 90 up to 309, every second
        // one, since 1000 is not above 1000.
        const float mx = (right - left) * 0.5f * 0.1f;
        const float my = (bottom - top) * 0.5f * 0.1f;
        left = std::max(left - mx, 0.0f);
        right = std::min(right + mx, 1.0f);
        top = std::max(top - my, 0.0f);
        bottom = std::min(bottom + my, 1.0f);
        // A sound box lies inside the frame already; a face with a NaN or a
        // huge coordinate would otherwise make the loops below run for ages.
        const int64_t px0 = std::max(TruncateToInt32(w * left), 0);
        // A NaN edge truncates to INT32_MIN: the max with 0 keeps the start at 0, and the min
        // keeps the end at INT32_MIN, so that face adds no points.
        const int64_t px1 = std::min(TruncateToInt32(w * right), width);
        const int64_t py0 = std::max(TruncateToInt32(h * top), 0);
        const int64_t py1 = std::min(TruncateToInt32(h * bottom), height);
        for (int64_t py = py0; py < py1 && points.size() < limit; py += sy)
            for (int64_t px = px0; px < px1; px += sx)
                points.push_back({(static_cast<float>(px) + 0.5f) / w, (static_cast<float>(py) + 0.5f) / h});
    }
}

void AppendUniformCandidates(uint32_t seedBase, Rand15& generator, std::vector<CenterPoint>& points) {
    // Reseeding here makes the uniform points depend only on seedBase, not on earlier use of the
    // generator.
    generator.Seed(seedBase + kCenterSeedSalt);
    // The loop runs for twice the table size, 1200 points, with x drawn before y.
    for (int i = 0; i < 2 * kCenterCount; ++i) {
        const float x = Draw(generator);
        points.push_back({x, Draw(generator)});
    }
}

void DrawCenterTable(uint32_t seedBase, const std::vector<CenterPoint>& candidates, Rand15& generator,
                     CenterTable& table) {
    // This is the same seed as the uniform candidates use, so each table's draws restart the
    // sequence.
    generator.Seed(seedBase + kCenterSeedSalt);
    const auto n = static_cast<uint32_t>(candidates.size());
    for (CenterEntry& entry : table) {
        const int32_t r = generator.Next();
        if (n != 0) {
            // Joining two 15-bit draws gives an index up to 2^30 - 1, so candidate lists longer
            // than 32768 stay reachable. For example, r = 1 and a second draw of 2 give 32768 ^ 2
            // = 32770.
            const uint32_t mixed = (static_cast<uint32_t>(r) << 15) ^ static_cast<uint32_t>(generator.Next());
            const CenterPoint& p = candidates[mixed % n];
            entry = {p.x, p.y, 0.0f, 1.0f};
        } else {
            const float x = static_cast<float>(r) / 32767.0f;
            // Both branches take two draws per entry, so the generator's position for each entry
            // does not depend on whether candidates exist.
            entry = {x, Draw(generator), 0.0f, 1.0f};
        }
    }
}

}  // namespace facemosaic
