// An effects root whose folder names hold characters that no ANSI code page
// of a Western-language Windows can represent: every effect must still load,
// compile its shaders and find its brush. The same test runs on Windows (under
// Wine) and elsewhere, through the exported functions only, with the
// diagnostic effects that Wine's compiler takes.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Text = std::basic_string<VideoEffectChar>;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A grey I420 frame with tightly packed planes: a luma ramp over neutral
// chroma, which the round trip through RGBA gives back unchanged.
struct GreyFrame {
    static constexpr int32_t kWidth = 64, kHeight = 40, kChromaWidth = 32, kChromaHeight = 20;
    std::vector<uint8_t> y = std::vector<uint8_t>(kWidth * kHeight);
    std::vector<uint8_t> u = std::vector<uint8_t>(kChromaWidth * kChromaHeight, 128);
    std::vector<uint8_t> v = u;

    GreyFrame() {
        for (int32_t row = 0; row < kHeight; ++row)
            for (int32_t x = 0; x < kWidth; ++x) y[size_t(row * kWidth + x)] = uint8_t(64 + (x + row) % 128);
    }
};

// The face on even coordinates, so that whole chroma blocks lie inside or outside it.
constexpr FaceRect kFace{16, 8, 24, 16};
bool InFace(int32_t x, int32_t y) { return x >= 16 && x < 40 && y >= 8 && y < 24; }

struct Outcome {
    size_t changedOutside = 0;  // any sample outside the face that moved
    size_t unpaintedInside = 0; // chroma blocks inside the face not in the effect's colour
};

// Runs one frame and compares it with the source: outside the face it must be
// an exact copy; inside, every chroma block must have left the neutral grey
// towards red or orange (V well above 128).
Outcome RunAndCompare(VideoEffectHandle handle) {
    const GreyFrame in;
    GreyFrame out;
    out.y.assign(out.y.size(), 0x5A);
    out.u.assign(out.u.size(), 0xA5);
    out.v.assign(out.v.size(), 0xA5);
    EXPECT_EQ(ProcessVideoEffect_(handle, in.y.data(), GreyFrame::kWidth, in.u.data(), GreyFrame::kChromaWidth,
                                  in.v.data(), GreyFrame::kChromaWidth, GreyFrame::kWidth, GreyFrame::kHeight,
                                  out.y.data(), GreyFrame::kWidth, out.u.data(), GreyFrame::kChromaWidth,
                                  out.v.data(), GreyFrame::kChromaWidth, &kFace, 1),
              0);
    Outcome outcome;
    for (int32_t row = 0; row < GreyFrame::kHeight; ++row)
        for (int32_t x = 0; x < GreyFrame::kWidth; ++x) {
            const size_t i = size_t(row * GreyFrame::kWidth + x);
            if (!InFace(x, row)) outcome.changedOutside += in.y[i] != out.y[i];
        }
    for (int32_t row = 0; row < GreyFrame::kChromaHeight; ++row)
        for (int32_t x = 0; x < GreyFrame::kChromaWidth; ++x) {
            const size_t i = size_t(row * GreyFrame::kChromaWidth + x);
            if (InFace(x * 2, row * 2))
                outcome.unpaintedInside += out.v[i] < 170;
            else
                outcome.changedOutside += (in.u[i] != out.u[i]) + (in.v[i] != out.v[i]);
        }
    return outcome;
}

int32_t IndexOfKey(VideoEffectHandle handle, const Text& key) {
    VideoEffectChar text[FACEMOSAIC_INFO_TEXT_MAX];
    for (int32_t i = 0; i < GetVideoEffectCount_(handle); ++i)
        if (GetVideoEffectInfo_(handle, i, nullptr, text) == 0 && Text(text) == key) return i;
    return -1;
}

TEST(UnicodeEffectsRoot, EveryEffectLoadsRendersAndFindsItsBrush) {
#if defined(_WIN32)
    // Under a UTF-8 code page every name converts, and the test would prove nothing.
    ASSERT_NE(GetACP(), static_cast<UINT>(CP_UTF8));
#endif
    TempFolder temp;
    const fs::path root = temp.Path() / fs::path(u8"r\u00f4ot-\U0001F600");
    const fs::path blendFolder = root / fs::path(u8"\u9854-blend");
    const fs::path brushFolder = root / fs::path(u8"\U0001F3A8\u7B46");
    const fs::path diagnostics(FACEMOSAIC_DIAGNOSTIC_EFFECTS);
    fs::create_directories(root);
    fs::copy(diagnostics / "blend", blendFolder, fs::copy_options::recursive);
    fs::copy(diagnostics / "brush", brushFolder, fs::copy_options::recursive);

    const Text rootText = root.string<VideoEffectChar>();
    VideoEffectHandle handle = CreateVideoEffectProcess_(0, 0, rootText.c_str());
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(GetVideoEffectCount_(handle), 3);

    // The direct blend, selected by its ID: its shader folder lies below both names.
    ASSERT_EQ(SelectVideoEffectByID_(handle, 2), 0);
    ASSERT_EQ(IndexOfKey(handle, Text{'b', 'l', 'e', 'n', 'd'}), 1);
    ASSERT_EQ(SetVideoEffectParamInt_(handle, "Feather", 0), 0);
    Outcome blend = RunAndCompare(handle);
    EXPECT_EQ(blend.changedOutside, 0u);
    EXPECT_EQ(blend.unpaintedInside, 0u);

    // The brush effect: three passes from its folder, the brush image beside them.
    ASSERT_EQ(SelectVideoEffectByID_(handle, 4), 0);
    ASSERT_EQ(SetVideoEffectParamInt_(handle, "Feather", 0), 0);
    LogCapture log;
    Outcome brush = RunAndCompare(handle);
    EXPECT_EQ(log.Count("[AIFaceMosaic] brush texture loaded: 2x2 path=" + Utf8(brushFolder / "corner.png") + "\n"),
              1u);
    EXPECT_EQ(brush.changedOutside, 0u);
    EXPECT_EQ(brush.unpaintedInside, 0u);
    DestroyVideoEffectProcess_(handle);
}

}  // namespace
