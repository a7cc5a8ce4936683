// Vertex buffers through an input layout, refilled with Map(WRITE_DISCARD)
// between draws of one submission.
#include "d3d11_fixture.h"
#include "d3d11_test_hooks.h"

#include <cstring>

namespace d3d11_testing {
namespace {

// Attribute 4 passes unchanged to output 4, so each pixel's colour is exactly the box value
// carried by the vertex.
const char* const kBoxVs = R"(#version 450
layout(location = 0) in vec2 pos;
layout(location = 4) in vec2 box;
layout(location = 4) out vec2 outBox;
void main() { gl_Position = vec4(pos, 0.0, 1.0); outBox = box; }
)";

// Writes the box value as red and green, with blue 0 and alpha 1.
const char* const kBoxPs = R"(#version 450
layout(location = 4) in vec2 box;
layout(location = 0) out vec4 color;
void main() { color = vec4(box, 0.0, 1.0); }
)";

// 16 bytes per vertex: the position at offset 0 and the box value at offset 8, matching the input
// layout's offsets and the stride used when binding.
struct Vertex {
    float x, y, u, v;
};

constexpr UINT kWidth = 7;
constexpr UINT kHeight = 4;

// Two clockwise triangles covering pixel column `column`, every vertex
// carrying the same box value, so the colour is exact.
void ColumnQuad(UINT column, float u, float v, Vertex out[6]) {
    // Column edges in normalised device coordinates for a 7-wide target. Example: column 2 spans x
    // from -1+4/7 ≈ -0.43 to -1+6/7 ≈ -0.14.
    const float x0 = -1.0f + 2.0f * column / kWidth;
    const float x1 = -1.0f + 2.0f * (column + 1) / kWidth;
    const Vertex a{x0, 1, u, v}, b{x1, 1, u, v}, c{x0, -1, u, v}, d{x1, -1, u, v};
    // The triangles a-b-c and b-d-c share the diagonal b-c; y runs from 1 to -1, so every row of
    // the column is covered.
    const Vertex quad[6] = {a, b, c, b, d, c};
    std::memcpy(out, quad, sizeof(quad));
}

Rgba8 ColumnColor(UINT column, UINT round) {
    // Example: column 3 in round 5 gives (95, 75, 0, 255). The largest value used, column 6 in
    // round 39, gives r 219 and g 169, so no channel wraps.
    return {uint8_t(column * 30 + round), uint8_t(column * 20 + 10 + round), 0, 255};
}

class VertexInput : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        // A skipped test must not go on to create any objects.
        if (IsSkipped()) return;
        target = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
        rtv = MakeRtv(target.Get());
        const auto words = CompileGlsl(kBoxVs, Stage::Vertex);
        // The shader code is a vector of 32-bit words, so its byte size is the word count times 4.
        ASSERT_EQ(device->CreateVertexShader(words.data(), words.size() * 4, nullptr, vs.Put()), S_OK);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        // The layout is checked against the same vertex shader code it will feed.
        ASSERT_EQ(device->CreateInputLayout(elements, 2, words.data(), words.size() * 4, layout.Put()), S_OK);
        ps = MakePs(kBoxPs);
        // The buffer holds exactly one quad of six vertices, and its dynamic usage with CPU write
        // access is what allows Map with WRITE_DISCARD.
        D3D11_BUFFER_DESC desc{
            6 * sizeof(Vertex), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
        ASSERT_EQ(device->CreateBuffer(&desc, nullptr, vertices.Put()), S_OK);
    }
    void TearDown() override {
        vertices.Reset();
        layout.Reset();
        vs.Reset();
        ps.Reset();
        rtv.Reset();
        target.Reset();
        D3D11Test::TearDown();
    }

    // One frame: every column drawn from its own refill of the same buffer.
    void DrawColumns(UINT round) {
        const float black[4] = {0, 0, 0, 1};
        context->ClearRenderTargetView(rtv.Get(), black);
        BindForDraw(rtv.Get(), kWidth, kHeight, vs.Get(), ps.Get());
        context->IASetInputLayout(layout.Get());
        const UINT stride = sizeof(Vertex), offset = 0;
        ID3D11Buffer* buffers[] = {vertices.Get()};
        context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        // Each column maps with discard, rewrites all six vertices and draws. If a draw read a
        // later refill, its column would show another column's colour.
        for (UINT column = 0; column < kWidth; ++column) {
            D3D11_MAPPED_SUBRESOURCE mapped{};
            ASSERT_EQ(context->Map(vertices.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
            const Rgba8 color = ColumnColor(column, round);
            ColumnQuad(column, color.r / 255.0f, color.g / 255.0f, static_cast<Vertex*>(mapped.pData));
            context->Unmap(vertices.Get(), 0);
            context->Draw(6, 0);
        }
    }

    // Every row of column x expects ColumnColor(x, round); pixels are stored row by row, kWidth to
    // a row.
    std::vector<Rgba8> Expected(UINT round) const {
        std::vector<Rgba8> pixels(kWidth * kHeight);
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = ColumnColor(x, round);
        return pixels;
    }

    Com<ID3D11Texture2D> target;
    Com<ID3D11RenderTargetView> rtv;
    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    Com<ID3D11InputLayout> layout;
    Com<ID3D11Buffer> vertices;
};

TEST_F(VertexInput, EachDrawSeesItsOwnDiscardedContents) {
    DrawColumns(0);
    EXPECT_EQ(ReadBackRgba8(target.Get()), Expected(0));
}

TEST_F(VertexInput, DiscardIsReusedFrameAfterFrame) {
    DrawColumns(0);
    EXPECT_EQ(ReadBackRgba8(target.Get()), Expected(0));
    // The object count is taken after the first frame, so only the later frames' growth is
    // measured.
    const uint64_t objects = d3d11_test::VulkanObjectsCreated();
    // 39 more frames of 7 discards each, 273 in all, each frame using its own colours.
    for (UINT round = 1; round < 40; ++round) {
        DrawColumns(round);
        // Flushing each frame submits its work, so discarded memory is reused across many
        // submissions.
        context->Flush();
    }
    EXPECT_EQ(ReadBackRgba8(target.Get()), Expected(39));
    // The readback makes its own staging texture; nothing else is new.
    const uint64_t stagingObjects = 3;
    // All 273 discards together may add nothing beyond the readback's own objects.
    EXPECT_LE(d3d11_test::VulkanObjectsCreated(), objects + stagingObjects);
}

TEST_F(VertexInput, MappedContentsSurviveSubmissionsAndLargeUploads) {
    // Between Map and Unmap: an upload larger than the upload memory so far,
    // and a readback that submits and waits. The mapped pointer must stay
    // good throughout and its contents must reach the draw.
    const UINT big = 1500;
    // 1500*1500*4 = 9,000,000 bytes, all 0x5A.
    std::vector<uint8_t> pixels(size_t{big} * big * 4, 0x5A);
    auto large = MakeTexture(big, big, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(rtv.Get(), black);
    BindForDraw(rtv.Get(), kWidth, kHeight, vs.Get(), ps.Get());
    context->IASetInputLayout(layout.Get());
    const UINT stride = sizeof(Vertex), offset = 0;
    ID3D11Buffer* buffers[] = {vertices.Get()};
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    for (UINT column = 0; column < kWidth; ++column) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(vertices.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        // A large upload made while the vertex buffer is still mapped.
        if (column == 2) context->UpdateSubresource(large.Get(), 0, nullptr, pixels.data(), big * 4, 0);
        if (column == 4) {
            // Because every byte is 0x5A, any index inside the 9,000,000 bytes would do; this
            // readback submits and waits while the buffer is still mapped.
            EXPECT_EQ(ReadBack(large.Get(), 4)[12345], 0x5A);
        }
        // Round 7's colours differ from round 0's, so the target's check cannot pass on colours
        // left by another round.
        const Rgba8 color = ColumnColor(column, 7);
        ColumnQuad(column, color.r / 255.0f, color.g / 255.0f, static_cast<Vertex*>(mapped.pData));
        context->Unmap(vertices.Get(), 0);
        context->Draw(6, 0);
    }
    EXPECT_EQ(ReadBackRgba8(target.Get()), Expected(7));
}

TEST_F(VertexInput, LayoutsWithUnknownSemanticsAreRefused) {
    const auto words = CompileGlsl(kBoxVs, Stage::Vertex);
    struct Case {
        const char* name;
        D3D11_INPUT_ELEMENT_DESC element;
    };
    // Each case is a single element that differs from the valid POSITION or TEXCOORD element in
    // one field: its semantic name, semantic index, format or input slot.
    const Case cases[] = {
        {"unknown semantic", {"NORMAL", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}},
        {"index past the range", {"TEXCOORD", 8, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}},
        {"unknown format", {"POSITION", 0, DXGI_FORMAT_UNKNOWN, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}},
        {"slot past the range", {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 8, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}},
    };
    for (const Case& c : cases) {
        // A fresh handle for each case, so a null check cannot pass on a pointer left from an
        // earlier case.
        Com<ID3D11InputLayout> refused;
        EXPECT_EQ(device->CreateInputLayout(&c.element, 1, words.data(), words.size() * 4, refused.Put()), E_INVALIDARG)
            << c.name;
        EXPECT_EQ(refused.Get(), nullptr) << c.name;
    }
}

}  // namespace
}  // namespace d3d11_testing
