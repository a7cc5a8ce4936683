// The GPU face mosaic: a Direct3D 11 core plus its parts (the frame plan,
// the face mask and the two effect families, each owning what it makes).
// The backend finds the effect's shaders, runs the one set-up and
// tear-down around the chosen family and handles the loss of the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/known_params.h"
#include "d3d11core/cd3d11_filter_core.h"
#include "facemosaic/direct_blend.h"
#include "facemosaic/effect_names.h"
#include "facemosaic/face_mask.h"
#include "facemosaic/face_means.h"
#include "facemosaic/frame_plan.h"
#include "facemosaic/iface_mosaic_backend.h"
#include "facemosaic/material_brush.h"

namespace facemosaic {

class CD3D11FaceMosaicBackend : public IFaceMosaicBackend, public CD3D11FilterCore {
public:
    CD3D11FaceMosaicBackend() = default;
    ~CD3D11FaceMosaicBackend() override;

    bool Initialize() override;
    void Uninitialize() override;
    int32_t Process(const FaceMosaicFrame* frame, const FaceMosaicContext* frameContext) override;

private:
    // Tests and benchmarks look at the parts through it, and at nothing else.
    friend class BackendProbe;

    const EffectEntry& SelectedEffect() const;
    int32_t LookupParam(const char* name, int32_t defaultValue) const;
    int32_t LookupParam(const KnownParam& param) const { return LookupParam(param.name, param.defaultValue); }
    ID3D11PixelShader* FindEffectShader(const std::string& key);
    const EffectNames& NamesFor(const EffectEntry& entry);

    // The selected effect's family renders the frame; both copy it through
    // unchanged, saying why, where any stage has nothing to run.
    void ProcessDirectBlend(const FaceMosaicFrame& frame);
    void ProcessMaterialBrush(const FaceMosaicFrame& frame);
    // Works out the frame's usable faces and regions, once, for every pass.
    const FramePlan& PlanFrame(const FaceMosaicFrame& frame);
    void UpdateFilterParams();

    bool EnsureMaskPipeline();
    void EnsureMaskTarget(int32_t width, int32_t height);
    // Lists the plan's faces to the effect shaders in constant slot 1 and
    // draws their mask with the feather UpdateFilterParams just wrote (and,
    // for an effect that reads per-face means, the face index); the
    // line of the step that failed, or null. A mask
    // not drawn holds an earlier frame's faces or nothing defined, and no
    // pass may read it. The mask pipeline and target must be made already.
    const char16_t* RenderFaceMask(int32_t width, int32_t height);
    // Reads the rendered region back and copies the source around it.
    bool ReadbackRegion(const FaceMosaicFrame& frame);

    // The brush family's centre table for this frame's faces and parameters.
    void UpdateCenterTable(int32_t width, int32_t height, const FaceRect* faces, int32_t faceCount);

    // Logs why and copies the frame through unchanged. In the frame in which
    // the device was lost, the loss is the reason, said once.
    void PassThrough(const FaceMosaicFrame& frame, const char16_t* line);
    // True from the moment the device is found removed until a new one is
    // built; the call that finds it logs it.
    bool DeviceRemoved();
    // Releases what the lost device made and builds a new one, at most once
    // a second; the next frame renders on it. False while there is none.
    bool RebuildDevice();
    // What belonged to the device, apart from the core's own objects.
    void ReleaseDeviceResources();

    static constexpr std::chrono::seconds kRebuildInterval{1};

    const FaceMosaicContext* currentContext = nullptr;
    FramePlan plan;
    FaceMask mask{Fullscreen()};
    FaceMeans faceMeans;
    // This frame's effect reads per-face means, with this many cells across a face.
    bool perFaceMeans = false;
    int32_t cellsAcross = 0;
    DirectBlend directBlend{Fullscreen()};
    MaterialBrush brush;
    bool deviceLost = false;
    bool lossLogged = false;  // the removal line stands for this frame's passthrough
    std::optional<std::chrono::steady_clock::time_point> lastRebuild;
    EffectNames effectNames;
};

// Effect keys travel as narrow text of fewer than this many bytes.
inline constexpr size_t kMaxNarrowKey = 128;

}  // namespace facemosaic
