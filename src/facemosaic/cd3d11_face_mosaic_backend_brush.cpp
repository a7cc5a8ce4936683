// Brush effects: particles stamped with the effect's brush at centres drawn
// over the faces, a feathered mask, and the composition of the two with the
// frame, in three passes.
#include "facemosaic/cd3d11_face_mosaic_backend.h"
#include "facemosaic/effect_variant.h"
#include "facemosaic/unhidden_frame.h"
#include "log/log_sink.h"

namespace facemosaic {

void CD3D11FaceMosaicBackend::ProcessMaterialBrush(const FaceMosaicFrame& f) {
    const EffectNames& names = NamesFor(SelectedEffect());
    // Made once: a frame must not build strings.
    static const platform::SystemPath kParticleFile = platform::SystemPathFromNarrow("MaterialBrushMosaicPS.hlsl");
    static const platform::SystemPath kFeatherFile = platform::SystemPathFromNarrow("MaskFeatherPS.hlsl");
    static const platform::SystemPath kComposeFile = platform::SystemPathFromNarrow("MaterialComposePS.hlsl");
    const auto compile = [&](const platform::SystemPath& file, const std::string& key) -> ID3D11PixelShader* {
        return key.empty() ? nullptr : CompilePSFromFile(names.dir, names.root, file, key);
    };
    ID3D11PixelShader* const particle = compile(kParticleFile, names.particleKey);
    ID3D11PixelShader* const feather = compile(kFeatherFile, names.featherKey);
    ID3D11PixelShader* const compose = compile(kComposeFile, names.composeKey);
    if (!particle || !feather || !compose) {
        LogMessage(unhidden::kBrushShaders.Format(), particle ? 1 : 0, feather ? 1 : 0, compose ? 1 : 0, names.narrowDir.c_str());
        return PassThrough(f, nullptr);
    }

    const FrameRegion* region = PlanFrame(f).Bounded();
    // No face reaches into the frame: there is nothing to change.
    if (plan.ChangesNothing()) return PassThrough(f, nullptr);

    const int32_t width = f.src.width, height = f.src.height;
    const bool frameTextures = EnsureFrameTextures(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    brush.EnsureTargets(device.get(), width, height);
    UpdateCenterTable(width, height, f.faces, f.faceCount);
    brush.LoadBrush(device.get(), *currentContext->brushPath);
    if (!brush.Brush() || !brush.Centres() || !brush.DabGridView()) {
        LogMessage(unhidden::kBrushImage.Format(), brush.Brush() ? 1 : 0, brush.Centres() && brush.DabGridView() ? 1 : 0);
        return PassThrough(f, nullptr);
    }
    if (!brush.CenterParams()) return PassThrough(f, unhidden::kCentreConstants.Format());
    // Nothing may be read back from a texture that was never made or filled.
    if (!frameTextures) return PassThrough(f, unhidden::kFrameTextures.Format());
    if (!brush.HasTargets()) return PassThrough(f, unhidden::kBrushTargets.Format());
    if (!EnsureMaskPipeline()) return PassThrough(f, unhidden::kMaskPipeline.Format());
    if (!UploadFrame(f.src, plan.Source())) return PassThrough(f, unhidden::kFrameUpload.Format());

    // A mask target that could not be made leaves the mask undrawn: said as such.
    EnsureMaskTarget(width, height);
    UpdateFilterParams();
    if (const char16_t* failed = RenderFaceMask(width, height)) return PassThrough(f, failed);
    if (!mask.View()) return PassThrough(f, unhidden::kMaskTexture.Format());

    ID3D11Buffer* const centreParams = brush.CenterParams();
    context->PSSetConstantBuffers(2, 1, &centreParams);
    ID3D11SamplerState* const samplers[] = {linearClampSampler.get(), brush.PointSampler()};
    context->PSSetSamplers(0, 2, samplers);
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ID3D11ShaderResourceView* const particleViews[] = {
        srcSRV, nullptr, brush.Centres(), brush.Brush(), nullptr, nullptr, brush.DabGridView()};
    // The compose pass reads the canvas bilinearly: the region's image on it, a texel wider.
    const FrameRegion canvasRegion =
        region ? region->Scaled(width, height, brush.CanvasWidth(), brush.CanvasHeight()) : FrameRegion{};
    DrawFullscreen(brush.CanvasTarget(), brush.CanvasWidth(), brush.CanvasHeight(), particle, particleViews, 7,
                   transparent, region ? &canvasRegion : nullptr);

    context->PSSetSamplers(0, 1, linearClampSampler.AddressOf());
    ID3D11ShaderResourceView* const featherViews[] = {nullptr, mask.View()};
    DrawFullscreen(brush.FeatherTarget(), width, height, feather, featherViews, 2, transparent, region);
    ID3D11ShaderResourceView* const composeViews[] = {srcSRV, brush.Feather(), brush.Canvas()};
    DrawFullscreen(dstRTV, width, height, compose, composeViews, 3, opaqueBlack, region);

    if (!ReadbackRegion(f)) PassThrough(f, unhidden::kFrameReadback.Format());
}

void CD3D11FaceMosaicBackend::UpdateCenterTable(int32_t width, int32_t height, const FaceRect* faces,
                                                int32_t faceCount) {
    const int32_t variantParam = LookupParam(kVariantParam), position = currentContext->selectedIndex;
    const DabShape shape = DabShapeFor(SelectedEffect().dabs, LookupParam(kStrengthParam),
                                       EffectVariant::ForShaders(variantParam, position));
    brush.UpdateCenterTable(device.get(), context.get(), width, height, faces, faceCount, LookupParam(kReverseParam),
                            EffectVariant::ForCentreSeed(variantParam, position), shape);
}

}  // namespace facemosaic
