/*
 * Tests for the face mosaic effect and the I420 frame copy. The effect is initialized over a
 * temporary folder of .conf files, and each selection is checked for the brush path it yields;
 * initialized with no folder, it is checked for the default root it logs. CopyI420Frame runs on
 * planes whose stride is three bytes wider than a row, so every byte past a row's width must keep
 * its seeded value. It also runs on destinations given by their last row with negative strides,
 * which must come out upside down.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "frame/copy_i420_frame.h"
#include "effect/video_ai_face_mosaic.h"
#include "log_capture.h"
#include "platform/module.h"
#include "temp_folder.h"

namespace {

using facemosaic::VideoAIFaceMosaic;

TEST(VideoAIFaceMosaic, BrushPathFollowsTheSelection) {
    TempFolder root;
    // Only entry 1 has both the MaterialBrush family and a BRUSH name; entry 2 has no family,
    // entry 3 a differently written family and no brush, and entry 4 a 300-character brush name.
    root.Write("Pixel/a.conf", R"({"ID": 1, "FAMILY": "MaterialBrush", "BRUSH": "brush.png"})");
    root.Write("Plain/a.conf", R"({"ID": 2, "BRUSH": "brush.png"})");
    root.Write("NoBrush/a.conf", R"({"ID": 3, "FAMILY": "MATERIAL_BRUSH"})");
    root.Write("Long/a.conf", R"({"ID": 4, "FAMILY": "MaterialBrush", "BRUSH": ")" + std::string(300, 'b') + "\"}");

    VideoAIFaceMosaic effect;
    ASSERT_EQ(effect.Initialize(1, root.Wide().c_str()), 0);
    // Before any selection the path is empty.
    EXPECT_EQ(effect.BrushPath(), u"");
    ASSERT_EQ(effect.SelectEffectByID(1), 0);
    EXPECT_EQ(effect.BrushPath(), root.Wide() + u"/Pixel/brush.png");
    ASSERT_EQ(effect.SelectEffectByID(2), 0);
    EXPECT_EQ(effect.BrushPath(), u"");
    // Entry 1 is selected again before 3, so the empty result shows that a selection with no brush
    // clears the earlier path.
    ASSERT_EQ(effect.SelectEffectByID(1), 0);
    ASSERT_EQ(effect.SelectEffectByID(3), 0);
    EXPECT_EQ(effect.BrushPath(), u"");
    // Names are never cut at a fixed length.
    ASSERT_EQ(effect.SelectEffectByID(4), 0);
    EXPECT_EQ(effect.BrushPath(), root.Wide() + u"/Long/" + std::u16string(300, u'b'));
}

TEST(VideoAIFaceMosaic, DefaultRootIsBesideTheExecutable) {
    LogCapture log;
    VideoAIFaceMosaic effect;
    ASSERT_EQ(effect.Initialize(1, nullptr), 0);
    const std::u16string exe = platform::ExecutablePath();
    const std::u16string expected = exe.substr(0, exe.rfind(u'/')) + u"/EffectPlug/EffectShaders/AI_FACE_MOSAIC";
    const std::string expectedUtf8(expected.begin(), expected.end());  // the build path is ASCII
    EXPECT_EQ(log.Count("[VideoEffect] LoadEffectsFromFolder: scanning '" + expectedUtf8 + "'\n"), 1u);
}

// Planes with a distinct guard byte after each row, to catch writes past the width.
struct Plane {
    int32_t width, height, stride;
    std::vector<uint8_t> bytes;
    // Stride is the width plus three, leaving three guard bytes per row; seed plus seven times the
    // index makes neighbouring bytes differ, so a shifted copy shows.
    Plane(int32_t w, int32_t h, uint8_t seed) : width(w), height(h), stride(w + 3), bytes(size_t(stride) * h) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    uint8_t* Row(int32_t y) { return bytes.data() + size_t(y) * size_t(stride); }
};

TEST(CopyI420Frame, OddSizesCopyRoundedUpChromaAndNothingElse) {
    struct Size {
        int32_t width, height;
    };
    for (const Size size : {Size{5, 3}, Size{1, 1}, Size{2, 2}, Size{17, 9}, Size{0, 4}, Size{4, 0}}) {
        // Chroma sides round up, so 5x3 gives 3x2 chroma; a side of 0 gives empty planes, where
        // nothing may be written.
        const int32_t cw = (size.width + 1) / 2, ch = (size.height + 1) / 2;
        Plane sy(size.width, size.height, 1), su(cw, ch, 2), sv(cw, ch, 3);
        Plane dy(size.width, size.height, 9), du(cw, ch, 8), dv(cw, ch, 7);
        // Copies taken before the call hold the luma and U guard bytes the copy must leave alone.
        const Plane before = dy, beforeU = du;
        facemosaic::CopyI420Frame({sy.bytes.data(), sy.stride, su.bytes.data(), su.stride, sv.bytes.data(), sv.stride,
                                   size.width, size.height},
                                  {dy.bytes.data(), dy.stride, du.bytes.data(), du.stride, dv.bytes.data(), dv.stride,
                                   size.width, size.height});
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < sy.stride; ++x)
                EXPECT_EQ(dy.Row(y)[x], x < size.width ? sy.Row(y)[x] : before.bytes[size_t(y) * dy.stride + x]);
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < su.stride; ++x) {
                EXPECT_EQ(du.Row(y)[x], x < cw ? su.Row(y)[x] : beforeU.bytes[size_t(y) * du.stride + x]);
                if (x < cw) {
                    EXPECT_EQ(dv.Row(y)[x], sv.Row(y)[x]);
                }
            }
    }
}

TEST(CopyI420Frame, NegativeStridesFlipTheFrame) {
    constexpr int32_t w = 6, h = 4;
    Plane sy(w, h, 1), su(3, 2, 2), sv(3, 2, 3);
    Plane dy(w, h, 0), du(3, 2, 0), dv(3, 2, 0);
    facemosaic::CopyI420Frame({sy.bytes.data(), sy.stride, su.bytes.data(), su.stride, sv.bytes.data(), sv.stride, w, h},
                              {dy.Row(h - 1), -dy.stride, du.Row(1), -du.stride, dv.Row(1), -dv.stride, w, h});
    for (int32_t y = 0; y < h; ++y)
        EXPECT_TRUE(std::equal(sy.Row(y), sy.Row(y) + w, dy.Row(h - 1 - y)));
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_TRUE(std::equal(su.Row(y), su.Row(y) + 3, du.Row(1 - y)));
        EXPECT_TRUE(std::equal(sv.Row(y), sv.Row(y) + 3, dv.Row(1 - y)));
    }
}

}  // namespace
