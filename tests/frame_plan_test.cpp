// A frame's plan: which of the host's faces the passes use, and the regions a
// bounded effect changes and reads, worked out once for every pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "facemosaic/face_region.h"
#include "facemosaic/frame_plan.h"

namespace {

using facemosaic::EffectEntry;
using facemosaic::FaceRegion;
using facemosaic::FramePlan;
using facemosaic::FramePlanInputs;
using facemosaic::FrameRegion;
using facemosaic::RegionRect;

// Turns a missing region into an empty list, so a null plan region compares equal to an expected
// region with no rectangles.
std::vector<RegionRect> Rects(const FrameRegion* region) {
    return region ? std::vector<RegionRect>(region->begin(), region->end()) : std::vector<RegionRect>{};
}

// Compares all four fields exactly, since the plan must hand back the host's usable faces
// unchanged.
bool SameFace(const FaceRect& a, const FaceRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Sets only the two bounded fields, leaving every other field of the entry at its default.
EffectEntry Bounded(int32_t margin, int32_t reach) {
    EffectEntry entry;
    entry.boundedMargin = margin;
    entry.sourceReach = reach;
    return entry;
}

TEST(FramePlan, KeepsTheUsableFacesInTheHostsOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const FaceRect a{10, 10, 20, 20}, b{-30, 5, 40, 12}, c{60, 70, 8, 9};
    struct Case {
        const char* name;
        std::vector<FaceRect> faces;
        int32_t count;  // as the host says it
        std::vector<FaceRect> want;
    };
    // The second case hides a, b and c among a NaN x, a zero width, a negative height, an infinite
    // x and a 2e7 width; only a, b and c, in the host's order, must come through.
    const Case cases[] = {
        {"all usable", {a, b, c}, 3, {a, b, c}},
        {"unusable ones left out",
         {{nan, 10, 20, 20}, a, {10, 10, 0, 20}, b, {10, 10, 20, -1}, {inf, 0, 1, 1}, {0, 0, 2e7f, 1}, c},
         8,
         {a, b, c}},
        {"only the counted ones", {a, b, c}, 2, {a, b}},
        {"a negative count", {a, b}, -3, {}},
        {"none usable", {{nan, 10, 20, 20}, {10, 10, 0, 0}}, 2, {}},
    };
    // One plan is reused for every case, so each Make must replace the previous frame's faces
    // rather than add to them.
    FramePlan plan;
    for (const Case& k : cases) {
        // The inputs are faces, count, width, height, feather and reverse, matching the order used
        // with feather and reverse further down.
        plan.Make({k.faces.data(), k.count, 100, 100, 0, 0}, Bounded(0, 0));
        ASSERT_EQ(plan.Faces().size(), k.want.size()) << k.name;
        for (size_t i = 0; i < k.want.size(); ++i) EXPECT_TRUE(SameFace(plan.Faces()[i], k.want[i])) << k.name;
    }
    // A null list with a positive count must give no faces and a plan that changes nothing.
    plan.Make({nullptr, 3, 100, 100, 0, 0}, Bounded(0, 0));
    EXPECT_TRUE(plan.Faces().empty()) << "no list at all";
    EXPECT_TRUE(plan.ChangesNothing());
}

TEST(FramePlan, LooksAtNoMoreFacesThanOneMaskDrawTakes) {
    // Two faces more than one mask draw takes; the plan must stop at kMaxMaskFaces.
    std::vector<FaceRect> faces(size_t(facemosaic::kMaxMaskFaces) + 2, FaceRect{1, 1, 2, 2});
    FramePlan plan;
    plan.Make({faces.data(), int32_t(faces.size()), 64, 64, 0, 0}, Bounded(0, 0));
    EXPECT_EQ(plan.Faces().size(), size_t(facemosaic::kMaxMaskFaces));
}

TEST(FramePlan, BoundsTheFrameOnlyForABoundedEffectWithoutReverse) {
    // The second face has a NaN x, so the expected regions are built from the first face alone.
    const std::vector<FaceRect> faces{{40, 30, 20, 24}, {std::nanf(""), 0, 1, 1}};
    const std::vector<FaceRect> usable{faces[0]};
    const int32_t width = 200, height = 160, feather = 50;
    const float scale = facemosaic::MaskQuadScale(feather);
    struct Case {
        const char* name;
        int32_t margin, reach, reverse;
        bool bounded, sourceBounded;
    };
    const int32_t unbounded = EffectEntry::kUnbounded;
    // A region is expected only when the margin is bounded and reverse is 0; a source region also
    // needs a bounded reach.
    const Case cases[] = {
        {"bounded, reading near", 6, 30, 0, true, true},
        {"bounded, reading anywhere", 6, unbounded, 0, true, false},
        {"unbounded", unbounded, 30, 0, false, false},
        {"reverse paints around the faces", 6, 30, 1, false, false},
    };
    FramePlan plan;
    for (const Case& c : cases) {
        plan.Make({faces.data(), int32_t(faces.size()), width, height, feather, c.reverse}, Bounded(c.margin, c.reach));
        EXPECT_FLOAT_EQ(plan.QuadScale(), scale) << c.name;
        EXPECT_FALSE(plan.ChangesNothing()) << c.name;
        ASSERT_EQ(plan.Bounded() != nullptr, c.bounded) << c.name;
        ASSERT_EQ(plan.Mask() != nullptr, c.bounded) << c.name;
        ASSERT_EQ(plan.Source() != nullptr, c.sourceBounded) << c.name;
        if (!c.bounded) continue;
        const FrameRegion region = FaceRegion(usable, scale, c.margin, width, height);
        EXPECT_EQ(Rects(plan.Bounded()), Rects(&region)) << c.name;
        // The mask region is the bounded region grown by the margin plus two pixels, clipped to
        // the frame.
        const FrameRegion mask = region.Grown(c.margin + 2, width, height);
        EXPECT_EQ(Rects(plan.Mask()), Rects(&mask)) << c.name;
        if (!c.sourceBounded) continue;
        // Reach is taken per thousand of the height, plus four pixels: with height 160 and reach
        // 30, 4800 / 1000 = 4.8 rounds up to 5, so the region grows by 9.
        const FrameRegion source = region.Grown(int32_t(std::ceil(height * c.reach / 1000.0)) + 4, width, height);
        EXPECT_EQ(Rects(plan.Source()), Rects(&source)) << c.name;
    }
}

TEST(FramePlan, AFaceOutsideTheFrameChangesNothing) {
    const std::vector<FaceRect> faces{{-400, 10, 100, 100}};
    FramePlan plan;
    // The face is usable, so Faces keeps it, but it lies entirely left of the frame, so its region
    // is empty and the plan changes nothing.
    plan.Make({faces.data(), 1, 160, 120, 0, 0}, Bounded(0, 0));
    EXPECT_EQ(plan.Faces().size(), 1u);
    EXPECT_TRUE(plan.ChangesNothing());
    // The next frame's plan is its own.
    const std::vector<FaceRect> inside{{40, 40, 20, 20}};
    // Remaking the same plan must drop the outside face and take only the new one.
    plan.Make({inside.data(), 1, 160, 120, 0, 0}, Bounded(0, 0));
    EXPECT_FALSE(plan.ChangesNothing());
    ASSERT_EQ(plan.Faces().size(), 1u);
    EXPECT_TRUE(SameFace(plan.Faces()[0], inside[0]));
}

}  // namespace
