// What the system's HLSL compiler makes of our shaders: the library's
// built-in ones and the diagnostic effects must compile; the shipped effects
// are tried and reported, whatever the outcome.
#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "d3d11core/builtin_shaders.h"
#include "facemosaic/mask_shaders.h"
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
        {"face index PS", builtin::kFaceIndexPS, "FaceIndexPS", "ps_5_0"},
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

// Tries every shipped effect on one frame through the library and reports
// which of them this system's compiler takes. It fails only when an effect
// could not be tried at all.
TEST(ShippedEffects, ReportWhichCompileHere) {
    const wchar_t* root = _wgetenv(L"FACEMOSAIC_SHIPPED_EFFECTS");
    if (!root) GTEST_SKIP() << "FACEMOSAIC_SHIPPED_EFFECTS names no effects folder";
    LogCapture log;
    const wintest::OwnedEffect effect = wintest::CreateEffect(0, 0, root);
    ASSERT_NE(effect, nullptr);
    const int32_t count = GetVideoEffectCount_(effect.get());
    ASSERT_GE(count, 2) << "no shipped effects in " << wintest::Utf8(root);

    const wintest::Frame in(64, 48, 100, 128);
    std::string report, compiling;
    int compiled = 0;
    for (int32_t index = 1; index < count; ++index) {
        const std::string key = wintest::Utf8(wintest::KeyAt(effect.get(), index));
        ASSERT_EQ(SelectVideoEffectByIndex_(effect.get(), index), 0);
        log.Clear();
        wintest::Frame out = in;
        ASSERT_EQ(wintest::Process(effect.get(), in, out, {{16, 8, 24, 24}}), 0) << key;
        const std::optional<std::string> failure = Verdict(log.Lines(), key);
        if (!failure) {
            ADD_FAILURE() << key << ": no compile outcome in the log";
            continue;
        }
        if (failure->empty()) {
            compiling += (compiled++ ? ", " : ": ") + key;
            report += "[ shipped  ] " + key + ": compiles\n";
        } else {
            report += "[ shipped  ] " + key + ": does not compile: " + *failure + "\n";
        }
    }
    std::cout << report << "[ shipped  ] " << compiled << " of " << count - 1
              << " shipped effects compile with this system's HLSL compiler" << compiling << "\n";
}

}  // namespace
