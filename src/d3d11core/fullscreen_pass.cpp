/*
 * Draws a single three-vertex triangle through a vertex shader compiled from built-in text, either
 * over the whole target or once per scissor rectangle of a region. CreateShader and CreateStates
 * must run before Draw, since Draw uses the stored context, constant buffer, shader and both
 * rasterizer states; Release drops them all. The solid state stays set on the context between
 * draws, and the region path swaps in the scissored state only for its own draws.
 */
#include "d3d11core/fullscreen_pass.h"

#include "d3d11core/builtin_shaders.h"
#include "d3d11core/d3d11_helpers.h"
#include "log/log_sink.h"

namespace facemosaic {

bool FullscreenPass::CreateShader(ID3D11Device* device, pD3DCompile compile) {
    const CompileResult compiled = CompileShader(compile, builtin::kFullscreenVS, "VSMain", "vs_5_0", nullptr);
    if (!compiled.code) {
        LogMessage(u"[D3D11FilterCore] fullscreen VS compile FAILED\n");
        return false;
    }
    // Any failure leaves vs_ empty, so the return value reports it without reading the result
    // code.
    device->CreateVertexShader(compiled.code->GetBufferPointer(), compiled.code->GetBufferSize(), nullptr, vs_.Put());
    return static_cast<bool>(vs_);
}

void FullscreenPass::CreateStates(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* filterParams) {
    context_ = context;
    filterParams_ = filterParams;
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    // No culling, so the triangle is drawn whichever way its vertices wind.
    raster.CullMode = D3D11_CULL_NONE;
    raster.DepthClipEnable = TRUE;
    device->CreateRasterizerState(&raster, solid_.Put());
    if (solid_) context->RSSetState(solid_.get());
    raster.ScissorEnable = TRUE;
    // The same description plus the scissor test, so Draw discards pixels outside the rectangle it
    // sets.
    device->CreateRasterizerState(&raster, scissored_.Put());
}

void FullscreenPass::Release() {
    scissored_.Reset();
    solid_.Reset();
    vs_.Reset();
    filterParams_ = nullptr;
    context_ = nullptr;
}

void FullscreenPass::Draw(ID3D11RenderTargetView* target, int32_t width, int32_t height, ID3D11PixelShader* shader,
                          ID3D11ShaderResourceView* const* views, int32_t viewCount, const float clearColor[4],
                          const FrameRegion* region) const {
    ID3D11DeviceContext* context = context_;
    SetFullViewport(context, width, height);
    // A region pass keeps what the target already holds outside its rectangles, so only the
    // whole-frame pass clears.
    if (!region) context->ClearRenderTargetView(target, clearColor);
    context->OMSetRenderTargets(1, &target, nullptr);
    context->VSSetShader(vs_.get(), nullptr, 0);
    context->PSSetShader(shader, nullptr, 0);
    const UINT count = viewCount > 0 ? static_cast<UINT>(viewCount) : 0;
    if (count > 0) context->PSSetShaderResources(0, count, views);
    ID3D11Buffer* const params = filterParams_;
    context->PSSetConstantBuffers(0, 1, &params);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // With no vertex buffer and no input layout, the vertex shader gets only the vertex index.
    context->IASetInputLayout(nullptr);
    if (!region) {
        context->Draw(3, 0);
    } else {
        // The same triangle once per rectangle, clipped to it: every pixel
        // inside sees the coordinates a whole-frame pass gives it.
        context->RSSetState(scissored_.get());
        for (const RegionRect& r : *region) {
            // Scissor right and bottom are exclusive: {10, 20, 110, 70} covers x 10 to 109 and y
            // 20 to 69.
            const D3D11_RECT scissor{r.left, r.top, r.right, r.bottom};
            context->RSSetScissorRects(1, &scissor);
            context->Draw(3, 0);
        }
        context->RSSetState(solid_.get());
    }

    // Neither texture may stay bound into the next pass.
    ID3D11ShaderResourceView* const nullViews[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    if (count > 0) context->PSSetShaderResources(0, count, nullViews);
    ID3D11RenderTargetView* const nullTarget = nullptr;
    context->OMSetRenderTargets(1, &nullTarget, nullptr);
}

}  // namespace facemosaic
