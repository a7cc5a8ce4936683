#include "facemosaic/cd3d11_face_mosaic_backend.h"

#include <chrono>
#include <cstring>
#include <span>
#include <string_view>

#include "catalogue/string_convert.h"
#include "d3d11core/shader_include_handler.h"
#include "frame/copy_i420_frame.h"
#include "d3d11core/filter_params.h"
#include "facemosaic/common_hlsli.h"
#include "facemosaic/effect_variant.h"
#include "facemosaic/unhidden_frame.h"
#include "log/log_sink.h"
#include "platform/files.h"

namespace facemosaic {
namespace {

using platform::SystemPath;

// Faces without area hide nothing, so copying their frame hides nothing less:
// not one of the unhidden frames' lines.
constexpr const char16_t* kNoUsableFace = u"[AIFaceMosaic] no usable face rectangle -> passthrough\n";

bool EndsWith(const SystemPath& text, const SystemPath& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first "*.hlsl" file of a folder that is neither a shared nor a
// fullscreen helper; empty when there is none.
SystemPath FirstCandidateShader(const SystemPath& shaderDir) {
    const SystemPath extension = platform::SystemPathFromNarrow(".hlsl");
    const SystemPath common = platform::SystemPathFromNarrow("Common");
    const SystemPath fullscreen = platform::SystemPathFromNarrow("Fullscreen");
    platform::SystemFileListing listing(platform::JoinPath(shaderDir, platform::SystemPathFromNarrow("*.hlsl")));
    if (!listing.HasEntry()) return {};
    do {
        const SystemPath& name = listing.Name();
        if (listing.IsDirectory() || !EndsWith(name, extension)) continue;
        if (name.find(common) != SystemPath::npos || name.find(fullscreen) != SystemPath::npos) continue;
        return name;
    } while (listing.Next());
    return {};
}

// Where an effect's shaders lie: root, its folder, "d3d11".
SystemPath ShaderFolder(const SystemPath& root, const EffectEntry& entry) {
    return platform::JoinPath(platform::JoinPath(root, platform::SystemPathFromWide(entry.folderNameWide)),
                              platform::SystemPathFromNarrow("d3d11"));
}

}  // namespace

CD3D11FaceMosaicBackend::~CD3D11FaceMosaicBackend() { Uninitialize(); }

bool CD3D11FaceMosaicBackend::Initialize() {
    LogMessage(u"[AIFaceMosaic] D3D11 backend Initialize begin\n");
    includeSources["Common.hlsli"] = kCommonHlsli;
    deviceLost = false;
    lastRebuild.reset();
    const bool ready = InitCore();
    LogMessage(u"[AIFaceMosaic] D3D11 backend Initialize %s\n", ready ? u"succeeded" : u"FAILED");
    return ready;
}

void CD3D11FaceMosaicBackend::Uninitialize() {
    LogMessage(u"[AIFaceMosaic] D3D11 backend Uninitialize\n");
    ReleaseDeviceResources();
    ShutdownCore();
}

void CD3D11FaceMosaicBackend::ReleaseDeviceResources() {
    brush.Release();
    faceMeans.Release();
    mask.Release();
}

int32_t CD3D11FaceMosaicBackend::Process(const FaceMosaicFrame* frame, const FaceMosaicContext* frameContext) {
    if (DeviceRemoved() && !RebuildDevice()) {
        PassThrough(*frame, unhidden::kDeviceUnavailable.Format());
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

const EffectNames& CD3D11FaceMosaicBackend::NamesFor(const EffectEntry& entry) {
    EffectNames& names = effectNames;
    const std::u16string& root = *currentContext->effectsRoot;
    if (names.effectKey == entry.key && names.effectsRoot == root && names.folderName == entry.folderNameWide &&
        !names.dir.empty())
        return names;
    names.effectKey = entry.key;
    names.effectsRoot = root;
    names.folderName = entry.folderNameWide;
    names.key = WideToAnsi(entry.key);
    names.root = platform::SystemPathFromWide(root);
    names.dir = ShaderFolder(names.root, entry);
    names.narrowDir = platform::SystemPathToNarrow(names.dir);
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
    if (!Compiler()) return nullptr;

    const std::u16string& root = *currentContext->effectsRoot;
    const EffectCatalogue& effects = *currentContext->effects;
    // A key too long for its narrow form names no effect.
    if (!root.empty() && key.size() < kMaxNarrowKey) {
        for (const EffectEntry& entry : effects) {
            if (entry.folderName.empty() || WideToAnsi(entry.key) != key) continue;
            const SystemPath systemRoot = platform::SystemPathFromWide(root);
            const SystemPath shaderDir = ShaderFolder(systemRoot, entry);
            const SystemPath file = FirstCandidateShader(shaderDir);
            if (file.empty()) break;
            return CompilePSFromFile(shaderDir, systemRoot, file, key);
        }
    }
    LogMessage(unhidden::kNoShaderFound.Format(), key.c_str());
    return nullptr;
}

void CD3D11FaceMosaicBackend::UpdateFilterParams() {
    FilterParams block;
    block.width = static_cast<float>(texWidth);
    block.height = static_cast<float>(texHeight);
    block.strength = static_cast<float>(LookupParam(kStrengthParam));
    block.opacity = static_cast<float>(LookupParam(kOpacityParam));
    block.reverse = static_cast<float>(LookupParam(kReverseParam));
    block.variant =
        static_cast<float>(EffectVariant::ForShaders(LookupParam(kVariantParam), currentContext->selectedIndex));
    block.feather = static_cast<float>(LookupParam(kFeatherParam));
    context->UpdateSubresource(filterParamsBuffer.get(), 0, nullptr, &block, 0, 0);
}

bool CD3D11FaceMosaicBackend::DeviceRemoved() {
    if (deviceLost) return true;
    if (!device) return false;
    const HRESULT reason = device->GetDeviceRemovedReason();
    if (reason == S_OK) return false;
    LogMessage(unhidden::kDeviceRemoved.Format(), static_cast<unsigned>(reason));
    deviceLost = true;
    lossLogged = true;
    return true;
}

bool CD3D11FaceMosaicBackend::RebuildDevice() {
    // At most one attempt a second, whether the last one held or not; between
    // attempts a frame costs nothing but its copy.
    const auto now = std::chrono::steady_clock::now();
    if (lastRebuild && now - *lastRebuild < kRebuildInterval) return false;
    lastRebuild = now;
    lossLogged = false;
    LogMessage(u"[AIFaceMosaic] rebuilding the Direct3D device\n");
    // The catalogue, selection and parameters live in the effect; here goes
    // everything the old device made: shaders, textures, mask and brush objects.
    ReleaseDeviceResources();
    if (!RecreateDevice()) {
        LogMessage(u"[AIFaceMosaic] Direct3D device rebuild FAILED; next try in a second\n");
        return false;
    }
    deviceLost = false;
    LogMessage(u"[AIFaceMosaic] Direct3D device rebuilt\n");
    return true;
}

void CD3D11FaceMosaicBackend::PassThrough(const FaceMosaicFrame& f, const char16_t* line) {
    // The frame in which the device was lost says so, in place of what failed.
    if (line && !(DeviceRemoved() && lossLogged)) LogMessage(line);
    lossLogged = false;
    CopyI420Frame(f.src, f.dst);
}

const FramePlan& CD3D11FaceMosaicBackend::PlanFrame(const FaceMosaicFrame& f) {
    const FramePlanInputs inputs{f.faces,        f.faceCount, f.src.width, f.src.height, LookupParam(kFeatherParam),
                                 LookupParam(kReverseParam)};
    plan.Make(inputs, SelectedEffect());
    return plan;
}

bool CD3D11FaceMosaicBackend::EnsureMaskPipeline() { return mask.EnsurePipeline(device.get(), Compiler()); }

void CD3D11FaceMosaicBackend::EnsureMaskTarget(int32_t width, int32_t height) {
    mask.EnsureTarget(device.get(), width, height);
}

const char16_t* CD3D11FaceMosaicBackend::RenderFaceMask(int32_t width, int32_t height) {
    // Grids and cells only for an effect that reads per-face means this frame.
    const std::span<const FaceCellGrid> grids = perFaceMeans ? faceMeans.Grids() : std::span<const FaceCellGrid>();
    const FaceMask::CellLayout cells{perFaceMeans ? cellsAcross : 0,
                                     perFaceMeans ? faceMeans.FrameGrid().columns : 0};
    if (!mask.UpdateFaceList(device.get(), context.get(), plan.Faces(), plan.QuadScale(), grids, cells))
        return unhidden::kFaceList.Format();
    if (!mask.Render(device.get(), context.get(), filterParamsBuffer.get(), plan.Faces(), plan.QuadScale(), width,
                     height, plan.Mask(), perFaceMeans))
        return unhidden::kFaceMask.Format();
    return nullptr;
}

bool CD3D11FaceMosaicBackend::ReadbackRegion(const FaceMosaicFrame& f) {
    // Around the region the frame is the source's, byte for byte.
    const FrameRegion* region = plan.Bounded();
    if (region && !region->Covers(f.src.width, f.src.height)) PassThrough(f, nullptr);
    return ReadbackFrame(f.dst, region);
}

void CD3D11FaceMosaicBackend::ProcessDirectBlend(const FaceMosaicFrame& f) {
    const EffectEntry& entry = SelectedEffect();
    perFaceMeans = false;
    if (entry.family == EffectFamily::MaterialBrush) return ProcessMaterialBrush(f);

    ID3D11PixelShader* shader = FindEffectShader(NamesFor(entry).key);
    if (!shader) return PassThrough(f, nullptr);
    PlanFrame(f);
    if (plan.Faces().empty()) return PassThrough(f, kNoUsableFace);
    // No face reaches into the frame: there is nothing to change.
    if (plan.ChangesNothing()) return PassThrough(f, nullptr);
    // Nothing may be read back from a texture that was never made or filled.
    const int32_t width = f.src.width, height = f.src.height;
    if (!EnsureFrameTextures(static_cast<uint32_t>(width), static_cast<uint32_t>(height)))
        return PassThrough(f, unhidden::kFrameTextures.Format());
    if (!EnsureMaskPipeline()) return PassThrough(f, unhidden::kMaskPipeline.Format());
    EnsureMaskTarget(width, height);
    if (!mask.View() || !mask.Target()) return PassThrough(f, unhidden::kMaskTexture.Format());
    if (!UploadFrame(f.src, plan.Source())) return PassThrough(f, unhidden::kFrameUpload.Format());
    // Per-face means, worked out once for the frame from the host's planes,
    // and the face index that tells a pixel its face.
    if (entry.faceMean || entry.faceCells > 0) {
        cellsAcross = FaceCellsAcross(entry, LookupParam(kStrengthParam));
        // Cells anchored to the frame for pixels of no listed face, on frames that have any.
        const bool unlisted = plan.Reverse() || plan.Faces().size() > size_t(kMaxShaderFaces);
        const bool offset =
            EffectVariant::ForShaders(LookupParam(kVariantParam), currentContext->selectedIndex) == 1;
        const FaceMeans::Wanted wanted{entry.faceMean, cellsAcross, cellsAcross > 0 && unlisted,
                                       offset ? entry.faceCellOffset : 0};
        if (!faceMeans.Update(device.get(), context.get(), f.src, plan.Faces(), plan.QuadScale(), wanted))
            return PassThrough(f, unhidden::kFaceList.Format());
        if (!mask.EnsureIndex(device.get(), Compiler(), width, height))
            return PassThrough(f, unhidden::kFaceMask.Format());
        perFaceMeans = true;
    }

    UpdateFilterParams();
    if (const char16_t* failed = RenderFaceMask(width, height)) return PassThrough(f, failed);
    DirectBlend::Frame frame{srcSRV, mask.View(), dstRTV, width, height, plan.Bounded()};
    if (perFaceMeans) {
        frame.faceIndex = mask.IndexView();
        frame.faceMeans = faceMeans.View();
    }
    directBlend.Draw(context.get(), linearClampSampler.get(), shader, frame);
    if (!ReadbackRegion(f)) PassThrough(f, unhidden::kFrameReadback.Format());
}

}  // namespace facemosaic
