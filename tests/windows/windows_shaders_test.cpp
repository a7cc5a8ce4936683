// What the system's HLSL compiler makes of our shaders: the library's
// built-in ones, the diagnostic effects and the shipped effects must
// compile, and the shipped effects render what the Linux build stored.
#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "d3d11core/builtin_shaders.h"
#include "facemosaic/brush_image.h"
#include "facemosaic/mask_shaders.h"
#include "frame/cpu_convert.h"
#include "golden_scene.h"
#include "log_capture.h"
#include "windows_test_support.h"

namespace {

// The compiler module the library loads first, loaded once for the suite.
class SystemCompiler : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = LoadLibraryW(L"d3dcompiler_47.dll");
        if (module)
            compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")));
    }
    static void TearDownTestSuite() {
        if (module) FreeLibrary(module);
        module = nullptr;
        compile = nullptr;
    }
    void SetUp() override { ASSERT_NE(compile, nullptr) << "no D3DCompile in d3dcompiler_47.dll"; }

    // Empty when the source compiles as the library compiles it (no flags);
    // otherwise the compiler's messages.
    static std::string Errors(const std::string& source, const char* entry, const char* target) {
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const HRESULT hr =
            compile(source.data(), source.size(), nullptr, nullptr, nullptr, entry, target, 0, 0, &code, &errors);
        std::string text;
        if (FAILED(hr) || !code) {
            char status[32];
            std::snprintf(status, sizeof status, "hr=0x%08lX ", static_cast<unsigned long>(hr));
            text = status;
            if (errors) text.append(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        }
        if (code) code->Release();
        if (errors) errors->Release();
        return text;
    }

    static HMODULE module;
    static pD3DCompile compile;
};

HMODULE SystemCompiler::module = nullptr;
pD3DCompile SystemCompiler::compile = nullptr;

TEST_F(SystemCompiler, TakesTheBuiltInShaders) {
    namespace builtin = facemosaic::builtin;
    struct Case {
        const char* name;
        const char* source;
        const char* entry;
        const char* target;
    };
    const Case cases[] = {
        {"fullscreen VS", builtin::kFullscreenVS, "VSMain", "vs_5_0"},
        {"YUV to RGBA PS", builtin::kYuvToRgbaPS, "PSMain", "ps_5_0"},
        {"RGBA to Y PS", builtin::kRgbaToYPS, "PSMain", "ps_5_0"},
        {"RGBA to UV PS", builtin::kRgbaToUVPS, "PSMain", "ps_5_0"},
        {"mask VS", builtin::kMaskVS, "MaskVS", "vs_5_0"},
        {"mask PS", builtin::kMaskPS, "MaskPS", "ps_5_0"},
        {"face index VS", builtin::kFaceIndexVS, "FaceIndexVS", "vs_5_0"},
        {"mask and key PS", builtin::kMaskKeyPS, "MaskKeyPS", "ps_5_0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Errors(c.source, c.entry, c.target), "") << c.name;
}

TEST_F(SystemCompiler, TakesTheDiagnosticEffects) {
    const std::filesystem::path root(wintest::DefaultEffectsRoot());
    int shaders = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
        if (file.path().extension() != L".hlsl") continue;
        std::ifstream in(file.path(), std::ios::binary);
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(Errors(source, "PSMain", "ps_5_0"), "") << file.path().string();
        ++shaders;
    }
    EXPECT_EQ(shaders, 6);
}

// The verdict on one effect from the library's log of its first frame:
// empty when its shaders compiled, else the first line of the first failure;
// nothing when the log tells neither.
std::optional<std::string> Verdict(const std::vector<std::string>& lines, const std::string& key) {
    const std::string compiled = "[D3D11FilterCore] PS compiled and cached: " + key;
    const std::string failed = "[D3D11FilterCore] PS compile FAILED (" + key;
    std::optional<std::string> verdict;
    for (const std::string& line : lines) {
        if (line.rfind(failed, 0) == 0) {
            const size_t start = line.find("): ");
            const std::string message = start == std::string::npos ? line : line.substr(start + 3);
            return message.substr(0, message.find('\n'));
        }
        if (line.rfind(compiled, 0) == 0) verdict = "";
    }
    return verdict;
}

// The picture a Linux build stored for an effect (tests/golden/<key>.png, the
// RGBA destination before it goes back to I420), as I420 by the CPU
// converter; empty when it cannot be read.
std::optional<wintest::Frame> StoredPicture(const std::wstring& folder, const std::string& key) {
    const std::wstring path = folder + L"\\" + std::wstring(key.begin(), key.end()) + L".png";
    platform::DecodedImage image;
    if (!facemosaic::DecodeBrushImage(std::u16string(path.begin(), path.end()), image) || !image.pixels ||
        image.width != uint32_t(golden_scene::kWidth) || image.height != uint32_t(golden_scene::kHeight))
        return std::nullopt;
    wintest::Frame frame(golden_scene::kWidth, golden_scene::kHeight, 0, 0);
    facemosaic::ConvertRgbaToI420(image.pixels.get(), golden_scene::kWidth * 4, golden_scene::kWidth,
                                  golden_scene::kHeight, frame.y.data(), frame.stride, frame.u.data(),
                                  frame.chromaStride, frame.v.data(), frame.chromaStride);
    return frame;
}

// Every shipped effect through the library on this system's compiler and
// device: each must compile, and render the scene of the stored pictures as
// the Linux build renders it. Prints one line per effect and the count that
// compile.
TEST(ShippedEffects, CompileHereAndRenderAsOnLinux) {
    const wchar_t* root = _wgetenv(L"FACEMOSAIC_SHIPPED_EFFECTS");
    const wchar_t* golden = _wgetenv(L"FACEMOSAIC_GOLDEN");
    if (!root || !golden) GTEST_SKIP() << "FACEMOSAIC_SHIPPED_EFFECTS or FACEMOSAIC_GOLDEN names no folder";
    LogCapture log;
    const wintest::OwnedEffect effect = wintest::CreateEffect(0, 0, root);
    ASSERT_NE(effect, nullptr);
    const int32_t count = GetVideoEffectCount_(effect.get());
    ASSERT_GE(count, 2) << "no shipped effects in " << wintest::Utf8(root);

    wintest::Frame in(golden_scene::kWidth, golden_scene::kHeight, 0, 0);
    golden_scene::Draw(in.y.data(), in.stride, in.u.data(), in.v.data(), in.chromaStride);
    const std::vector<FaceRect> faces(std::begin(golden_scene::kFaces), std::end(golden_scene::kFaces));
    std::string report, compiling;
    int compiled = 0;
    for (int32_t index = 1; index < count; ++index) {
        const std::string key = wintest::Utf8(wintest::KeyAt(effect.get(), index));
        ASSERT_EQ(SelectVideoEffectByIndex_(effect.get(), index), 0);
        log.Clear();
        wintest::Frame out = in;
        ASSERT_EQ(wintest::Process(effect.get(), in, out, faces), 0) << key;
        const std::optional<std::string> failure = Verdict(log.Lines(), key);
        if (!failure) {
            ADD_FAILURE() << key << ": no compile outcome in the log";
            continue;
        }
        if (!failure->empty()) {
            ADD_FAILURE() << key << " does not compile: " << *failure;
            report += "[ shipped  ] " + key + ": does not compile: " + *failure + "\n";
            continue;
        }
        compiling += (compiled++ ? ", " : ": ") + key;
        report += "[ shipped  ] " + key + ": compiles\n";

        const std::optional<wintest::Frame> stored = StoredPicture(golden, key);
        if (!stored) {
            ADD_FAILURE() << key << ": no stored picture " << wintest::Utf8(golden) << "\\" << key << ".png";
            continue;
        }
        // This system's Direct3D renders through a path of its own (Wine
        // translates the shaders again for its GL or Vulkan back end) and
        // turns RGBA into I420 on the GPU, where the reference is the CPU
        // converter: a sample may be off by a level or two everywhere, and
        // where float rounding moves a value across a step, by far more over
        // a small area: crayon's eight tones a channel turn such a hair into
        // a whole tone over a stroke. A sample counts as off beyond 3 levels,
        // and at most 1 in 50 may be: the two faces' quads cover about a
        // sixth of the frame's samples, so a broken cell grid, variant or
        // read in even one face moves several times that, and the
        // direct-blend effects stay within 1 in 10000.
        size_t off = 0, samples = 0;
        out.Compare(*stored, [&](uint8_t a, uint8_t b) {
            off += std::abs(int(a) - int(b)) > 3;
            ++samples;
        });
        EXPECT_LE(off, samples / 50) << key << ": " << off << " of " << samples << " samples differ";
        std::cout << "[ rendered ] " << key << ": " << off << " of " << samples << " samples off by more than 3\n";
    }
    std::cout << report << "[ shipped  ] " << compiled << " of " << count - 1
              << " shipped effects compile with this system's HLSL compiler" << compiling << "\n";
}

}  // namespace
