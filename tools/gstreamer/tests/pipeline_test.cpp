// The plugin as it is loaded and used: a clip with faces decoded, searched,
// hidden and encoded again by gst-launch-1.0, every face of every frame
// hidden and no frame lost. The plugin finds the model and the effects by
// itself, as it would once installed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "scratch_folder.h"
#include "shell_capture.h"

namespace {

// The sample clip's own size, where its smallest face is about 25 pixels high.
constexpr int kWidth = 640, kHeight = 360, kFrames = 64;

TEST(Pipeline, DecodeFindHideEncodeHidesEveryFaceAndKeepsEveryFrame) {
    ScratchFolder dir;
    const std::string clip = dir / "clip.mp4", out = dir / "out.mp4";
    const std::string make = Quote(FACEMOSAIC_SAMPLE_CLIP) + " " + Quote(FACEMOSAIC_SOURCE "/media/photos") + " " +
                             Quote(clip) + " " + Quote(dir / "truth.jsonl") + " --size 640x360 --fps 25 --seconds 2.56";
    ASSERT_EQ(std::system(make.c_str()), 0) << "could not make the clip (run scripts/setup.sh)";
    const std::string launch =
        "GST_PLUGIN_PATH=" + Quote(FACEMOSAIC_GST_PLUGIN_DIR) + " GST_REGISTRY=" + Quote(dir / "registry.bin") +
        " gst-launch-1.0 -q filesrc location=" + Quote(clip) +
        " ! decodebin ! videoconvert ! facemosaicdetect ! facemosaic ! x264enc ! mp4mux ! filesink location=" + Quote(out) + " 2>" + Quote(dir / "launch.log");
    ASSERT_EQ(std::system(launch.c_str()), 0) << dir.Read("launch.log");

    const std::string count = "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                              "-of csv=p=0 ";
    EXPECT_EQ(CaptureOutput(count + Quote(out)), std::to_string(kFrames) + "\n");
    const auto luma = [](const std::string& file) {
        return CaptureOutput("ffmpeg -nostdin -v error -i " + Quote(file) + " -f rawvideo -pix_fmt gray -");
    };
    const std::string before = luma(clip), after = luma(out);
    ASSERT_EQ(before.size(), size_t(kWidth * kHeight * kFrames));
    ASSERT_EQ(after.size(), before.size());

    // Every face wholly in the frame, changed by far more than the encoder's noise.
    std::istringstream truth(dir.Read("truth.jsonl"));
    int checked = 0;
    for (std::string line; std::getline(truth, line);) {
        const nlohmann::json j = nlohmann::json::parse(line);
        const int frame = j.at("frame").get<int>();
        for (size_t i = 0; i < j.at("faces").size(); ++i) {
            if (j.at("visible")[i].get<double>() < 0.99) continue;
            const auto& b = j.at("faces")[i];
            const int x0 = b[0].get<int>(), y0 = b[1].get<int>(), x1 = x0 + b[2].get<int>(), y1 = y0 + b[3].get<int>();
            double changed = 0;
            int pixels = 0;
            for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
                for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x, ++pixels) {
                    const size_t at = size_t(frame) * size_t(kWidth * kHeight) + size_t(y * kWidth + x);
                    changed += std::abs(int(uint8_t(before[at])) - int(uint8_t(after[at])));
                }
            ++checked;
            EXPECT_GT(changed / std::max(1, pixels), 4.0) << "frame " << frame << ", face " << i;
        }
    }
    EXPECT_GT(checked, kFrames) << "two faces on many frames";
}

TEST(Pipeline, InspectListsBothElementsWithTheirProperties) {
    ScratchFolder dir;
    const std::string inspect = "GST_PLUGIN_PATH=" + Quote(FACEMOSAIC_GST_PLUGIN_DIR) +
                                " GST_REGISTRY=" + Quote(dir / "registry.bin") + " gst-inspect-1.0 ";
    // The element named as the plugin shows first by name; the file lists the plugin.
    const std::string plugin = CaptureOutput(inspect + Quote(FACEMOSAIC_GST_PLUGIN_DIR "/libgstfacemosaic.so") + " 2>&1");
    for (const char* element : {"facemosaicdetect: Face finder", "facemosaic: Face mosaic", "2 features"})
        EXPECT_NE(plugin.find(element), std::string::npos) << plugin;
    const std::string filter = CaptureOutput(inspect + "facemosaic 2>&1");
    for (const char* property : {"effect ", "strength", "opacity", "feather", "reverse", "variant", "effects",
                                 "enabled", "on-failure"})
        EXPECT_NE(filter.find(property), std::string::npos) << property;
    const std::string detect = CaptureOutput(inspect + "facemosaicdetect 2>&1");
    for (const char* property : {"lookahead", "min-face", "detect-every", "model"})
        EXPECT_NE(detect.find(property), std::string::npos) << property;
}

}  // namespace
