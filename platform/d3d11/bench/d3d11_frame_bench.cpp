// The frame through our Direct3D 11 layer.
#include "bench_shaders.h"
#include "d3d11.h"
#include "d3d11_test_hooks.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace d3d11_bench {
namespace {

// Holds one reference to a COM-style object and calls Release at scope end, so every early return
// frees what was made.
template <typename T>
struct Released {
    T* object = nullptr;
    ~Released() {
        if (object) object->Release();
    }
};

// Times one frame through the Direct3D 11 layer on a WARP device: upload a frame, draw it into a
// target with the load shader, copy to a staging texture and map it. Creation calls are not
// checked one by one; any object still null afterwards skips the run.
void BM_D3D11Frame(benchmark::State& state) {
    Released<ID3D11Device> device;
    Released<ID3D11DeviceContext> context;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                 &device.object, nullptr, &context.object))) {
        state.SkipWithError("no CPU Vulkan device");
        return;
    }
    // Fields in order: size, one mip, one array slice, format, single sample, default usage,
    // shader-resource binding, no CPU access, no misc flags; the same desc is then edited for the
    // target and staging textures.
    D3D11_TEXTURE2D_DESC desc{kFrameWidth,
                              kFrameHeight,
                              1,
                              1,
                              DXGI_FORMAT_R8G8B8A8_UNORM,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE,
                              0,
                              0};
    Released<ID3D11Texture2D> source, target, staging;
    device.object->CreateTexture2D(&desc, nullptr, &source.object);
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    device.object->CreateTexture2D(&desc, nullptr, &target.object);
    desc.BindFlags = 0;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    device.object->CreateTexture2D(&desc, nullptr, &staging.object);
    Released<ID3D11ShaderResourceView> srv;
    Released<ID3D11RenderTargetView> rtv;
    device.object->CreateShaderResourceView(source.object, nullptr, &srv.object);
    device.object->CreateRenderTargetView(target.object, nullptr, &rtv.object);
    const auto vsWords = CompileBenchShader(ShaderKind::FullscreenVertex);
    const auto psWords = CompileBenchShader(ShaderKind::LoadPixel);
    Released<ID3D11VertexShader> vs;
    Released<ID3D11PixelShader> ps;
    // The layer is given SPIR-V words, so the byte size is the word count times four.
    device.object->CreateVertexShader(vsWords.data(), vsWords.size() * 4, nullptr, &vs.object);
    device.object->CreatePixelShader(psWords.data(), psWords.size() * 4, nullptr, &ps.object);
    if (!source.object || !target.object || !staging.object || !srv.object || !rtv.object || !vs.object || !ps.object) {
        state.SkipWithError("set-up failed");
        return;
    }

    std::vector<uint8_t> frame(size_t{kFrameWidth} * kFrameHeight * 4);
    // Byte i is the low eight bits of i * 7, e.g. i = 37 gives 259 mod 256 = 3, so neighbouring
    // bytes differ by 7 mod 256.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    ID3D11DeviceContext* c = context.object;
    const D3D11_VIEWPORT viewport{0, 0, float(kFrameWidth), float(kFrameHeight), 0, 1};
    const auto runFrame = [&] {
        // Row pitch is 1920 * 4 = 7680 bytes, matching the tightly packed frame vector.
        c->UpdateSubresource(source.object, 0, nullptr, frame.data(), kFrameWidth * 4, 0);
        c->RSSetViewports(1, &viewport);
        c->OMSetRenderTargets(1, &rtv.object, nullptr);
        c->VSSetShader(vs.object, nullptr, 0);
        c->PSSetShader(ps.object, nullptr, 0);
        c->PSSetShaderResources(0, 1, &srv.object);
        c->IASetInputLayout(nullptr);
        c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        c->Draw(3, 0);
        ID3D11ShaderResourceView* none = nullptr;
        // Unbinding the source view after the draw means every frame binds it again at the top.
        c->PSSetShaderResources(0, 1, &none);
        c->CopyResource(staging.object, target.object);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(c->Map(staging.object, 0, D3D11_MAP_READ, 0, &mapped))) {
            // Reading the byte at RowPitch, the first byte of row two, forces the mapped data to
            // be touched, like the direct Vulkan run's returned byte.
            benchmark::DoNotOptimize(static_cast<const uint8_t*>(mapped.pData)[mapped.RowPitch]);
            c->Unmap(staging.object, 0);
        }
    };
    // The counters are sampled after this warm-up so they cover only the timed frames.
    runFrame();  // the first frame builds the pipeline
    const uint64_t objects = d3d11_test::VulkanObjectsCreated();
    const size_t pipelines = d3d11_test::PipelinesBuilt(device.object);
    for (auto _ : state) runFrame();
    state.counters["vk_objects_per_frame"] =
        benchmark::Counter(double(d3d11_test::VulkanObjectsCreated() - objects) / double(state.iterations()));
    // Pipelines built during the timed loop; a nonzero value means steady frames still build
    // pipelines.
    state.counters["pipelines_after_first"] = double(d3d11_test::PipelinesBuilt(device.object) - pipelines);
}
// Real time rather than this thread's CPU time, so time spent waiting on the device counts.
BENCHMARK(BM_D3D11Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace d3d11_bench
