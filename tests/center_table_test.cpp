// The centre table of brush effects against a reference model written
// apart from the library: 64-bit arithmetic reduced modulo 2^32, truncation
// through double, and the generator's recurrence spelled out.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "facemosaic/center_table.h"

namespace {

using namespace facemosaic;

// Reference built only from 64-bit arithmetic. The state starts at 1, and each draw sets state =
// (state * 214013 + 2531011) mod 2^32 and returns bits 16 to 30. From state 1 the first draw is
// 2745024 / 65536 = 41.
struct Model {
    uint64_t state = 1;
    int32_t Rand() {
        state = (state * 214013 + 2531011) % 4294967296ull;
        return int32_t(state / 65536 % 32768);
    }
    // Truncates through double. NaN and anything outside [-2^31, 2^31) give INT32_MIN, so -0.5
    // gives 0 and 2^31 gives INT32_MIN.
    static int64_t T(float v) {
        const double d = v;
        if (std::isnan(d) || d >= 2147483648.0 || d < -2147483648.0) return -2147483648ll;
        return int64_t(std::trunc(d));
    }
    // Reduces modulo 2^32 through the unsigned cast, so -1 becomes 4294967295.
    static uint64_t Wrap(int64_t v) { return uint64_t(v) % 4294967296ull; }
    // For 1280 by 720 with variant 0: 720 * 11 + 1280 * 7 = 7920 + 8960 = 16880, the value the
    // seed-base test expects.
    static uint32_t Base(int64_t w, int64_t h, int64_t variant) { return uint32_t(Wrap(h * 11 + w * 7 + variant * 131)); }
    static uint32_t Key(uint32_t base, const std::vector<FaceRect>& faces) {
        // The key starts from base * 131 plus the face count. It then folds in each face's four
        // fields, each quartered and truncated, multiplying by 131 modulo 2^32 at every step.
        uint64_t k = Wrap(int64_t(base) * 131 + int64_t(faces.size()));
        for (const FaceRect& f : faces)
            for (const float v : {f.x, f.y, f.width, f.height}) k = (k * 131 + Wrap(T(v * 0.25f))) % 4294967296ull;
        return uint32_t(k);
    }
    // The reference table, candidates given.
    std::vector<std::pair<float, float>> Table(uint32_t base, const std::vector<std::pair<float, float>>& cand) {
        // Each table is drawn from base plus the salt, whatever the generator held before; 16880
        // plus the salt gives 1297321200.
        state = (uint64_t(base) + 0x4D534B00) % 4294967296ull;
        std::vector<std::pair<float, float>> out;
        for (int i = 0; i < 600; ++i) {
            const int32_t r = Rand();
            // Without candidates each entry takes two draws, x then y, each divided by 32767 so
            // both lie in [0, 1].
            if (cand.empty()) {
                const float x = float(r) / 32767.0f;
                out.emplace_back(x, float(Rand()) / 32767.0f);
            } else {
                // With candidates, two draws make one index: the first is shifted up 15 bits,
                // XORed with the second and reduced modulo the count. Draws of 1 and 2 give 32770.
                const uint64_t j = ((uint64_t(r) * 32768) % 4294967296ull ^ uint64_t(Rand())) % cand.size();
                out.push_back(cand[j]);
            }
        }
        return out;
    }
};

std::vector<std::pair<float, float>> Candidates(int32_t width, int32_t height, const std::vector<FaceRect>& faces) {
    std::vector<CenterPoint> points;
    AppendFaceCandidates(width, height, faces.data(), int32_t(faces.size()), points);
    std::vector<std::pair<float, float>> out;
    for (const CenterPoint& p : points) out.emplace_back(p.x, p.y);
    return out;
}

// Floats must match exactly, and every entry must have z 0 and w 1, so any drift in the arithmetic
// fails.
void ExpectTableIs(const CenterTable& table, const std::vector<std::pair<float, float>>& model) {
    ASSERT_EQ(model.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        ASSERT_EQ(table[i].x, model[i].first) << i;
        ASSERT_EQ(table[i].y, model[i].second) << i;
        ASSERT_EQ(table[i].z, 0.0f);
        ASSERT_EQ(table[i].w, 1.0f);
    }
}

TEST(CenterTable, GeneratorFollowsTheRuntimeSequence) {
    Rand15 generator;
    for (const int32_t expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(generator.Next(), expected);
    Model model;
    // Seeds 0 and 0xFFFFFFFF exercise the recurrence's wrap at both ends of the state.
    for (const uint32_t seed : {0u, 1297321200u, 0xFFFFFFFFu}) {
        generator.Seed(seed);
        model.state = seed;
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(generator.Next(), model.Rand()) << seed << " draw " << i;
    }
}

TEST(CenterTable, TruncationGivesTheLowestIntegerForWhatDoesNotFit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float in;
        int32_t out;
    } cases[] = {{25.75f, 25},       {-25.75f, -25},          {0.0f, 0},
                 {-0.5f, 0},         {2147483520.0f, 2147483520}, {2147483648.0f, INT32_MIN},
                 {-2147483648.0f, INT32_MIN}, {-2147483904.0f, INT32_MIN}, {1e30f, INT32_MIN},
                 {inf, INT32_MIN},   {-inf, INT32_MIN},       {nan, INT32_MIN}};
    // 2147483520 is the largest float below 2^31 and comes through whole. 2^31 and anything beyond
    // the range fall to INT32_MIN.
    for (const auto& c : cases) EXPECT_EQ(TruncateToInt32(c.in), c.out) << c.in;
}

TEST(CenterTable, SeedBaseAndKeyMatchTheModel) {
    EXPECT_EQ(CenterSeedBase(1280, 720, 0), 16880u);
    EXPECT_EQ(CenterSeedBase(1280, 720, 0) + kCenterSeedSalt, 1297321200u);
    EXPECT_EQ(CenterSeedBase(1920, 1080, 3), Model::Base(1920, 1080, 3));
    // Extreme sizes and variants overflow the sum, and both sides must wrap it the same way.
    EXPECT_EQ(CenterSeedBase(INT32_MAX, INT32_MAX, INT32_MIN), Model::Base(INT32_MAX, INT32_MAX, INT32_MIN));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN, 1e12 and a negative height all pass through truncation into the key.
    const std::vector<FaceRect> faces = {{101, 40, 200, 260}, {-7.5f, 1e12f, nan, -3}, {1700, 900, 300, 300}};
    const uint32_t base = CenterSeedBase(1920, 1080, 1);
    EXPECT_EQ(CenterLayoutKey(base, faces.data(), 3), Model::Key(base, faces));
    EXPECT_EQ(CenterLayoutKey(base, nullptr, 0), Model::Key(base, {}));

    // Face coordinates count at a resolution of four pixels.
    const auto keyAt = [&](float x) {
        const FaceRect face{x, 40, 200, 260};
        return CenterLayoutKey(base, &face, 1);
    };
    // Quartered, 101, 102 and 103 all truncate to 25, while 104 gives 26.
    EXPECT_EQ(keyAt(101), keyAt(102));
    EXPECT_EQ(keyAt(101), keyAt(103));
    EXPECT_NE(keyAt(103), keyAt(104));
}

TEST(CenterTable, SmallFaceGivesTwentyFiveCandidatesAndEveryEntryIsOne) {
    const std::vector<FaceRect> faces = {{0, 0, 10, 10}};
    const auto cand = Candidates(100, 100, faces);
    // In a 100 by 100 frame the candidates fall on every second pixel centre of the face, (0.5 +
    // 2k) / 100 for k from 0 to 4, which gives five by five.
    ASSERT_EQ(cand.size(), 25u);
    const std::set<float> coords = {0.005f, 0.025f, 0.045f, 0.065f, 0.085f};
    for (const auto& [x, y] : cand) {
        EXPECT_TRUE(coords.count(x)) << x;
        EXPECT_TRUE(coords.count(y)) << y;
    }
    std::vector<CenterPoint> points;
    AppendFaceCandidates(100, 100, faces.data(), 1, points);
    Rand15 generator;
    CenterTable table{};
    const uint32_t base = CenterSeedBase(100, 100, 0);
    DrawCenterTable(base, points, generator, table);
    Model model;
    ExpectTableIs(table, model.Table(base, cand));
    for (const CenterEntry& e : table) EXPECT_TRUE(coords.count(e.x) && coords.count(e.y));
}

TEST(CenterTable, LargeFramesSampleEveryFourthPixelWithinTheGrownBox) {
    // 1920 wide and 1080 high: both sides above 1000. The box grows by 5 % of
    // the face on each side: 200 + 2 * 10 by 100 + 2 * 5.
    const auto cand = Candidates(1920, 1080, {{400, 300, 200, 100}});
    ASSERT_FALSE(cand.empty());
    std::set<float> xs, ys;
    for (const auto& [x, y] : cand) xs.insert(x), ys.insert(y);
    EXPECT_EQ(xs.size(), 55u);  // 390..609 in steps of 4
    EXPECT_EQ(ys.size(), 28u);  // 295..404 in steps of 4
    // The first column and first row sit at pixel centres, 390.5 and 295.5, scaled to the frame.
    EXPECT_EQ(*xs.begin(), 390.5f / 1920.0f);
    EXPECT_EQ(*ys.begin(), 295.5f / 1080.0f);
    EXPECT_EQ(cand.size(), xs.size() * ys.size());
    // A face at the edge is cut to the frame; a smaller frame steps by 2:
    // x from 595 to 639 (23 columns), y from about 335 to 359 (13 rows).
    const auto edge = Candidates(640, 360, {{600, 340, 100, 100}});
    EXPECT_EQ(edge.size(), size_t(23 * 13));
    for (const auto& [x, y] : edge) EXPECT_TRUE(x < 1.0f && y < 1.0f);
}

TEST(CenterTable, ReverseDrawsFromUniformPointsOfTheSameSeed) {
    const uint32_t base = CenterSeedBase(1280, 720, 2);
    Rand15 generator;
    std::vector<CenterPoint> points;
    AppendUniformCandidates(base, generator, points);
    // The 1200 uniform points take 2400 draws from the generator seeded with base plus the salt, x
    // before y.
    ASSERT_EQ(points.size(), 1200u);
    Model model;
    model.state = base + 0x4D534B00u;
    std::vector<std::pair<float, float>> uniform;
    for (int i = 0; i < 1200; ++i) {
        const float x = float(model.Rand()) / 32767.0f;
        uniform.emplace_back(x, float(model.Rand()) / 32767.0f);
    }
    for (size_t i = 0; i < points.size(); ++i) ASSERT_EQ(std::make_pair(points[i].x, points[i].y), uniform[i]);
    CenterTable table{};
    // The model's table restarts from base plus the salt, so the table drawn after the 2400 draws
    // must match a fresh start from that seed.
    DrawCenterTable(base, points, generator, table);
    ExpectTableIs(table, model.Table(base, uniform));

    // Without candidates each entry is a fresh pair of draws.
    DrawCenterTable(base, {}, generator, table);
    ExpectTableIs(table, model.Table(base, {}));
}

TEST(CenterTable, HostileFacesStayBoundedAndFinishAtOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<FaceRect> faces = {{nan, nan, 10, 10}, {-inf, -inf, inf, inf}, {1e30f, 0, 10, 10},
                                   {-1e30f, -1e30f, 2e30f, 2e30f}, {50, 50, -100, -100}};
    // Faces that are non-finite, huge or negative may give no more candidates than the frame has
    // pixels.
    EXPECT_LE(Candidates(1920, 1080, faces).size(), size_t(1920 * 1080));
    // Many whole-frame faces: the list stops growing near width * height points.
    faces.assign(5000, FaceRect{0, 0, 640, 360});
    const auto start = std::chrono::steady_clock::now();
    const auto many = Candidates(640, 360, faces);
    // The list may run past width * height by at most 320 points before it stops.
    EXPECT_LE(many.size(), size_t(640 * 360 + 320));
    EXPECT_GE(many.size(), size_t(640 * 360));
    // The time limit checks that the 5000 faces are not each sampled in full.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
