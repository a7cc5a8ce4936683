// The compiler module as the library meets it: loaded by its Windows name,
// D3DCompile looked up by name, shaders in, SPIR-V or error text out.
#include <gtest/gtest.h>

#include <spirv-tools/libspirv.hpp>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "d3dcompiler.h"
#include "platform/module.h"
#include "spirv_facts.h"

namespace d3dcompiler_test {
namespace {

// Releases the single reference the compiler hands out. It accepts null because a compile may
// leave either output null.
struct BlobRelease {
    void operator()(ID3DBlob* blob) const {
        if (blob) blob->Release();
    }
};
using BlobPtr = std::unique_ptr<ID3DBlob, BlobRelease>;

// The outcome of one call. It owns both blobs, so each is released once when the Result goes away.
struct Result {
    HRESULT hr = E_FAIL;
    BlobPtr code;
    BlobPtr errors;

    std::string Text() const {
        if (!errors) return {};
        // Reads up to the first zero byte, so it relies on the blob holding a NUL-terminated text;
        // TextIsTerminated checks that.
        return std::string(static_cast<const char*>(errors->GetBufferPointer()));
    }
    bool TextIsTerminated() const {
        if (!errors || errors->GetBufferSize() == 0) return false;
        const auto* text = static_cast<const char*>(errors->GetBufferPointer());
        // True only if the single zero byte is the last one. Example: a 12-byte blob must hold 11
        // non-zero characters followed by NUL.
        return text[errors->GetBufferSize() - 1] == '\0' && std::strlen(text) == errors->GetBufferSize() - 1;
    }
    std::vector<uint32_t> Words() const {
        // The byte size is divided into whole words; the first test checks that it is a multiple
        // of 4.
        std::vector<uint32_t> words(code->GetBufferSize() / 4);
        std::memcpy(words.data(), code->GetBufferPointer(), words.size() * 4);
        return words;
    }
    SpirvFacts Facts() const { return ReadSpirv(code->GetBufferPointer(), code->GetBufferSize()); }
};

using Files = std::map<std::string, std::string>;

// Serves include texts from memory and records every call, as the core's
// ShaderIncludeHandler is called.
class MemoryInclude final : public ID3DInclude {
public:
    // One Open call as the compiler made it, whether served or refused.
    struct OpenCall {
        std::string name;
        D3D_INCLUDE_TYPE type;
        LPCVOID parent;
        LPCVOID data;  // null when refused
    };

    explicit MemoryInclude(Files files) : files_(std::move(files)) {}
    // Frees the buffers that were never closed, so a test that stops early leaks nothing.
    ~MemoryInclude() {
        for (const char* buffer : outstanding_) delete[] buffer;
    }

    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data,
                                   UINT* bytes) override {
        const auto file = files_.find(name);
        if (file == files_.end()) {
            // A refused open is recorded with null data and allocates nothing, so no Close is owed
            // for it.
            opens.push_back({name, type, parent, nullptr});
            return E_FAIL;
        }
        // Each open gets a buffer of its own, even for the same name, so two opens of one file
        // give two pointers to close. The byte count passed back leaves out the extra byte.
        char* buffer = new char[file->second.size() + 1];
        std::memcpy(buffer, file->second.data(), file->second.size());
        outstanding_.insert(buffer);
        *data = buffer;
        *bytes = static_cast<UINT>(file->second.size());
        opens.push_back({name, type, parent, buffer});
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
        // Every Close is recorded, including pointers this object never handed out, so
        // BalancedCloses can catch them.
        closes.push_back(data);
        const auto buffer = outstanding_.find(static_cast<const char*>(data));
        if (buffer != outstanding_.end()) {
            delete[] *buffer;
            outstanding_.erase(buffer);
        }
        return S_OK;
    }

    // Counts only the opens that handed out a buffer.
    size_t SuccessfulOpens() const {
        size_t count = 0;
        for (const OpenCall& call : opens) count += call.data != nullptr;
        return count;
    }
    // Every successful Open closed exactly once, and nothing else closed.
    bool BalancedCloses() const {
        // Multisets, so a buffer closed twice, or a close of a pointer never opened, makes the two
        // differ.
        std::multiset<LPCVOID> opened, closed(closes.begin(), closes.end());
        for (const OpenCall& call : opens)
            if (call.data) opened.insert(call.data);
        // An empty outstanding_ also proves that each buffer was freed through Close.
        return opened == closed && outstanding_.empty();
    }

    std::vector<OpenCall> opens;
    std::vector<LPCVOID> closes;

private:
    Files files_;
    std::set<const char*> outstanding_;
};

// Full-screen triangle from the vertex index alone. Ids 0, 1 and 2 give positions (-1, 1), (-1,
// -3) and (3, 1), and uv (0, 0), (0, 2) and (2, 0).
constexpr char kVertexShader[] = R"(
struct VSOut {
    float4 pos : SV_POSITION;
    float2 uv : TEXCOORD0;
};
VSOut VSMain(uint id : SV_VertexID) {
    VSOut o;
    float x = (id == 2) ? 3.0 : -1.0;
    float y = (id == 1) ? -3.0 : 1.0;
    o.pos = float4(x, y, 0.0, 1.0);
    o.uv = float2((x + 1.0) * 0.5, 1.0 - (y + 1.0) * 0.5);
    return o;
}
)";

// Uses one register of each class (b0, s0, t0), so the bindings show the base offset of each
// class.
constexpr char kPixelShader[] = R"(
Texture2D gSource : register(t0);
SamplerState gLinearClamp : register(s0);
cbuffer FilterParams : register(b0) {
    float4 uParams0;
    float4 uParams1;
};
struct VSOut {
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};
float4 PSMain(VSOut input) : SV_TARGET {
    return gSource.Sample(gLinearClamp, input.uv) * uParams0.z + uParams1;
}
)";

class D3DCompileTest : public ::testing::Test {
protected:
    // Loads the module once for the whole suite. A failure here shows up through SetUp's
    // assertions in every test rather than as a crash.
    static void SetUpTestSuite() {
        module_ = platform::Module::Load(u"d3dcompiler_47.dll");
        if (module_) compile_ = reinterpret_cast<pD3DCompile>(module_->Symbol("D3DCompile"));
    }
    static void TearDownTestSuite() {
        compile_ = nullptr;
        module_.reset();
    }
    void SetUp() override {
        ASSERT_NE(module_, nullptr) << "libd3dcompiler_47.so not found beside the test";
        ASSERT_NE(compile_, nullptr) << "D3DCompile not exported";
    }

    static Result Compile(const std::string& source, const char* entry, const char* target,
                          ID3DInclude* include = nullptr, const D3D_SHADER_MACRO* defines = nullptr, UINT flags = 0) {
        Result result;
        // Sentinels: the compiler must write both outputs, null included. The smart pointers below
        // take whatever is left and would call Release on a sentinel.
        ID3DBlob* code = reinterpret_cast<ID3DBlob*>(uintptr_t{0xBAD});
        ID3DBlob* errors = reinterpret_cast<ID3DBlob*>(uintptr_t{0xBAD});
        result.hr = compile_(source.data(), source.size(), "test.hlsl", defines, include, entry, target, flags, 0,
                             &code, &errors);
        result.code.reset(code);
        result.errors.reset(errors);
        return result;
    }

    static bool Valid(const Result& result, std::string& messages) {
        // Unlike ValidateSpirv, this validates with default options, without the compiler's
        // relaxations.
        spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
        tools.SetMessageConsumer([&messages](spv_message_level_t, const char*, const spv_position_t&,
                                             const char* message) { messages += message; });
        const std::vector<uint32_t> words = result.Words();
        return tools.Validate(words.data(), words.size());
    }

    static std::unique_ptr<platform::Module> module_;
    static pD3DCompile compile_;
};

// Static state shared by every test, including the parameterised error tests built on this
// fixture.
std::unique_ptr<platform::Module> D3DCompileTest::module_;
pD3DCompile D3DCompileTest::compile_ = nullptr;

TEST_F(D3DCompileTest, VertexShaderGivesSpirvWithTexcoordAtLocationFour) {
    const Result result = Compile(kVertexShader, "VSMain", "vs_5_0");
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    ASSERT_NE(result.code, nullptr);
    EXPECT_EQ(result.errors, nullptr);
    // 20 bytes is the five-word header, the least a module can be.
    ASSERT_GE(result.code->GetBufferSize(), 20u);
    EXPECT_EQ(result.code->GetBufferSize() % 4, 0u);
    EXPECT_EQ(*static_cast<const uint32_t*>(result.code->GetBufferPointer()), 0x07230203u);

    const SpirvFacts facts = result.Facts();
    ASSERT_TRUE(facts.wellFormed);
    EXPECT_EQ(facts.executionModel, kVertex);
    EXPECT_EQ(facts.entryName, "VSMain");
    // SV_POSITION is a built-in, so TEXCOORD0, at location 4, is the only output with a location.
    EXPECT_EQ(facts.Locations(kOutput), (std::multiset<uint32_t>{4}));
    EXPECT_TRUE(facts.HasBuiltIn(kOutput, kBuiltInPosition));
    EXPECT_TRUE(facts.HasBuiltIn(kInput, kBuiltInVertexIndex));
    // Without debug flags, the HLSL semantic strings, their extensions and all names must be gone.
    EXPECT_EQ(facts.stringDecorations, 0u);
    EXPECT_TRUE(facts.extensions.empty());
    EXPECT_EQ(facts.names, 0u);
    std::string messages;
    EXPECT_TRUE(Valid(result, messages)) << messages;
}

TEST_F(D3DCompileTest, PixelShaderGivesBindingsPerRegisterClass) {
    const Result result = Compile(kPixelShader, "PSMain", "ps_5_0");
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    ASSERT_NE(result.code, nullptr);
    EXPECT_EQ(result.errors, nullptr);

    const SpirvFacts facts = result.Facts();
    ASSERT_TRUE(facts.wellFormed);
    EXPECT_EQ(facts.executionModel, kFragment);
    EXPECT_EQ(facts.entryName, "PSMain");
    EXPECT_EQ(facts.Locations(kInput), (std::multiset<uint32_t>{4}));  // TEXCOORD0, as the vertex shader writes it
    EXPECT_EQ(facts.Locations(kOutput), (std::multiset<uint32_t>{0}));  // SV_TARGET
    EXPECT_EQ(facts.Bindings(), (std::multiset<uint32_t>{0, 16, 32}));  // b0, s0, t0
    EXPECT_EQ(facts.DescriptorSets(), (std::set<uint32_t>{0}));
    EXPECT_EQ(facts.stringDecorations, 0u);
    EXPECT_TRUE(facts.extensions.empty());
    std::string messages;
    EXPECT_TRUE(Valid(result, messages)) << messages;
}

TEST_F(D3DCompileTest, HigherRegistersKeepTheirOffsetWithinTheClass) {
    const Result result = Compile(R"(
Texture2D a : register(t3);
Texture2D b : register(t7);
SamplerState s : register(s3);
cbuffer P : register(b2) { float4 k; };
float4 PSMain(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_TARGET {
    return a.Sample(s, uv) + b.Sample(s, uv) + k;
}
)",
                                  "PSMain", "ps_5_0");
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    // Each register class has a base (b at 0, s at 16, t at 32) plus the register number. So b2
    // gives 2, s3 gives 16 + 3 = 19, t3 gives 32 + 3 = 35 and t7 gives 32 + 7 = 39.
    EXPECT_EQ(result.Facts().Bindings(), (std::multiset<uint32_t>{2, 19, 35, 39}));
}

TEST_F(D3DCompileTest, StructInputsAndOutputsTakeTheirSemanticsLocations) {
    const Result vs = Compile(R"(
struct VIn { float2 pos : POSITION; float2 box : TEXCOORD0; };
struct VOut { float4 position : SV_POSITION; float2 box : TEXCOORD0; float4 colors[2] : COLOR0; };
VOut MaskVS(VIn v) {
    VOut o;
    o.position = float4(v.pos, 0.0, 1.0);
    o.box = v.box;
    o.colors[0] = 0.25;
    o.colors[1] = 0.5;
    return o;
}
)",
                              "MaskVS", "vs_5_0");
    ASSERT_EQ(vs.hr, S_OK) << vs.Text();
    // Struct members are split per semantic: POSITION0 at location 0, TEXCOORD0 at location 4.
    EXPECT_EQ(vs.Facts().Locations(kInput), (std::multiset<uint32_t>{0, 4}));       // POSITION0, TEXCOORD0
    // The array at COLOR0 takes one location per element: COLOR0 at 12, COLOR1 at 13.
    EXPECT_EQ(vs.Facts().Locations(kOutput), (std::multiset<uint32_t>{4, 12, 13}));  // TEXCOORD0, COLOR0, COLOR1

    // The second array element alone, as the pixel shader reads it: COLOR1.
    const Result ps = Compile(R"(
struct VOut { float4 position : SV_POSITION; float2 box : TEXCOORD0; float4 colors[2] : COLOR0; };
float4 PSMain(VOut i) : SV_TARGET { return i.colors[1]; }
)",
                              "PSMain", "ps_5_0");
    ASSERT_EQ(ps.hr, S_OK) << ps.Text();
    EXPECT_EQ(ps.Facts().Locations(kInput), (std::multiset<uint32_t>{13}));
}

TEST_F(D3DCompileTest, PixelOutputsAreRenderTargets) {
    const Result result = Compile(R"(
void PSMain(float4 c : COLOR0, out float4 a : SV_Target0, out float4 b : COLOR1, out float depth : SV_Depth) {
    a = c;
    b = c * 2.0;
    depth = 0.5;
}
)",
                                  "PSMain", "ps_5_0");
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    // The COLOR0 input is at 12, as in the vertex shader. The outputs SV_Target0 and COLOR1 become
    // render targets 0 and 1, and SV_Depth, a built-in, has no location.
    EXPECT_EQ(result.Facts().Locations(kInput), (std::multiset<uint32_t>{12}));
    EXPECT_EQ(result.Facts().Locations(kOutput), (std::multiset<uint32_t>{0, 1}));
}

TEST_F(D3DCompileTest, MatrixSemanticSpansConsecutiveLocations) {
    const Result result = Compile(R"(
float4 PSMain(float4x4 m : TEXCOORD2, float4 c : COLOR3) : SV_TARGET { return m[3] + c; }
)",
                                  "PSMain", "ps_5_0", nullptr, nullptr, D3DCOMPILE_SKIP_OPTIMIZATION);
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    // The float4x4 at TEXCOORD2 takes locations 4 + 2 = 6 to 9 and reports its first one. COLOR3
    // is 12 + 3 = 15, which does not overlap.
    EXPECT_EQ(result.Facts().Locations(kInput), (std::multiset<uint32_t>{6, 15}));
}

struct ErrorCase {
    const char* label;
    const char* source;
    const char* entry;
    const char* target;
    const char* expected;  // a part of the error text
};

// Makes gtest print the label, not the struct's raw bytes, when a case fails.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.label; }

class D3DCompileErrorTest : public D3DCompileTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(D3DCompileErrorTest, FailsWithNullCodeAndErrorText) {
    const ErrorCase& c = GetParam();
    // A handler with no files: every include is refused, and BalancedCloses then checks that no
    // close was made for a refusal.
    MemoryInclude include(Files{});
    const Result result = Compile(c.source, c.entry, c.target, &include);
    EXPECT_LT(result.hr, 0);
    EXPECT_EQ(result.code, nullptr);
    ASSERT_NE(result.errors, nullptr);
    // The error text must end in NUL and contain no earlier zero byte.
    EXPECT_TRUE(result.TextIsTerminated());
    EXPECT_NE(result.Text().find(c.expected), std::string::npos) << result.Text();
    EXPECT_TRUE(include.BalancedCloses());
}

constexpr char kPlainPS[] = "float4 PSMain(float4 p : SV_Position) : SV_TARGET { return 1; }\n";

// The messages imply register limits of t0..t7, s0..s3 and b0..b3. A resource array is checked
// over its whole span, so t[3] at t6 needs t6..t8. The last argument names each case by its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, D3DCompileErrorTest,
    ::testing::Values(
        ErrorCase{"SyntaxErrorNamesTheLine", "float4 PSMain() : SV_TARGET {\n    return 1\n}\n", "PSMain", "ps_5_0",
                  "test.hlsl:3:"},
        ErrorCase{"MissingEntryPoint", kPlainPS, "Missing", "ps_5_0", "entry point 'Missing' not found"},
        ErrorCase{"UnknownTarget", kPlainPS, "PSMain", "cs_5_0", "unsupported target 'cs_5_0'"},
        ErrorCase{"OlderTarget", kPlainPS, "PSMain", "ps_4_0", "unsupported target 'ps_4_0'"},
        ErrorCase{"TextureRegisterOutOfRange",
                  "Texture2D t : register(t9);\n"
                  "float4 PSMain(float4 p : SV_Position) : SV_TARGET { return t.Load(int3(0, 0, 0)); }\n",
                  "PSMain", "ps_5_0", "register t9 is outside t0..t7"},
        ErrorCase{"TextureArrayBeyondRange",
                  "Texture2D t[3] : register(t6);\n"
                  "float4 PSMain(float4 p : SV_Position) : SV_TARGET { return t[2].Load(int3(0, 0, 0)); }\n",
                  "PSMain", "ps_5_0", "registers t6..t8 are outside t0..t7"},
        ErrorCase{"TextureArray",
                  "Texture2D t[2] : register(t2);\n"
                  "float4 PSMain(float4 p : SV_Position) : SV_TARGET { return t[1].Load(int3(0, 0, 0)); }\n",
                  "PSMain", "ps_5_0", "array of resources"},
        ErrorCase{"SamplerRegisterOutOfRange",
                  "Texture2D t : register(t0);\nSamplerState s : register(s4);\n"
                  "float4 PSMain(float2 uv : TEXCOORD0) : SV_TARGET { return t.Sample(s, uv); }\n",
                  "PSMain", "ps_5_0", "register s4 is outside s0..s3"},
        ErrorCase{"ConstantBufferRegisterOutOfRange",
                  "cbuffer P : register(b4) { float4 k; };\n"
                  "float4 PSMain(float4 p : SV_Position) : SV_TARGET { return k; }\n",
                  "PSMain", "ps_5_0", "register b4 is outside b0..b3"},
        ErrorCase{"RegisterSpaceOne",
                  "Texture2D t : register(t0, space1);\n"
                  "float4 PSMain(float4 p : SV_Position) : SV_TARGET { return t.Load(int3(0, 0, 0)); }\n",
                  "PSMain", "ps_5_0", "space1"},
        ErrorCase{"UnorderedAccessView",
                  "RWTexture2D<float4> u : register(u0);\n"
                  "float4 PSMain(float4 p : SV_Position) : SV_TARGET { u[uint2(0, 0)] = 1; return 1; }\n",
                  "PSMain", "ps_5_0", "UAVs are not supported"},
        ErrorCase{"SharedRegister",
                  "Texture2D a : register(t1);\nTexture2D b : register(t1);\n"
                  "float4 PSMain(float4 p : SV_Position) : SV_TARGET {\n"
                  "    return a.Load(int3(0, 0, 0)) + b.Load(int3(0, 0, 0));\n}\n",
                  "PSMain", "ps_5_0", "register t1 is used by both"},
        ErrorCase{"LooseGlobal",
                  "float4 tint;\nfloat4 PSMain(float4 p : SV_Position) : SV_TARGET { return tint; }\n", "PSMain",
                  "ps_5_0", "$Globals"},
        ErrorCase{"UnknownSemantic",
                  "float4 PSMain(float4 c : BLENDWEIGHT0) : SV_TARGET { return c; }\n", "PSMain", "ps_5_0",
                  "BLENDWEIGHT0"},
        ErrorCase{"SemanticIndexBeyondTable",
                  "float4 PSMain(float4 c : TEXCOORD8) : SV_TARGET { return c; }\n", "PSMain", "ps_5_0",
                  "TEXCOORD8"},
        ErrorCase{"MatrixBeyondTable",
                  "float4 PSMain(float4x4 m : TEXCOORD6) : SV_TARGET { return m[0]; }\n", "PSMain", "ps_5_0",
                  "TEXCOORD6 to TEXCOORD9"},
        ErrorCase{"OverlappingSemantics",
                  "float4 PSMain(float4x2 m : TEXCOORD0, float4 c : TEXCOORD1) : SV_TARGET { return m[0].x + c; }\n",
                  "PSMain", "ps_5_0", "overlaps"},
        ErrorCase{"VertexOutputSemanticWithoutLocation",
                  "float4 VSMain(float4 p : POSITION, out float4 o : SV_Position) : NORMAL { o = p; return p; }\n",
                  "VSMain", "vs_5_0", "NORMAL0"},
        ErrorCase{"PixelOutputWithUserSemantic",
                  "float4 PSMain(float4 c : COLOR0) : FOG { return c; }\n", "PSMain", "ps_5_0",
                  "pixel shaders write SV_Target0-7"},
        ErrorCase{"RenderTargetTwice",
                  "void PSMain(float4 c : COLOR0, out float4 a : COLOR1, out float4 b : SV_Target1) {\n"
                  "    a = c;\n    b = c;\n}\n",
                  "PSMain", "ps_5_0", "overlaps"},
        ErrorCase{"ArrayOfStructuresInInterface",
                  "struct S { float4 a : TEXCOORD0; };\nfloat4 PSMain(S s[2]) : SV_TARGET { return s[1].a; }\n",
                  "PSMain", "ps_5_0", "array of structures"},
        ErrorCase{"IncludeRefused", "#include \"Missing.hlsli\"\n" "float4 PSMain() : SV_TARGET { return 1; }\n",
                  "PSMain", "ps_5_0", "Missing.hlsli"},
        ErrorCase{"EmptySource", "", "PSMain", "ps_5_0", "entry point 'PSMain' not found"}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return std::string(param.param.label); });

// The errors pointer may be null. The code output is still set to null and E_FAIL is returned.
TEST_F(D3DCompileTest, ErrorTextIsOptional) {
    ID3DBlob* code = reinterpret_cast<ID3DBlob*>(uintptr_t{0xBAD});
    const std::string source = "float4 PSMain( : SV_TARGET";
    EXPECT_EQ(compile_(source.data(), source.size(), nullptr, nullptr, nullptr, "PSMain", "ps_5_0", 0, 0, &code,
                       nullptr),
              E_FAIL);
    EXPECT_EQ(code, nullptr);
}

TEST_F(D3DCompileTest, NoSourceNameStillNamesTheLine) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const std::string source = "float4 PSMain() : SV_TARGET {\n    return 1\n}\n";
    EXPECT_LT(compile_(source.data(), source.size(), nullptr, nullptr, nullptr, "PSMain", "ps_5_0", 0, 0, &code,
                       &errors),
              0);
    const BlobPtr text(errors);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(text->GetBufferPointer())).find(":3:"), std::string::npos);
}

// Each call leaves out one required argument, in turn: the code pointer, the source, the entry
// name and the target. Each call must return E_INVALIDARG.
TEST_F(D3DCompileTest, MissingArgumentsAreInvalid) {
    const std::string source = kPlainPS;
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    EXPECT_EQ(compile_(source.data(), source.size(), nullptr, nullptr, nullptr, "PSMain", "ps_5_0", 0, 0, nullptr,
                       &errors),
              E_INVALIDARG);
    BlobPtr(errors).reset();
    // A null source with a non-zero length.
    EXPECT_EQ(compile_(nullptr, 10, nullptr, nullptr, nullptr, "PSMain", "ps_5_0", 0, 0, &code, &errors),
              E_INVALIDARG);
    BlobPtr(errors).reset();
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(compile_(source.data(), source.size(), nullptr, nullptr, nullptr, nullptr, "ps_5_0", 0, 0, &code,
                       &errors),
              E_INVALIDARG);
    BlobPtr(errors).reset();
    EXPECT_EQ(compile_(source.data(), source.size(), nullptr, nullptr, nullptr, "PSMain", nullptr, 0, 0, &code,
                       &errors),
              E_INVALIDARG);
    BlobPtr(errors).reset();
    EXPECT_EQ(code, nullptr);
}

TEST_F(D3DCompileTest, SourceNeedsNoTerminator) {
    std::string source = kPlainPS;
    source += "garbage that is not part of the source";
    const Result result = Compile(std::string(source.data(), std::strlen(kPlainPS)), "PSMain", "ps_5_0");
    EXPECT_EQ(result.hr, S_OK) << result.Text();
}

TEST_F(D3DCompileTest, IncludeIsOpenedThroughTheHandlerAndClosedOnce) {
    MemoryInclude include(Files{{"Common.hlsli", "Texture2D gSource : register(t0);\n"
                                            "float4 Fetch(int2 p) { return gSource.Load(int3(p, 0)); }\n"}});
    const Result result = Compile("#include \"Common.hlsli\"\n"
                                  "float4 PSMain(float4 p : SV_Position) : SV_TARGET { return Fetch(int2(p.xy)); }\n",
                                  "PSMain", "ps_5_0", &include);
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    ASSERT_EQ(include.opens.size(), 1u);
    EXPECT_EQ(include.opens[0].name, "Common.hlsli");
    // A quoted name gives D3D_INCLUDE_LOCAL, and the top-level source has no parent data, so the
    // parent is null.
    EXPECT_EQ(include.opens[0].type, D3D_INCLUDE_LOCAL);
    EXPECT_EQ(include.opens[0].parent, nullptr);
    EXPECT_EQ(include.closes.size(), 1u);
    EXPECT_TRUE(include.BalancedCloses());
    // The included file's t0 still binds at 32, the texture base.
    EXPECT_EQ(result.Facts().Bindings(), (std::multiset<uint32_t>{32}));
}

TEST_F(D3DCompileTest, NestedIncludesAreOpenedAndClosedInPairs) {
    MemoryInclude include(Files{{"Outer.hlsli", "#include \"Inner.hlsli\"\nfloat4 Outer() { return Inner() * 2.0; }\n"},
                           {"Inner.hlsli", "float4 Inner() { return 0.25; }\n"}});
    const Result result = Compile("#include <Outer.hlsli>\n"
                                  "float4 PSMain() : SV_TARGET { return Outer(); }\n",
                                  "PSMain", "ps_5_0", &include);
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    ASSERT_EQ(include.opens.size(), 2u);
    EXPECT_EQ(include.opens[0].name, "Outer.hlsli");
    // An angle-bracket include gives D3D_INCLUDE_SYSTEM.
    EXPECT_EQ(include.opens[0].type, D3D_INCLUDE_SYSTEM);
    EXPECT_EQ(include.opens[1].name, "Inner.hlsli");
    EXPECT_EQ(include.opens[1].type, D3D_INCLUDE_LOCAL);
    EXPECT_EQ(include.opens[1].parent, include.opens[0].data);  // as on Windows: the including file's data
    EXPECT_EQ(include.closes.size(), 2u);
    EXPECT_TRUE(include.BalancedCloses());
}

TEST_F(D3DCompileTest, IncludeOpenedTwiceIsClosedTwice) {
    MemoryInclude include(Files{{"Common.hlsli", "#define SCALE 0.5\n"}});
    const Result result = Compile("#include \"Common.hlsli\"\n#include \"Common.hlsli\"\n"
                                  "float4 PSMain() : SV_TARGET { return SCALE; }\n",
                                  "PSMain", "ps_5_0", &include);
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    // The same file included twice is opened twice, and each of its two buffers is closed once.
    EXPECT_EQ(include.SuccessfulOpens(), 2u);
    EXPECT_TRUE(include.BalancedCloses());
}

TEST_F(D3DCompileTest, RefusedIncludeAfterAnOpenedOneStillClosesIt) {
    MemoryInclude include(Files{{"Common.hlsli", "float4 Half() { return 0.5; }\n"}});
    const Result result = Compile("#include \"Common.hlsli\"\n#include \"Missing.hlsli\"\n"
                                  "float4 PSMain() : SV_TARGET { return Half(); }\n",
                                  "PSMain", "ps_5_0", &include);
    // The refused second include fails the compile, yet the first, already open, must still be
    // closed.
    EXPECT_LT(result.hr, 0);
    EXPECT_EQ(result.code, nullptr);
    EXPECT_NE(result.Text().find("Missing.hlsli"), std::string::npos) << result.Text();
    EXPECT_EQ(include.SuccessfulOpens(), 1u);
    EXPECT_TRUE(include.BalancedCloses());
}

TEST_F(D3DCompileTest, IncludeThatIncludesItselfFailsAfterAFixedDepth) {
    MemoryInclude include(Files{{"Self.hlsli", "#include \"Self.hlsli\"\n"}});
    const Result result =
        Compile("#include \"Self.hlsli\"\nfloat4 PSMain() : SV_TARGET { return 1; }\n", "PSMain", "ps_5_0", &include);
    EXPECT_LT(result.hr, 0);
    EXPECT_EQ(result.code, nullptr);
    // The recursion stops at a depth limit with a message about nesting, and every level that was
    // opened gets closed.
    EXPECT_NE(result.Text().find("nested"), std::string::npos) << result.Text();
    EXPECT_GT(include.SuccessfulOpens(), 0u);
    EXPECT_TRUE(include.BalancedCloses());
}

TEST_F(D3DCompileTest, EmptyIncludeIsFound) {
    // A zero-length text must count as found, not as refused.
    MemoryInclude include(Files{{"Empty.hlsli", ""}});
    const Result result = Compile("#include \"Empty.hlsli\"\nfloat4 PSMain() : SV_TARGET { return 1; }\n", "PSMain",
                                  "ps_5_0", &include);
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    EXPECT_TRUE(include.BalancedCloses());
}

TEST_F(D3DCompileTest, IncludeWithoutHandlerFails) {
    const Result result =
        Compile("#include \"Common.hlsli\"\nfloat4 PSMain() : SV_TARGET { return 1; }\n", "PSMain", "ps_5_0");
    EXPECT_LT(result.hr, 0);
    EXPECT_EQ(result.code, nullptr);
    EXPECT_NE(result.Text().find("Common.hlsli"), std::string::npos) << result.Text();
}

// A folder of its own under the system's temporary folder, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp replaces the trailing Xs in place and creates the folder. On failure the path
        // stays empty, which the tests assert against.
        std::string pattern = (std::filesystem::temp_directory_path() / "d3dcompiler_test_XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // Empty when creation failed.
    const std::filesystem::path& Path() const { return path_; }
    void Write(const std::string& name, const std::string& text) const {
        // Creates sub-folders first, for names such as sub/Inner.hlsli.
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << text;
    }

private:
    std::filesystem::path path_;
};

TEST_F(D3DCompileTest, StandardFileIncludeReadsBesideTheIncludingFile) {
    TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    folder.Write("Common.hlsli", "#include \"sub/Inner.hlsli\"\nfloat4 Outer() { return Inner() * 2.0; }\n");
    folder.Write("sub/Inner.hlsli", "float4 Inner() { return 0.25; }\n");
    const std::string source = "#include \"Common.hlsli\"\nfloat4 PSMain() : SV_TARGET { return Outer(); }\n";
    // Main.hlsl itself is never written. Its path only supplies the folder in which Common.hlsli
    // must be found.
    const std::string name = (folder.Path() / "Main.hlsl").string();
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // The standard file handler is passed as the header's special handler value, not as an object
    // of the test's own.
    const HRESULT hr = compile_(source.data(), source.size(), name.c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                                "PSMain", "ps_5_0", 0, 0, &code, &errors);
    const BlobPtr codeBlob(code), errorBlob(errors);
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    EXPECT_NE(code, nullptr);

    // A missing file through the standard handler must fail, and the message must name the file.
    const std::string missing = "#include \"Absent.hlsli\"\nfloat4 PSMain() : SV_TARGET { return 1; }\n";
    ID3DBlob* failedCode = nullptr;
    ID3DBlob* failure = nullptr;
    EXPECT_LT(compile_(missing.data(), missing.size(), name.c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                       "PSMain", "ps_5_0", 0, 0, &failedCode, &failure),
              0);
    const BlobPtr failureBlob(failure);
    EXPECT_EQ(failedCode, nullptr);
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(failure->GetBufferPointer())).find("Absent.hlsli"),
              std::string::npos);
}

TEST_F(D3DCompileTest, MacrosReachTheSource) {
    const std::string source =
        "#ifndef SCALE\n#error SCALE is not defined\n#endif\n"
        "float4 PSMain() : SV_TARGET { return SCALE * FLAG; }\n";
    // The list ends with a pair of nulls; FLAG is given no value.
    const D3D_SHADER_MACRO defines[] = {{"SCALE", "0.5"}, {"FLAG", nullptr}, {nullptr, nullptr}};
    const Result defined = Compile(source, "PSMain", "ps_5_0", nullptr, defines);
    EXPECT_EQ(defined.hr, S_OK) << defined.Text();

    const Result undefined = Compile(source, "PSMain", "ps_5_0");
    EXPECT_LT(undefined.hr, 0);
    // Without defines the #error directive fires, and its text reaches the error blob.
    EXPECT_NE(undefined.Text().find("SCALE is not defined"), std::string::npos) << undefined.Text();
}

TEST_F(D3DCompileTest, SkipOptimizationStillGivesValidSpirv) {
    const Result result = Compile(kPixelShader, "PSMain", "ps_5_0", nullptr, nullptr, D3DCOMPILE_SKIP_OPTIMIZATION);
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    // Register bindings come out the same with and without optimisation.
    EXPECT_EQ(result.Facts().Bindings(), (std::multiset<uint32_t>{0, 16, 32}));
    EXPECT_EQ(result.Facts().stringDecorations, 0u);
    std::string messages;
    EXPECT_TRUE(Valid(result, messages)) << messages;
}

TEST_F(D3DCompileTest, DebugKeepsNames) {
    const Result result = Compile(kPixelShader, "PSMain", "ps_5_0", nullptr, nullptr, D3DCOMPILE_DEBUG);
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    // D3DCOMPILE_DEBUG keeps OpName instructions, while the HLSL extensions are still stripped.
    EXPECT_GT(result.Facts().names, 0u);
    EXPECT_TRUE(result.Facts().extensions.empty());
    std::string messages;
    EXPECT_TRUE(Valid(result, messages)) << messages;
}

TEST_F(D3DCompileTest, RowMajorPackingIsRefused) {
    const Result result = Compile(kPlainPS, "PSMain", "ps_5_0", nullptr, nullptr, D3DCOMPILE_PACK_MATRIX_ROW_MAJOR);
    EXPECT_LT(result.hr, 0);
    EXPECT_EQ(result.code, nullptr);
    // The message names the refused flag.
    EXPECT_NE(result.Text().find("ROW_MAJOR"), std::string::npos);
}

TEST_F(D3DCompileTest, BlobIsReferenceCountedAndAnswersOnlyForItself) {
    const Result result = Compile(kPlainPS, "PSMain", "ps_5_0");
    ASSERT_EQ(result.hr, S_OK) << result.Text();
    ID3DBlob* blob = result.code.get();

    // The first two are the interface ids of ID3DBlob and IUnknown; the third is an id the blob
    // must refuse.
    constexpr IID kIidBlob{0x8BA5FB08, 0x5195, 0x40E2, {0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02}};
    constexpr IID kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    constexpr IID kIidOther{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* same = nullptr;
    ASSERT_EQ(blob->QueryInterface(kIidBlob, &same), S_OK);
    EXPECT_EQ(same, blob);
    // QueryInterface added a reference, so releasing it returns the count to the 1 held by
    // result.code.
    EXPECT_EQ(blob->Release(), 1u);
    ASSERT_EQ(blob->QueryInterface(kIidUnknown, &same), S_OK);
    EXPECT_EQ(blob->Release(), 1u);
    void* other = reinterpret_cast<void*>(uintptr_t{0xBAD});
    EXPECT_EQ(blob->QueryInterface(kIidOther, &other), E_NOINTERFACE);
    // On E_NOINTERFACE the out pointer must be set to null, overwriting the sentinel.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(blob->AddRef(), 2u);
    EXPECT_EQ(blob->Release(), 1u);
}

TEST_F(D3DCompileTest, ConcurrentCompilesGiveTheSameCode) {
    const Result reference = Compile(kPixelShader, "PSMain", "ps_5_0");
    ASSERT_EQ(reference.hr, S_OK) << reference.Text();
    const std::vector<uint32_t> expected = reference.Words();
    // One counter per thread, each written only by its own thread, so no lock is needed; join
    // makes the writes visible to the check below.
    std::vector<int> matches(2, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < matches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                const Result result = Compile(kPixelShader, "PSMain", "ps_5_0");
                // Each result must be word for word identical to the compile on the main thread.
                matches[t] += result.hr == S_OK && result.Words() == expected;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(matches, (std::vector<int>{4, 4}));
}

}  // namespace
}  // namespace d3dcompiler_test
