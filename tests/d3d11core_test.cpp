// The Direct3D 11 core on the CPU Vulkan driver: set-up, the shader cache
// with its includes, and frames through both transfer paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "d3d11_test_hooks.h"
#include "d3d11core/core_probe.h"
#include "d3d11core/frame_region.h"
#include "frame/cpu_convert.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

using facemosaic::CD3D11FilterCore;

using facemosaic::CoreProbe;

// Owns three packed planes whose pitches equal their widths, with chroma rounded up on both axes:
// a 5x3 frame holds 15 luma bytes and 3x2 = 6 bytes in each chroma plane.
struct I420 {
    int32_t width, height;
    std::vector<uint8_t> y, u, v;
    // The v plane is sized from u, which works because members are initialised in declaration
    // order and u is declared before v.
    I420(int32_t w, int32_t h) : width(w), height(h), y(size_t(w * h)), u(size_t(((w + 1) / 2) * ((h + 1) / 2))), v(u.size()) {}
    int32_t ChromaWidth() const { return (width + 1) / 2; }
    facemosaic::I420View View() const {
        // The fields run luma pointer and pitch, u pointer and pitch, v pointer and pitch, then
        // width and height. The hand-built views further down use the same order.
        return {y.data(), width, u.data(), ChromaWidth(), v.data(), ChromaWidth(), width, height};
    }
    facemosaic::I420MutableView MutableView() {
        return {y.data(), width, u.data(), ChromaWidth(), v.data(), ChromaWidth(), width, height};
    }
};

// Each seed gives the same frame on every run, so a failing pixel can be reproduced. Each byte
// keeps the low eight bits of one generator output.
I420 RandomFrame(int32_t width, int32_t height, uint32_t seed) {
    I420 frame(width, height);
    std::mt19937 random(seed);
    for (auto* plane : {&frame.y, &frame.u, &frame.v})
        for (uint8_t& b : *plane) b = static_cast<uint8_t>(random());
    return frame;
}

// Reads a texture back through a staging copy, rows packed.
std::vector<uint8_t> ReadTexture(CD3D11FilterCore& core, ID3D11Texture2D* texture, size_t bytesPerPixel) {
    // Starts from the texture's own description so the staging copy matches its size and format,
    // then makes it CPU-readable and unbindable.
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    facemosaic::ComRef<ID3D11Texture2D> staging;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void and this one returns the bytes.
    EXPECT_TRUE(SUCCEEDED(CoreProbe(core).Device()->CreateTexture2D(&desc, nullptr, staging.Put())));
    CoreProbe(core).Context()->CopyResource(staging.get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_TRUE(SUCCEEDED(CoreProbe(core).Context()->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped)));
    std::vector<uint8_t> bytes;
    // Rows are copied without the driver's RowPitch padding, so the result is
    // Width*bytesPerPixel*Height bytes and a pixel sits at (y*Width+x)*bytesPerPixel.
    for (UINT row = 0; row < desc.Height; ++row) {
        const auto* start = static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch;
        bytes.insert(bytes.end(), start, start + desc.Width * bytesPerPixel);
    }
    CoreProbe(core).Context()->Unmap(staging.get(), 0);
    return bytes;
}

enum class Path { Cpu, Gpu };

class CoreTest : public ::testing::TestWithParam<Path> {
protected:
    // On the Gpu parameter the hook makes the CPU driver count as hardware, so the core takes its
    // hardware branch. The IsWarp check then confirms that each parameter really reached the
    // device it names.
    void SetUp() override {
        d3d11_test::SetCpuDeviceCountsAsHardware(GetParam() == Path::Gpu);
        if (!core.InitCore()) GTEST_SKIP() << "no Vulkan device or no compiler module";
        ASSERT_EQ(CoreProbe(core).IsWarp(), GetParam() == Path::Cpu);
    }
    // The core is shut down before the hook is reset, so later tests start from the default device
    // choice. Any validation message raised during the test fails it here.
    void TearDown() override {
        core.ShutdownCore();
        d3d11_test::SetCpuDeviceCountsAsHardware(false);
        EXPECT_EQ(d3d11_test::ValidationMessageCount(), 0u);
    }

    // Upload, copy source to destination untouched, read back.
    I420 RoundTrip(const I420& in) {
        // The source is copied straight into the target with no filter between them, so the
        // readback converts exactly what the upload produced.
        EXPECT_TRUE(core.EnsureFrameTextures(uint32_t(in.width), uint32_t(in.height)));
        EXPECT_TRUE(core.UploadFrame(in.View()));
        CoreProbe(core).Context()->CopyResource(CoreProbe(core).Transfer().TargetTexture(), CoreProbe(core).Transfer().SourceTexture());
        I420 out(in.width, in.height);
        EXPECT_TRUE(core.ReadbackFrame(out.MutableView()));
        return out;
    }

    // gtest builds a new fixture for each test, so every test starts with a fresh core.
    CD3D11FilterCore core;
};

TEST_P(CoreTest, UploadGivesTheConversionOfEachPath) {
    // Both sides are odd, so the last chroma column and row each cover a single luma pixel; the
    // chroma width is (37+1)/2 = 19.
    const I420 frame = RandomFrame(37, 11, 1);
    ASSERT_TRUE(core.EnsureFrameTextures(37, 11));
    ASSERT_TRUE(core.UploadFrame(frame.View()));
    const std::vector<uint8_t> rgba = ReadTexture(core, CoreProbe(core).Transfer().SourceTexture(), 4);
    std::vector<uint8_t> cpu(rgba.size());
    // The reference output comes from the integer CPU converter, with chroma pitch 19 and an RGBA
    // pitch of 37*4 = 148 bytes.
    facemosaic::ConvertI420ToRgba(frame.y.data(), 37, frame.u.data(), 19, frame.v.data(), 19, 37, 11, cpu.data(),
                                  37 * 4);
    // On the CPU path the upload must be this same converter, byte for byte.
    if (GetParam() == Path::Cpu) {
        EXPECT_EQ(rgba, cpu);
        return;
    }
    // The shader keeps the fractions that the integer converter drops.
    for (int32_t row = 0; row < 11; ++row)
        for (int32_t x = 0; x < 37; ++x) {
            const float y = frame.y[size_t(row * 37 + x)];
            // One chroma sample serves each 2x2 block. Pixel (36,10) reads sample 5*19+18 = 113,
            // the last of the 19*6 = 114.
            const size_t c = size_t((row / 2) * 19 + x / 2);
            const float u = frame.u[c] - 128.0f, v = frame.v[c] - 128.0f;
            const float expected[3] = {y + 1.40234375f * v, y - 0.34375f * u - 0.71386719f * v, y + 1.77246094f * u};
            for (int ch = 0; ch < 3; ++ch) {
                // The float result is clamped to 0..255 and rounded, and one level of slack is
                // allowed for the GPU's rounding.
                const float want = std::round(std::clamp(expected[ch], 0.0f, 255.0f));
                ASSERT_NEAR(rgba[size_t(row * 37 + x) * 4 + ch], want, 1.0f) << x << "," << row << " ch " << ch;
            }
            // Alpha is opaque on every pixel.
            ASSERT_EQ(rgba[size_t(row * 37 + x) * 4 + 3], 255);
        }
}

// The target is filled directly with random RGBA, so any pixel values are possible. Both paths
// must then give exactly the CPU forward converter's planes.
TEST_P(CoreTest, ReadbackIsTheFullRangeForwardConversionOnBothPaths) {
    constexpr int32_t w = 21, h = 9;
    std::vector<uint8_t> rgba(size_t(w * h * 4));
    std::mt19937 random(2);
    for (uint8_t& b : rgba) b = static_cast<uint8_t>(random());
    ASSERT_TRUE(core.EnsureFrameTextures(w, h));
    // The row pitch is w*4 = 84 bytes. A depth pitch of 0 is fine for a 2D texture.
    CoreProbe(core).Context()->UpdateSubresource(CoreProbe(core).Transfer().TargetTexture(), 0, nullptr, rgba.data(), w * 4, 0);
    I420 out(w, h), expected(w, h);
    ASSERT_TRUE(core.ReadbackFrame(out.MutableView()));
    // The chroma pitch is (21+1)/2 = 11.
    facemosaic::ConvertRgbaToI420(rgba.data(), w * 4, w, h, expected.y.data(), w, expected.u.data(), 11,
                                  expected.v.data(), 11);
    EXPECT_EQ(out.y, expected.y);
    EXPECT_EQ(out.u, expected.u);
    EXPECT_EQ(out.v, expected.v);
}

TEST_P(CoreTest, UntouchedPixelsRoundTripWithinOneLevel) {
    // Greys and in-gamut colours: chroma near neutral, luma away from the clamps.
    I420 frame(16, 8);
    // Luma runs 40..209, since (i*7)%170 lies in 0..169, which keeps it clear of both clamps.
    for (size_t i = 0; i < frame.y.size(); ++i) frame.y[i] = uint8_t(40 + (i * 7) % 170);
    // The comma operator sets both chroma planes in one statement. u stays within 118..137 and v
    // within 120..135, close to neutral.
    for (size_t i = 0; i < frame.u.size(); ++i) frame.u[i] = uint8_t(118 + i % 20), frame.v[i] = uint8_t(120 + i % 16);
    const I420 out = RoundTrip(frame);
    // The uint8_t values promote to int before subtracting, so the difference can be negative and
    // std::abs gives its size.
    for (size_t i = 0; i < frame.y.size(); ++i) ASSERT_LE(std::abs(out.y[i] - frame.y[i]), 1) << i;
    for (size_t i = 0; i < frame.u.size(); ++i) {
        ASSERT_LE(std::abs(out.u[i] - frame.u[i]), 1) << i;
        ASSERT_LE(std::abs(out.v[i] - frame.v[i]), 1) << i;
    }
}

TEST_P(CoreTest, OddWidthChromaComesFromTheLastColumn) {
    // A 5x3 frame has 3x2 chroma samples. The third column and the second row each cover only the
    // last luma column or row.
    I420 frame(5, 3);
    std::fill(frame.y.begin(), frame.y.end(), 128);
    std::fill(frame.u.begin(), frame.u.end(), 128);
    std::fill(frame.v.begin(), frame.v.end(), 128);
    const I420 grey = RoundTrip(frame);
    // Neutral grey must come back exactly, including the samples built from the single last
    // column.
    EXPECT_EQ(grey.u, std::vector<uint8_t>(6, 128));
    EXPECT_EQ(grey.v, std::vector<uint8_t>(6, 128));
    EXPECT_EQ(grey.y, std::vector<uint8_t>(15, 128));
}

TEST_P(CoreTest, FrameTexturesFollowTheFrameSize) {
    ASSERT_TRUE(core.EnsureFrameTextures(8, 6));
    // The pointer is kept so the next call can show that asking again for the same size reuses the
    // texture.
    ID3D11Texture2D* first = CoreProbe(core).Transfer().SourceTexture();
    ASSERT_TRUE(core.EnsureFrameTextures(8, 6));
    EXPECT_EQ(CoreProbe(core).Transfer().SourceTexture(), first);
    // A new width rebuilds the textures and records the new size.
    ASSERT_TRUE(core.EnsureFrameTextures(10, 6));
    EXPECT_EQ(CoreProbe(core).Transfer().Width(), 10u);
    // The path is chosen with the size: the conversion shaders only on a hardware device.
    const auto expected = GetParam() == Path::Gpu ? facemosaic::TransferPath::Gpu : facemosaic::TransferPath::Cpu;
    EXPECT_EQ(CoreProbe(core).Transfer().UploadPath(), expected);
    EXPECT_EQ(CoreProbe(core).Transfer().ReadbackPath(), expected);

    // An empty frame cannot travel, and nothing pretends it did; nor does a
    // frame of another size than the textures.
    uint8_t plane[4] = {};
    // An 8x6 frame no longer matches the 10x6 textures, so the upload must fail.
    EXPECT_FALSE(core.UploadFrame({plane, 10, plane, 5, plane, 5, 8, 6}));
    // A zero width is refused when the textures are created, and again by upload and readback.
    EXPECT_FALSE(core.EnsureFrameTextures(0, 6));
    EXPECT_FALSE(core.UploadFrame({plane, 0, plane, 0, plane, 0, 0, 6}));
    EXPECT_FALSE(core.ReadbackFrame({plane, 0, plane, 0, plane, 0, 0, 6}));
}

// A region travels both ways: the texture gets exactly the whole frame's
// bytes inside it (and may get them a little beyond, in whole converter
// blocks, but nothing else), and the planes get only the region's bytes.
TEST_P(CoreTest, ARegionMovesOnlyItsRectangles) {
    // Odd sizes give chroma planes of 12x7 samples.
    constexpr int32_t w = 23, h = 13;
    const I420 first = RandomFrame(w, h, 4), second = RandomFrame(w, h, 5);
    facemosaic::FrameRegion region;
    // As the inside test below reads them, right and bottom are exclusive. The second rectangle
    // ends at 23 and 13, the frame's own edges.
    region.Add({2, 2, 8, 6});
    region.Add({12, 4, 23, 13});  // reaching the odd edges
    ASSERT_TRUE(core.EnsureFrameTextures(w, h));
    // before holds the first frame, after holds the second sent only through the region, and whole
    // holds the second sent in full.
    ASSERT_TRUE(core.UploadFrame(first.View()));
    const std::vector<uint8_t> before = ReadTexture(core, CoreProbe(core).Transfer().SourceTexture(), 4);
    ASSERT_TRUE(core.UploadFrame(second.View(), &region));
    const std::vector<uint8_t> after = ReadTexture(core, CoreProbe(core).Transfer().SourceTexture(), 4);
    ASSERT_TRUE(core.UploadFrame(second.View()));
    const std::vector<uint8_t> whole = ReadTexture(core, CoreProbe(core).Transfer().SourceTexture(), 4);
    const auto inside = [&](int32_t x, int32_t y) {
        return std::any_of(region.begin(), region.end(), [&](const facemosaic::RegionRect& r) {
            return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        });
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (size_t b = 0; b < 4; ++b) {
                const size_t i = size_t(y * w + x) * 4 + b;
                // Inside the region every byte must match the full upload. Outside, a byte may
                // keep the old frame or, where the converter spills over in whole blocks, take the
                // new one, but nothing else.
                if (inside(x, y)) ASSERT_EQ(after[i], whole[i]) << x << "," << y;
                else ASSERT_TRUE(after[i] == before[i] || after[i] == whole[i]) << x << "," << y;
            }

    // Read back what the source holds now, into planes that start at 7.
    CoreProbe(core).Context()->CopyResource(CoreProbe(core).Transfer().TargetTexture(), CoreProbe(core).Transfer().SourceTexture());
    I420 out(w, h), full(w, h);
    // 7 marks bytes that the region readback must leave untouched.
    for (auto* plane : {&out.y, &out.u, &out.v}) std::fill(plane->begin(), plane->end(), 7);
    // The full readback of the same source gives the reference values for the bytes inside the
    // region.
    ASSERT_TRUE(core.ReadbackFrame(out.MutableView(), &region));
    ASSERT_TRUE(core.ReadbackFrame(full.MutableView()));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            ASSERT_EQ(out.y[i], inside(x, y) ? full.y[i] : 7) << x << "," << y;
        }
    for (int32_t y = 0; y < (h + 1) / 2; ++y)
        for (int32_t x = 0; x < (w + 1) / 2; ++x) {
            const size_t i = size_t(y * ((w + 1) / 2) + x);
            // A chroma sample is judged by its top-left luma pixel (2x,2y). Every rectangle edge
            // here is even or at the frame edge, so each 2x2 block lies wholly inside or wholly
            // outside.
            ASSERT_EQ(out.u[i], inside(2 * x, 2 * y) ? full.u[i] : 7) << x << "," << y;
            ASSERT_EQ(out.v[i], inside(2 * x, 2 * y) ? full.v[i] : 7) << x << "," << y;
        }
}

TEST_P(CoreTest, BottomUpFramesUploadLikeTopDownOnes) {
    const I420 frame = RandomFrame(16, 4, 3);
    ASSERT_TRUE(core.EnsureFrameTextures(16, 4));
    ASSERT_TRUE(core.UploadFrame(frame.View()));
    const std::vector<uint8_t> topDown = ReadTexture(core, CoreProbe(core).Transfer().SourceTexture(), 4);

    I420 flipped(16, 4);
    // Luma rows are stored in reverse, so row r goes to row 3-r.
    for (int r = 0; r < 4; ++r) std::copy_n(&frame.y[size_t(r * 16)], 16, &flipped.y[size_t((3 - r) * 16)]);
    for (int r = 0; r < 2; ++r) {
        std::copy_n(&frame.u[size_t(r * 8)], 8, &flipped.u[size_t((1 - r) * 8)]);
        std::copy_n(&frame.v[size_t(r * 8)], 8, &flipped.v[size_t((1 - r) * 8)]);
    }
    // Each plane pointer starts at its last stored row (48 = 3*16 for luma, 8 for chroma). With a
    // negative pitch, stepping from row 0 walks back up and meets the rows in their original
    // order.
    ASSERT_TRUE(core.UploadFrame({&flipped.y[48], -16, &flipped.u[8], -8, &flipped.v[8], -8, 16, 4}));
    const std::vector<uint8_t> bottomUp = ReadTexture(core, CoreProbe(core).Transfer().SourceTexture(), 4);
    if (GetParam() == Path::Cpu) {
        EXPECT_EQ(bottomUp, topDown);
    } else {
        // The GPU upload cannot take a negative pitch: the CPU converter ran instead.
        std::vector<uint8_t> cpu(topDown.size());
        // The reference is the integer converter's output for the same frame in top-down form.
        facemosaic::ConvertI420ToRgba(frame.y.data(), 16, frame.u.data(), 8, frame.v.data(), 8, 16, 4, cpu.data(), 64);
        EXPECT_EQ(bottomUp, cpu);
    }
}

// The name generator gives each test a Cpu or Gpu suffix instead of a numeric index.
INSTANTIATE_TEST_SUITE_P(Paths, CoreTest, ::testing::Values(Path::Cpu, Path::Gpu),
                         [](const ::testing::TestParamInfo<Path>& param) { return param.param == Path::Cpu ? "Cpu" : "Gpu"; });

// A pixel shader that writes a constant colour, to tell shaders apart.
std::string SolidShader(const std::string& include, float red) {
    // std::to_string turns 1.0f into "1.000000", which HLSL reads as a float literal. The include
    // line is added only when a name is given.
    return (include.empty() ? "" : "#include \"" + include + "\"\n") +
           "float4 PSMain(float4 pos : SV_POSITION) : SV_TARGET { return float4(" + std::to_string(red) +
           ", 0, 0, 1); }\n";
}

class ShaderCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!core.InitCore()) GTEST_SKIP() << "no Vulkan device or no compiler module";
        // Shaders sit two levels below the temporary root, so "beside the shader" and "in the
        // root" are different folders.
        shaders = (root.Path() / "fx" / "d3d11").string();
        std::filesystem::create_directories(shaders);
    }
    // Members are destroyed in reverse order, so the core goes before the temporary folder is
    // deleted.
    TempFolder root;
    std::string shaders;
    CD3D11FilterCore core;
};

TEST_F(ShaderCacheTest, CompiledShadersAreCachedByKeyAndSurviveTheirFile) {
    root.Write("fx/d3d11/a.hlsl", SolidShader("", 1.0f));
    LogCapture log;
    // The arguments are the shader folder, the root, the file name, and the cache key.
    ID3D11PixelShader* first = core.CompilePSFromFile(shaders, root.Path().string(), "a.hlsl", "fx");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(log.Lines().back(), "[D3D11FilterCore] PS compiled and cached: fx\n");
    std::filesystem::remove(root.Path() / "fx/d3d11/a.hlsl");
    // The file is gone, but the key is found in the cache, so the compiled shader comes back
    // without the file being read.
    EXPECT_EQ(core.CompilePSFromFile(shaders, root.Path().string(), "a.hlsl", "fx"), first);
    // The lookup goes by key alone. Another file name under the same key returns the first shader,
    // and so does an empty source given to CompilePS.
    EXPECT_EQ(core.CompilePSFromFile(shaders, root.Path().string(), "other.hlsl", "fx"), first);
    EXPECT_EQ(core.CompilePS("fx", "", "", ""), first);
}

TEST_F(ShaderCacheTest, FailuresAreLoggedAndNotCached) {
    root.Write("fx/d3d11/bad.hlsl", "float4 PSMain( : SV_TARGET {");
    root.Write("fx/d3d11/empty.hlsl", "");
    LogCapture log;
    // Both attempts must fail and log. The second would return silently if the failure had been
    // cached.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(core.CompilePSFromFile(shaders, root.Path().string(), "bad.hlsl", "bad"), nullptr);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind from position 0 checks for a prefix, since the compiler's own text follows it.
    EXPECT_EQ(lines[0].rfind("[D3D11FilterCore] PS compile FAILED (bad): ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_TRUE(CoreProbe(core).ShaderCache().empty());

    log.Clear();
    EXPECT_EQ(core.CompilePSFromFile(shaders, root.Path().string(), "empty.hlsl", "empty"), nullptr);
    EXPECT_EQ(core.CompilePSFromFile(shaders, root.Path().string(), "missing.hlsl", "missing"), nullptr);
    // Empty and missing files fail with distinct messages that name the folder and file joined
    // with a slash.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[D3D11FilterCore] CompilePSFromFile FAILED: empty file " + shaders + "/empty.hlsl\n",
                               "[D3D11FilterCore] CompilePSFromFile FAILED: cannot open " + shaders + "/missing.hlsl\n"}));
}

// An error blob holding exactly its message, with nothing after it: a read
// past the end runs into the allocator's red zone under AddressSanitizer.
class UnterminatedBlob final : public ID3DBlob {
public:
    // Exactly the message bytes are copied, with no terminator, so any read past GetBufferSize()
    // leaves the allocation.
    explicit UnterminatedBlob(const std::string& text) : size_(text.size()), bytes_(new char[text.size()]) {
        std::memcpy(bytes_.get(), text.data(), size_);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count starts at 1 for the compile's caller, so that caller's single Release frees the
    // blob.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.get(); }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return size_; }

private:
    // The destructor is private, so the blob can only be freed through Release.
    ~UnterminatedBlob() = default;
    ULONG references_ = 1;
    size_t size_;
    std::unique_ptr<char[]> bytes_;
};

// A compiler that fails every compile with the message it is given, as the
// system compiler under Wine does: without a terminating NUL.
std::string gCompilerMessage;
// It has D3DCompile's signature, so it can take the real compiler's place in the core.
HRESULT WINAPI FailingCompile(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude*, LPCSTR, LPCSTR, UINT,
                              UINT, ID3DBlob** code, ID3DBlob** errors) {
    *code = nullptr;
    *errors = new UnterminatedBlob(gCompilerMessage);
    // It returns a failing HRESULT together with an error blob, the way a compile error is
    // reported.
    return E_FAIL;
}

TEST_F(ShaderCacheTest, CompilerMessagesAreReadByTheirSize) {
    CoreProbe(core).SetCompiler(&FailingCompile);
    struct Case {
        std::string message, logged;
    };
    // Trailing line ends are trimmed, whether "\n" or "\r\n", and a trailing NUL with them, while
    // line breaks inside the message are kept.
    const Case cases[] = {
        {"x.hlsl(3,1): error X3000: syntax error\n", "x.hlsl(3,1): error X3000: syntax error"},
        {"two\nlines\r\n\n", "two\nlines"},
        {"terminated\n", "terminated"},
        {std::string("with its NUL\n\0", 14), "with its NUL"},
        {"no line end", "no line end"},
    };
    for (const Case& c : cases) {
        gCompilerMessage = c.message;
        LogCapture log;
        // The key, the source and two empty folder arguments; the source itself is valid, so only
        // the stub makes it fail.
        EXPECT_EQ(core.CompilePS("k", "float4 PSMain() : SV_TARGET { return 0; }", "", ""), nullptr);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"[D3D11FilterCore] PS compile FAILED (k): " + c.logged + "\n"});
    }
    // A message of nothing but line ends says nothing.
    gCompilerMessage = "\n";
    LogCapture log;
    EXPECT_EQ(core.CompilePS("k", "float4 PSMain() : SV_TARGET { return 0; }", "", ""), nullptr);
    // With nothing left after trimming, the ": " and message are omitted.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[D3D11FilterCore] PS compile FAILED (k)\n"});
}

// Renders a shader into a 1x1 target and returns its red byte.
uint8_t RedOf(CD3D11FilterCore& core, ID3D11PixelShader* shader) {
    // A 1x1 target is enough because the shaders write one constant colour.
    EXPECT_TRUE(core.EnsureFrameTextures(1, 1));
    const float clear[4] = {0, 0, 0, 0};
    // The target is cleared to black first, so a red byte can only come from the shader. Reading
    // byte 0 gives red as level*255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153.
    core.DrawFullscreen(CoreProbe(core).Transfer().Target(), 1, 1, shader, nullptr, 0, clear);
    return ReadTexture(core, CoreProbe(core).Transfer().TargetTexture(), 4)[0];
}

TEST_F(ShaderCacheTest, IncludesComeFromBesideTheShaderThenTheRootThenMemory) {
    // Each source of "Level.hlsli" defines a different red level.
    CoreProbe(core).IncludeSources()["Level.hlsli"] = "#define LEVEL 0.2\n";
    CoreProbe(core).IncludeSources()["Only.hlsli"] = "#define LEVEL 0.6\n";
    CoreProbe(core).IncludeSources()["Nested.hlsli"] = "#include \"Only.hlsli\"\n";
    // Only the case differs from "Level.hlsli". A lookup that folded case could pick up 0.9, and
    // the expected levels exclude it.
    CoreProbe(core).IncludeSources()["level.hlsli"] = "#define LEVEL 0.9\n";
    const std::string body = "float4 PSMain(float4 pos : SV_POSITION) : SV_TARGET { return float4(LEVEL, 0, 0, 1); }\n";
    struct Case {
        const char* what;
        std::string beside, inRoot, include;
        uint8_t red;
    };
    const Case cases[] = {
        {"memory only", "", "", "Level.hlsli", 51},
        {"the root wins over memory", "", "#define LEVEL 0.4\n", "Level.hlsli", 102},
        {"beside the shader wins over both", "#define LEVEL 1.0\n", "#define LEVEL 0.4\n", "Level.hlsli", 255},
        {"nested includes resolve the same way", "", "", "Nested.hlsli", 153},
    };
    // Each case needs its own key, because the cache would otherwise return the first case's
    // shader.
    int n = 0;
    for (const Case& c : cases) {
        // Both files from the previous case are removed. std::filesystem::remove returns false
        // rather than throwing when a file is absent.
        std::filesystem::remove(root.Path() / "fx/d3d11/Level.hlsli");
        std::filesystem::remove(root.Path() / "Level.hlsli");
        if (!c.beside.empty()) root.Write("fx/d3d11/Level.hlsli", c.beside);
        if (!c.inRoot.empty()) root.Write("Level.hlsli", c.inRoot);
        const std::string key = "case" + std::to_string(n++);
        // The nested case reaches Only.hlsli through Nested.hlsli, both held in memory, and
        // expects 0.6, i.e. 153.
        root.Write("fx/d3d11/" + key + ".hlsl", "#include \"" + c.include + "\"\n" + body);
        ID3D11PixelShader* shader = core.CompilePSFromFile(shaders, root.Path().string(), key + ".hlsl", key);
        ASSERT_NE(shader, nullptr) << c.what;
        EXPECT_EQ(RedOf(core, shader), c.red) << c.what;
    }
    // Names are case-sensitive, and an empty file is a found include.
    root.Write("fx/d3d11/Zero.hlsli", "");
    // Zero.hlsli is found in the shader folder even though it is empty. The folder is passed as
    // both arguments.
    EXPECT_NE(core.CompilePS("zero", "#include \"Zero.hlsli\"\n" + SolidShader("", 1.0f), shaders, shaders), nullptr);
    // Neither memory name matches "LEVEL.hlsli" exactly, and the folders do not exist, so the
    // include fails and so does the compile.
    EXPECT_EQ(core.CompilePS("case", "#include \"LEVEL.hlsli\"\n" + body, "/nonexistent", "/nonexistent"), nullptr);
}

TEST(CoreLifecycle, ShutdownKeepsIncludesAndCanRunTwice) {
    CD3D11FilterCore core;
    CoreProbe(core).IncludeSources()["Common.hlsli"] = "// shared\n";
    // Shutdown is called before any init, and again after it, and must do nothing harmful either
    // time.
    core.ShutdownCore();
    // Init may fail without a device; shutdown runs either way.
    if (core.InitCore()) core.ShutdownCore();
    core.ShutdownCore();
    // The include sources outlive a shutdown, while the frame textures are dropped and the width
    // returns to 0.
    EXPECT_EQ(CoreProbe(core).IncludeSources().count("Common.hlsli"), 1u);
    EXPECT_EQ(CoreProbe(core).Transfer().Width(), 0u);
}

TEST(CoreLifecycle, InitLogLinesOnTheCpuDriver) {
    // The capture is made before the core so it records every line InitCore logs.
    LogCapture log;
    CD3D11FilterCore core;
    if (!core.InitCore()) GTEST_SKIP() << "no Vulkan device or no compiler module";
    // No hook is set here, so the hardware attempt fails and the core falls back to WARP. All five
    // lines must appear, in this order.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[D3D11FilterCore] InitCore begin\n",
                               "[D3D11FilterCore] loaded shader compiler: d3dcompiler_47.dll\n",
                               "D3D11FilterCore: hardware D3D11 device failed, falling back to WARP (CPU).\n",
                               "[D3D11FilterCore] device created: WARP/CPU, feature level 0xB000\n",
                               "[D3D11FilterCore] InitCore succeeded\n"}));
}

}  // namespace
