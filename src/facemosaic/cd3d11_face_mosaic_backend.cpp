#include "facemosaic/cd3d11_face_mosaic_backend.h"

#include <cstring>
#include <string_view>

#include "catalogue/string_convert.h"
#include "d3d11core/shader_include_handler.h"
#include "effect/copy_i420_frame.h"
#include "facemosaic/common_hlsli.h"
#include "log/log_sink.h"
#include "platform/files.h"

namespace facemosaic {
namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The first "*.hlsl" file of a folder that is neither a shared nor a
// fullscreen helper; empty when there is none.
std::string FirstCandidateShader(const std::string& shaderDir) {
    platform::NarrowFileListing listing(JoinPath(shaderDir, "*.hlsl"));
    if (!listing.HasEntry()) return {};
    do {
        const std::string& name = listing.Name();
        if (listing.IsDirectory() || !EndsWith(name, ".hlsl")) continue;
        if (name.find("Common") != std::string::npos || name.find("Fullscreen") != std::string::npos) continue;
        return name;
    } while (listing.Next());
    return {};
}

}  // namespace

CD3D11FaceMosaicBackend::~CD3D11FaceMosaicBackend() { Uninitialize(); }

bool CD3D11FaceMosaicBackend::Initialize() {
    LogMessage(u"[AIFaceMosaic] D3D11 backend Initialize begin\n");
    includeSources["Common.hlsli"] = kCommonHlsli;
    const bool ready = InitCore();
    LogMessage(u"[AIFaceMosaic] D3D11 backend Initialize %s\n", ready ? u"succeeded" : u"FAILED");
    return ready;
}

void CD3D11FaceMosaicBackend::Uninitialize() {
    LogMessage(u"[AIFaceMosaic] D3D11 backend Uninitialize\n");
    ReleaseMaterialBrushResources();
    maskBlendState.Reset();
    maskVertexBuffer.Reset();
    maskVertexCapacity = 0;
    maskPS.Reset();
    maskInputLayout.Reset();
    maskVS.Reset();
    maskRTV.Reset();
    maskSRV.Reset();
    maskTexture.Reset();
    ShutdownCore();
}

int32_t CD3D11FaceMosaicBackend::Process(const FaceMosaicFrame* frame, const FaceMosaicContext* frameContext) {
    if (DeviceRemoved()) {
        PassThrough(*frame, nullptr);
        return 0;
    }
    currentContext = frameContext;
    ProcessDirectBlend(*frame);
    currentContext = nullptr;
    return 0;
}

const EffectEntry& CD3D11FaceMosaicBackend::SelectedEffect() const {
    return (*currentContext->effects)[static_cast<size_t>(currentContext->selectedIndex)];
}

int32_t CD3D11FaceMosaicBackend::LookupParam(const char* name, int32_t defaultValue) const {
    if (!currentContext || !currentContext->params) return defaultValue;
    const auto found = currentContext->params->find(std::string_view(name));
    return found == currentContext->params->end() ? defaultValue : found->second;
}

const CD3D11FaceMosaicBackend::EffectNames& CD3D11FaceMosaicBackend::NamesFor(const EffectEntry& entry) {
    EffectNames& names = effectNames;
    const std::u16string& root = *currentContext->effectsRoot;
    if (names.effectKey == entry.key && names.effectsRoot == root && names.folderName == entry.folderName &&
        !names.dir.empty())
        return names;
    names.effectKey = entry.key;
    names.effectsRoot = root;
    names.folderName = entry.folderName;
    names.key = WideToAnsi(entry.key);
    names.root = WideToAnsi(root);
    names.dir = JoinPath(JoinPath(names.root, entry.folderName), "d3d11");
    // A key too long for its narrow form names no shader: the pass keys stay
    // empty and every lookup fails.
    const bool named = !names.key.empty() && names.key.size() < kMaxNarrowKey;
    names.particleKey = named ? names.key + "_particle" : std::string();
    names.featherKey = named ? names.key + "_feather" : std::string();
    names.composeKey = named ? names.key + "_compose" : std::string();
    return names;
}

ID3D11PixelShader* CD3D11FaceMosaicBackend::FindEffectShader(const std::string& key) {
    if (const auto cached = psCache.find(key); cached != psCache.end()) return cached->second.get();
    if (!pfnD3DCompile) return nullptr;

    const std::u16string& root = *currentContext->effectsRoot;
    const EffectCatalogue& effects = *currentContext->effects;
    // A key too long for its narrow form names no effect.
    if (!root.empty() && key.size() < kMaxNarrowKey) {
        for (const EffectEntry& entry : effects) {
            if (entry.folderName.empty() || WideToAnsi(entry.key) != key) continue;
            const std::string narrowRoot = WideToAnsi(root);
            const std::string shaderDir = JoinPath(JoinPath(narrowRoot, entry.folderName), "d3d11");
            const std::string file = FirstCandidateShader(shaderDir);
            if (file.empty()) break;
            return CompilePSFromFile(shaderDir, narrowRoot, file, key);
        }
    }
    LogMessage(u"AIFaceMosaic: No shader found for effect: %S\n", key.c_str());
    return nullptr;
}

void CD3D11FaceMosaicBackend::UpdateFilterParams() {
    int32_t variant = LookupParam("Variant", 0);
    if (variant == 0 && currentContext->selectedIndex >= 6) variant = currentContext->selectedIndex - 5;
    const float block[8] = {
        static_cast<float>(texWidth),
        static_cast<float>(texHeight),
        static_cast<float>(LookupParam("Strength", 100)),
        static_cast<float>(LookupParam("Opacity", 100)),
        static_cast<float>(LookupParam("Reverse", 0)),
        static_cast<float>(variant),
        static_cast<float>(LookupParam("Feather", 50)),
        0.0f,
    };
    context->UpdateSubresource(filterParamsBuffer.get(), 0, nullptr, block, 0, 0);
}

bool CD3D11FaceMosaicBackend::DeviceRemoved() {
    if (!device) return false;
    const HRESULT reason = device->GetDeviceRemovedReason();
    if (reason == S_OK) return false;
    if (!deviceRemovalLogged)
        LogMessage(u"[AIFaceMosaic] Direct3D device removed (GetDeviceRemovedReason 0x%08X) -> passthrough\n",
                   static_cast<unsigned>(reason));
    deviceRemovalLogged = true;
    return true;
}

void CD3D11FaceMosaicBackend::PassThrough(const FaceMosaicFrame& f, const char* reason) {
    if (reason && !DeviceRemoved()) LogMessage(u"[AIFaceMosaic] %S -> passthrough\n", reason);
    CopyI420Frame(f.srcY, f.srcYStride, f.srcU, f.srcUStride, f.srcV, f.srcVStride, f.width, f.height, f.dstY,
                  f.dstYStride, f.dstU, f.dstUStride, f.dstV, f.dstVStride);
}

void CD3D11FaceMosaicBackend::ProcessDirectBlend(const FaceMosaicFrame& f) {
    const EffectEntry& entry = SelectedEffect();
    if (entry.family == EffectFamily::MaterialBrush) return ProcessMaterialBrush(f);

    ID3D11PixelShader* shader = FindEffectShader(NamesFor(entry).key);
    if (!shader) return PassThrough(f, nullptr);
    if (CountUsableFaces(f.faces, f.faceCount) == 0) return PassThrough(f, "no usable face rectangle");
    // Nothing may be read back from a texture that was never made or filled.
    if (!EnsureFrameTextures(static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height)))
        return PassThrough(f, "frame textures unavailable");
    if (!EnsureMaskPipeline()) return PassThrough(f, "mask pipeline unavailable");
    EnsureMaskTarget(f.width, f.height);
    if (!maskSRV || !maskRTV) return PassThrough(f, "mask texture unavailable");
    if (!UploadFrame(f.srcY, f.srcYStride, f.srcU, f.srcUStride, f.srcV, f.srcVStride, f.width, f.height))
        return PassThrough(f, "frame upload failed");

    UpdateFilterParams();
    if (!RenderFaceMask(f.width, f.height, f.faces, f.faceCount)) return PassThrough(f, "face mask not drawn");
    context->PSSetSamplers(0, 1, linearClampSampler.AddressOf());
    ID3D11ShaderResourceView* const views[] = {srcSRV.get(), maskSRV.get(), srcSRV.get()};
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    DrawFullscreen(dstRTV.get(), f.width, f.height, shader, views, 3, opaqueBlack);
    if (!ReadbackFrame(f.width, f.height, f.dstY, f.dstYStride, f.dstU, f.dstUStride, f.dstV, f.dstVStride))
        PassThrough(f, "frame readback failed");
}

}  // namespace facemosaic
