// Shared pieces of the Direct3D 11 layer tests: a device on the CPU Vulkan
// driver (tests skip when there is none), GLSL test shaders compiled by the
// register rules of the HLSL compiler module, and texture helpers.
#pragma once

#include "d3d11.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace d3d11_testing {

// Owns one COM reference.
template <typename T>
class Com {
public:
    Com() = default;
    explicit Com(T* object) : object_(object) {}
    ~Com() { Reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Com(Com&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Com& operator=(Com&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T** Put() {
        Reset();
        return &object_;
    }
    void Reset() {
        if (object_) object_->Release();
        object_ = nullptr;
    }

private:
    T* object_ = nullptr;
};

enum class Stage { Vertex, Pixel };

// SPIR-V words of a GLSL shader; fails the test on a compile error.
std::vector<uint32_t> CompileGlsl(const std::string& source, Stage stage);

// GLSL declarations by the compiler module's rules: bN -> binding N,
// sN -> 16 + N, tN -> 32 + N; TEXCOORDn -> location 4 + n, COLORn -> 12 + n.
extern const char* const kFullscreenVs;  // SV_VertexID triangle, uv at TEXCOORD0
extern const char* const kLoadPs;        // texel t0 at the pixel's position

// One mip level, one sample, default usage.
D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format, UINT bind);

struct Rgba8 {
    uint8_t r, g, b, a;
    bool operator==(const Rgba8&) const = default;
};

inline void PrintTo(const Rgba8& p, std::ostream* os) {
    *os << '(' << int(p.r) << ',' << int(p.g) << ',' << int(p.b) << ',' << int(p.a) << ')';
}

uint8_t UnormByte(float value);

class D3D11Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Com<ID3D11Texture2D> MakeTexture(UINT width, UINT height, DXGI_FORMAT format, UINT bind,
                                     const void* initial = nullptr, UINT pitch = 0);
    Com<ID3D11Texture2D> MakeStaging(UINT width, UINT height, DXGI_FORMAT format);
    Com<ID3D11RenderTargetView> MakeRtv(ID3D11Texture2D* texture);
    Com<ID3D11ShaderResourceView> MakeSrv(ID3D11Texture2D* texture);
    // Nearest texel, clamped at the edges.
    Com<ID3D11SamplerState> MakePointSampler();
    Com<ID3D11VertexShader> MakeVs(const std::string& glsl);
    Com<ID3D11PixelShader> MakePs(const std::string& glsl);
    Com<ID3D11Buffer> MakeConstantBuffer(const void* data, UINT bytes);
    // Copies to a staging texture, maps it and returns the rows packed tightly.
    std::vector<uint8_t> ReadBack(ID3D11Texture2D* texture, UINT bytesPerTexel);
    std::vector<Rgba8> ReadBackRgba8(ID3D11Texture2D* texture);
    // Binds target, viewport over the whole target, shaders, triangle list.
    void BindForDraw(ID3D11RenderTargetView* rtv, UINT width, UINT height, ID3D11VertexShader* vs,
                     ID3D11PixelShader* ps);

    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
};

}  // namespace d3d11_testing
