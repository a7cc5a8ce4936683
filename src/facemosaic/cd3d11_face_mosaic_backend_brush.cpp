// Brush effects: particles stamped with the effect's brush at centres drawn
// over the faces, a feathered mask, and the composition of the two with the
// frame, in three passes.
#include <array>

#include "d3d11core/d3d11_helpers.h"
#include "facemosaic/brush_image.h"
#include "facemosaic/cd3d11_face_mosaic_backend.h"
#include "facemosaic/effect_variant.h"
#include "facemosaic/unhidden_frame.h"
#include "log/log_sink.h"

namespace facemosaic {
namespace {

constexpr int32_t kParticleLong = 384;
constexpr int32_t kParticleShort = 216;
constexpr UINT kCenterTablePitch = sizeof(CenterTable);

}  // namespace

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

    const FrameRegion* region = BoundedRegion(SelectedEffect(), f);
    // No face reaches into the frame: there is nothing to change.
    if (region && region->count == 0) return PassThrough(f, nullptr);

    const int32_t width = f.src.width, height = f.src.height;
    const bool frameTextures = EnsureFrameTextures(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    EnsureMaterialTargets(width, height);
    UpdateCenterTable(width, height, f.faces, f.faceCount);
    LoadBrushTexture();
    if (!brushSRV || !centerTableSRV) {
        LogMessage(unhidden::kBrushImage.Format(), brushSRV ? 1 : 0, centerTableSRV ? 1 : 0);
        return PassThrough(f, nullptr);
    }
    if (!centerParamsBuffer) return PassThrough(f, unhidden::kCentreConstants.Format());
    // Nothing may be read back from a texture that was never made or filled.
    if (!frameTextures) return PassThrough(f, unhidden::kFrameTextures.Format());
    if (!particleRTV || !featherRTV || !featherSRV || !particleSRV) return PassThrough(f, unhidden::kBrushTargets.Format());
    if (!EnsureMaskPipeline()) return PassThrough(f, unhidden::kMaskPipeline.Format());
    if (!UploadFrame(f.src, SourceRegion(SelectedEffect(), f, region))) return PassThrough(f, unhidden::kFrameUpload.Format());

    UpdateFilterParams();
    if (!UpdateFaceParams(f.faces, f.faceCount)) return PassThrough(f, unhidden::kFaceList.Format());
    if (!RenderFaceMask(width, height, f.faces, f.faceCount, MaskRegion(SelectedEffect(), f, region))) return PassThrough(f, unhidden::kFaceMask.Format());
    if (!mask.View()) return PassThrough(f, unhidden::kMaskTexture.Format());

    context->PSSetConstantBuffers(2, 1, centerParamsBuffer.AddressOf());
    ID3D11SamplerState* const samplers[] = {linearClampSampler.get(), pointSampler.get()};
    context->PSSetSamplers(0, 2, samplers);
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ID3D11ShaderResourceView* const particleViews[] = {srcSRV, nullptr, centerTableSRV.get(), brushSRV.get()};
    // The compose pass reads the canvas bilinearly: the region's image on it, a texel wider.
    const FrameRegion canvasRegion =
        region ? region->Scaled(width, height, particleWidth, particleHeight) : FrameRegion{};
    DrawFullscreen(particleRTV.get(), particleWidth, particleHeight, particle, particleViews, 4, transparent,
                   region ? &canvasRegion : nullptr);

    context->PSSetSamplers(0, 1, linearClampSampler.AddressOf());
    ID3D11ShaderResourceView* const featherViews[] = {nullptr, mask.View()};
    DrawFullscreen(featherRTV.get(), width, height, feather, featherViews, 2, transparent, region);
    ID3D11ShaderResourceView* const composeViews[] = {srcSRV, featherSRV.get(), particleSRV.get()};
    DrawFullscreen(dstRTV, width, height, compose, composeViews, 3, opaqueBlack, region);

    if (!ReadbackRegion(f, region)) PassThrough(f, unhidden::kFrameReadback.Format());
}

void CD3D11FaceMosaicBackend::EnsureMaterialTargets(int32_t width, int32_t height) {
    const int32_t pw = width > height ? kParticleLong : kParticleShort;
    const int32_t ph = width > height ? kParticleShort : kParticleLong;
    if (particleTexture && particleWidth == pw && particleHeight == ph && HasSize(featherTexture.get(), width, height))
        return;
    ReleaseMaterialTargets();
    CreateRenderTexture(device.get(), pw, ph, particleTexture, particleRTV, particleSRV);
    particleWidth = pw;
    particleHeight = ph;
    CreateRenderTexture(device.get(), width, height, featherTexture, featherRTV, featherSRV);
    if (!pointSampler) {
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        desc.MaxLOD = D3D11_FLOAT32_MAX;
        device->CreateSamplerState(&desc, pointSampler.Put());
    }
}

void CD3D11FaceMosaicBackend::UpdateCenterTable(int32_t width, int32_t height, const FaceRect* faces,
                                                int32_t faceCount) {
    if (!faces) faceCount = 0;
    const int32_t reverse = LookupParam(kReverseParam);
    const int32_t variant = EffectVariant::ForCentreSeed(LookupParam(kVariantParam), currentContext->selectedIndex);
    const uint32_t base = CenterSeedBase(width, height, variant);
    const uint32_t key = CenterLayoutKey(base, faces, faceCount);
    if (layoutValid && layoutKey == key) return;

    centerCandidates.clear();
    if (reverse == 0) {
        if (width > 0 && height > 0)
            centerCandidates.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) / 8);
        AppendFaceCandidates(width, height, faces, faceCount, centerCandidates);
    } else {
        AppendUniformCandidates(base, centerRandom, centerCandidates);
    }
    DrawCenterTable(base, centerCandidates, centerRandom, centerTable);

    // The positions alone, two entries to a constant row.
    std::array<float, 2 * kCenterCount> positions;
    for (size_t i = 0; i < centerTable.size(); ++i) {
        positions[2 * i] = centerTable[i].x;
        positions[2 * i + 1] = centerTable[i].y;
    }
    if (!centerParamsBuffer) {
        D3D11_BUFFER_DESC desc{};
        static_assert(sizeof positions == 300 * 16, "as many rows as CentreParams declares");
        desc.ByteWidth = sizeof positions;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        device->CreateBuffer(&desc, nullptr, centerParamsBuffer.Put());
    }
    if (centerParamsBuffer) context->UpdateSubresource(centerParamsBuffer.get(), 0, nullptr, positions.data(), 0, 0);
    if (centerTableTexture) {
        context->UpdateSubresource(centerTableTexture.get(), 0, nullptr, centerTable.data(), kCenterTablePitch, 0);
    } else {
        const D3D11_TEXTURE2D_DESC desc = TextureDesc(kCenterCount, 1, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                      D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
        const D3D11_SUBRESOURCE_DATA initial{centerTable.data(), kCenterTablePitch, 0};
        device->CreateTexture2D(&desc, &initial, centerTableTexture.Put());
        if (centerTableTexture)
            device->CreateShaderResourceView(centerTableTexture.get(), nullptr, centerTableSRV.Put());
    }
    layoutValid = true;
    layoutKey = key;
}

void CD3D11FaceMosaicBackend::LoadBrushTexture() {
    const std::u16string& path = *currentContext->brushPath;
    if (path.empty()) return;
    if (brushTexture && loadedBrushPath == path) return;
    brushSRV.Reset();
    brushTexture.Reset();

    platform::DecodedImage image;
    if (!DecodeBrushImage(path, image) || !image.pixels) return;
    const auto width = static_cast<int32_t>(image.width);
    const auto height = static_cast<int32_t>(image.height);
    DeriveBrushAlpha(image.pixels.get(), image.ByteSize(), width, height);
    const D3D11_TEXTURE2D_DESC desc = TextureDesc(image.width, image.height, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                  D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    const D3D11_SUBRESOURCE_DATA initial{image.pixels.get(), image.width * 4, 0};
    device->CreateTexture2D(&desc, &initial, brushTexture.Put());
    if (brushTexture) device->CreateShaderResourceView(brushTexture.get(), nullptr, brushSRV.Put());
    loadedBrushPath = path;
    LogMessage(u"[AIFaceMosaic] brush texture loaded: %ux%u path=%s\n", image.width, image.height, path.c_str());
}

void CD3D11FaceMosaicBackend::ReleaseMaterialTargets() {
    particleSRV.Reset();
    particleRTV.Reset();
    particleTexture.Reset();
    featherSRV.Reset();
    featherRTV.Reset();
    featherTexture.Reset();
}

void CD3D11FaceMosaicBackend::ReleaseMaterialBrushResources() {
    ReleaseMaterialTargets();
    centerTableSRV.Reset();
    centerTableTexture.Reset();
    centerParamsBuffer.Reset();
    brushSRV.Reset();
    brushTexture.Reset();
    pointSampler.Reset();
    layoutValid = false;
    loadedBrushPath.clear();
}

}  // namespace facemosaic
