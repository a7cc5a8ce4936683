// The region a bounded effect may change: the faces' mask quads, grown,
// clipped, on even coordinates, merged into a few rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "facemosaic/face_region.h"

namespace {

using facemosaic::FaceRegion;
using facemosaic::FrameRegion;
using facemosaic::RegionRect;

// What every region must be, whatever the faces: rectangles inside the
// frame, on even coordinates but at an odd frame edge, apart from each other,
// and holding every usable face's grown quad where it lies in the frame.
void ExpectSound(const FrameRegion& region, const std::vector<FaceRect>& faces, float scale, int32_t margin,
                 int32_t width, int32_t height) {
    ASSERT_LE(region.count, FrameRegion::kMaxRects);
    for (const RegionRect& r : region) {
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height);
        EXPECT_TRUE(r.left < r.right && r.top < r.bottom);
        EXPECT_EQ(r.left % 2, 0);
        EXPECT_EQ(r.top % 2, 0);
        EXPECT_TRUE(r.right % 2 == 0 || r.right == width);
        EXPECT_TRUE(r.bottom % 2 == 0 || r.bottom == height);
        for (const RegionRect& o : region) {
            if (&o == &r) continue;
            EXPECT_FALSE(r.left <= o.right && o.left <= r.right && r.top <= o.bottom && o.top <= r.bottom)
                << "rectangles that touch are merged";
        }
    }
    for (const FaceRect& f : faces) {
        if (!facemosaic::IsUsableFace(f)) continue;
        const double ex = f.width * 0.5 * scale + margin + 1, ey = f.height * 0.5 * scale + margin + 1;
        const double cx = f.x + f.width * 0.5, cy = f.y + f.height * 0.5;
        const int32_t left = int32_t(std::max(0.0, std::floor(cx - ex))), top = int32_t(std::max(0.0, std::floor(cy - ey)));
        const int32_t right = int32_t(std::min<double>(width, std::ceil(cx + ex)));
        const int32_t bottom = int32_t(std::min<double>(height, std::ceil(cy + ey)));
        if (left >= right || top >= bottom) continue;
        bool held = false;
        for (const RegionRect& r : region)
            held |= r.left <= left && r.top <= top && r.right >= right && r.bottom >= bottom;
        EXPECT_TRUE(held) << "face at " << f.x << "," << f.y;
    }
}

TEST(FaceRegion, HoldsTheGrownQuadsOnEvenCoordinates) {
    struct Case {
        const char* name;
        std::vector<FaceRect> faces;
        float scale;
        int32_t margin, width, height;
        std::vector<RegionRect> want;
    };
    const Case cases[] = {
        // Quad 10.5..40.5 x 20.25..60.25, two pixels more, rounded out to even.
        {"one face", {{10.5f, 20.25f, 30, 40}}, 1.0f, 0, 100, 100, {{8, 18, 44, 64}}},
        {"feather and margin", {{40, 40, 20, 20}}, 1.5f, 8, 100, 100, {{24, 24, 76, 76}}},
        {"odd frame edges", {{90, 80, 20, 30}}, 1.0f, 0, 101, 99, {{88, 78, 101, 99}}},
        {"overlapping faces merge", {{10, 10, 20, 20}, {25, 15, 20, 20}}, 1.0f, 0, 100, 100, {{8, 8, 48, 38}}},
        {"faces apart stay apart", {{0, 0, 10, 10}, {60, 60, 10, 10}}, 1.0f, 0, 100, 100,
         {{0, 0, 12, 12}, {58, 58, 72, 72}}},
        {"a face between two joins them", {{0, 0, 10, 10}, {40, 40, 10, 10}, {5, 5, 36, 36}}, 1.0f, 0, 100, 100,
         {{0, 0, 52, 52}}},
        {"faces outside the frame", {{-50, 10, 20, 20}, {10, 200, 20, 20}}, 1.0f, 0, 100, 100, {}},
        {"a face past every edge", {{-5e6f, -5e6f, 1e7f, 1e7f}}, 1.5f, 0, 64, 48, {{0, 0, 64, 48}}},
        {"an empty frame", {{0, 0, 10, 10}}, 1.0f, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const FrameRegion region =
            FaceRegion(c.faces, c.scale, c.margin, c.width, c.height);
        EXPECT_EQ(std::vector<RegionRect>(region.begin(), region.end()), c.want) << c.name;
        ExpectSound(region, c.faces, c.scale, c.margin, c.width, c.height);
    }
    EXPECT_EQ(FaceRegion({}, 1.0f, 0, 100, 100).count, 0);
}

TEST(FaceRegion, ACrowdOfFacesApartKeepsARectangleEach) {
    // Forty faces spread over a 1080p frame: merging any two would add the
    // pixels between them to every pass.
    std::vector<FaceRect> faces;
    for (int i = 0; i < 40; ++i) faces.push_back({50.0f + float(i % 10) * 180.0f, 50.0f + float(i / 10) * 250.0f, 20, 20});
    const FrameRegion region = FaceRegion(faces, 1.0f, 0, 1920, 1080);
    EXPECT_EQ(region.count, 40);
    ExpectSound(region, faces, 1.0f, 0, 1920, 1080);
    for (const RegionRect& r : region) EXPECT_EQ(r.Area(), 24 * 24);
}

TEST(FaceRegion, MoreFacesThanTheLimitMergeTheCheapestPairs) {
    std::vector<FaceRect> faces;
    for (int i = 0; i < 4 * FrameRegion::kMaxRects; ++i)
        faces.push_back({float(i % 32) * 50.0f, float(i / 32) * 40.0f, 10, 10});
    const FrameRegion region = FaceRegion(faces, 1.0f, 0, 1600, 320);
    EXPECT_EQ(region.count, FrameRegion::kMaxRects);
    ExpectSound(region, faces, 1.0f, 0, 1600, 320);
    // Far fewer pixels than the frame: the merges took the cheapest pairs.
    int64_t area = 0;
    for (const RegionRect& r : region) area += r.Area();
    EXPECT_LT(area, 1600 * 320 / 2);
}

TEST(FrameRegion, ScaledOntoTheCanvasGrowsTwoTexels) {
    FrameRegion region;
    region.rects[0] = {100, 50, 300, 250};
    region.rects[1] = {0, 0, 1920, 1080};
    region.count = 2;
    const FrameRegion canvas = region.Scaled(1920, 1080, 384, 216);
    ASSERT_EQ(canvas.count, 2);
    EXPECT_EQ(canvas.rects[0], (RegionRect{18, 8, 62, 52}));
    EXPECT_EQ(canvas.rects[1], (RegionRect{0, 0, 384, 216}));
    EXPECT_TRUE(region.Covers(1920, 1080));
    region.rects[1].bottom = 1078;
    EXPECT_FALSE(region.Covers(1920, 1080));
}

}  // namespace
