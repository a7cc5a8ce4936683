// Renders every shipped effect on a generated frame and writes one strip of
// pictures per effect and frame size: each variant at the default strength,
// then variant 0 at Strength 20 and at 100; and each picture alone too,
// numbered in strip order. For people to look at; nothing
// here is checked.
//   effects_render [output folder]
#include "catalogue/conf_scanner.h"
#include "effect_compiler.h"
#include "effect_folders.h"
#include "effect_renderer.h"
#include "png_file.h"
#include "test_scene.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace effects_testing {
namespace {

namespace fs = std::filesystem;

// Returns the named parameter's maximum or its default, taking the first entry with that name; a
// name not in the list gives 0, so a description without Variant renders one variant and one
// without Strength renders at strength 0.
int32_t ParamValue(const std::vector<facemosaic::EffectParamEntry>& params, const char* name, bool wantMax) {
    for (const facemosaic::EffectParamEntry& p : params)
        if (p.name == name) return wantMax ? p.maxValue : p.defaultValue;
    return 0;
}

// Pictures side by side, all of the same size.
std::vector<uint8_t> Strip(const std::vector<std::vector<uint8_t>>& pictures, uint32_t width, uint32_t height) {
    const size_t rowBytes = size_t{width} * 4;
    // Row y of the strip is row y of every picture in turn, so picture i's row y starts at (y *
    // count + i) * rowBytes; with two pictures 320 wide, picture 1's row 1 starts at (1 * 2 + 1) *
    // 1280 = 3840.
    std::vector<uint8_t> strip(rowBytes * pictures.size() * height);
    for (size_t i = 0; i < pictures.size(); ++i)
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&strip[(y * pictures.size() + i) * rowBytes], &pictures[i][y * rowBytes], rowBytes);
    return strip;
}

// Compiles the folder's one shader, renders every variant and then variant 0 at two strengths, and
// writes each picture plus the strip; false on any shader count but one, a compile error, an empty
// render or a failed strip write.
bool RenderEffect(EffectRenderer& renderer, const Scene& scene, const fs::path& folder, const fs::path& outDir) {
    const std::string key = folder.filename().string();
    const std::vector<fs::path> shaders = ShaderCandidates(folder);
    if (shaders.size() != 1) return false;
    const CompiledShader ps = CompileEffect(ReadText(shaders[0]), shaders[0].filename().string());
    if (ps.result != S_OK) {
        std::fprintf(stderr, "%s: %s\n", key.c_str(), ps.messages.c_str());
        return false;
    }
    std::vector<facemosaic::EffectParamEntry> params;
    facemosaic::ReadConfParams(ReadText(folder / (key + ".conf")), params);
    const float strength = float(ParamValue(params, "Strength", false));
    // Variant's maximum is the highest index, so a maximum of 3 gives four renders, v = 0 to 3.
    const int32_t variants = ParamValue(params, "Variant", true) + 1;

    EffectParams base{float(scene.width), float(scene.height), strength, 100.0f, 0.0f, 0.0f, 50.0f, 0.0f};
    std::vector<std::vector<uint8_t>> pictures;
    for (int32_t v = 0; v < variants; ++v) {
        base.variant = float(v);
        pictures.push_back(renderer.Render(ps.code, base));
    }
    // The loop leaves variant at the last index; resetting it makes the two strength pictures show
    // variant 0.
    base.variant = 0.0f;
    for (const float s : {20.0f, 100.0f}) {
        base.strength = s;
        pictures.push_back(renderer.Render(ps.code, base));
    }
    // All renders finish before this check, so an effect with any empty picture writes no file at
    // all.
    for (const auto& picture : pictures)
        if (picture.empty()) return false;
    // For example "mosaic_320x240": the pictures become mosaic_320x240_0.png onward, in render
    // order, and the strip mosaic_320x240.png.
    const std::string stem = key + "_" + std::to_string(scene.width) + "x" + std::to_string(scene.height);
    for (size_t i = 0; i < pictures.size(); ++i)
        WritePng((outDir / (stem + "_" + std::to_string(i) + ".png")).string(), scene.width, scene.height, pictures[i]);
    const fs::path file = outDir / (stem + ".png");
    const bool written =
        WritePng(file.string(), scene.width * uint32_t(pictures.size()), scene.height, Strip(pictures, scene.width, scene.height));
    std::printf("%s\n", file.string().c_str());
    return written;
}

// Both frame sizes are rendered even after an effect fails; only a renderer that is not ready or a
// scene it refuses stops the run early.
int Run(const fs::path& outDir) {
    EffectRenderer renderer;
    if (!renderer.Ready()) {
        std::fprintf(stderr, "no CPU Vulkan device or no shader compiler\n");
        return 1;
    }
    fs::create_directories(outDir);
    bool ok = true;
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{320, 240}, {640, 480}}) {
        const Scene scene = MakeScene(width, height, 0.5f);
        if (!renderer.SetScene(scene)) return 1;
        WritePng((outDir / ("source_" + std::to_string(width) + "x" + std::to_string(height) + ".png")).string(),
                 width, height, scene.rgba);
        // RenderEffect stands before && so it still runs for every folder after an earlier
        // failure; written the other way round, a false ok would skip it.
        for (const fs::path& folder : EffectFolders()) ok = RenderEffect(renderer, scene, folder, outDir) && ok;
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace effects_testing

// Without an argument the pictures go to an "effects_render" folder under the current directory.
int main(int argc, char** argv) { return effects_testing::Run(argc > 1 ? argv[1] : "effects_render"); }
