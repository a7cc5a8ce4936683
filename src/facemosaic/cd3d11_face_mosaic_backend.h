// The GPU face mosaic: a Direct3D 11 core plus the face mask, the effect
// shaders found in the effects folder and the per-frame passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/known_params.h"
#include "d3d11core/cd3d11_filter_core.h"
#include "facemosaic/face_mask.h"
#include "facemosaic/face_region.h"
#include "facemosaic/iface_mosaic_backend.h"
#include "facemosaic/effect_names.h"
#include "facemosaic/material_brush.h"

namespace facemosaic {

class CD3D11FaceMosaicBackend : public IFaceMosaicBackend, public CD3D11FilterCore {
public:
    CD3D11FaceMosaicBackend() = default;
    ~CD3D11FaceMosaicBackend() override;

    bool Initialize() override;
    void Uninitialize() override;
    int32_t Process(const FaceMosaicFrame* frame, const FaceMosaicContext* frameContext) override;

protected:
    const EffectEntry& SelectedEffect() const;
    int32_t LookupParam(const char* name, int32_t defaultValue) const;
    int32_t LookupParam(const KnownParam& param) const { return LookupParam(param.name, param.defaultValue); }
    ID3D11PixelShader* FindEffectShader(const std::string& key);

    void ProcessDirectBlend(const FaceMosaicFrame& frame);
    // The region a frame of a bounded effect can change, or null when the
    // whole frame is rendered (an unbounded effect, or "Reverse" on).
    const FrameRegion* BoundedRegion(const EffectEntry& entry, const FaceMosaicFrame& frame);
    // What the passes of a bounded frame read: the region grown by the
    // effect's reach, or null when the frame goes up whole.
    const FrameRegion* SourceRegion(const EffectEntry& entry, const FaceMosaicFrame& frame,
                                    const FrameRegion* region);
    // Reads the rendered region back and copies the source around it.
    bool ReadbackRegion(const FaceMosaicFrame& frame, const FrameRegion* region);
    void ProcessMaterialBrush(const FaceMosaicFrame& frame);
    void UpdateFilterParams();

    bool EnsureMaskPipeline();
    void EnsureMaskTarget(int32_t width, int32_t height);
    // False when the mask could not be drawn this frame (no pipeline, target
    // or vertex buffer, or the vertices could not be written): the texture
    // then holds an earlier frame's mask or nothing defined, and no pass may
    // read it.
    // With a region, only its rectangles are cleared first: what lies
    // outside them keeps earlier frames' masks and must not be read.
    bool RenderFaceMask(int32_t width, int32_t height, const FaceRect* faces, int32_t faceCount,
                        const FrameRegion* region = nullptr);
    // Where a bounded frame's passes read the mask: the region and as far
    // again as the effect's margin, or null for the whole frame.
    const FrameRegion* MaskRegion(const EffectEntry& entry, const FaceMosaicFrame& frame, const FrameRegion* region);

    // Lists the usable faces to the effect shaders in constant slot 1; false
    // when the buffer could not be made.
    bool UpdateFaceParams(const FaceRect* faces, int32_t faceCount);

    // The brush family's centre table for this frame's faces and parameters.
    void UpdateCenterTable(int32_t width, int32_t height, const FaceRect* faces, int32_t faceCount);

    const FaceMosaicContext* currentContext = nullptr;
    FrameRegions regions;
    FaceMask mask{Fullscreen()};
    MaterialBrush brush;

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
    bool deviceLost = false;
    bool lossLogged = false;  // the removal line stands for this frame's passthrough
    std::optional<std::chrono::steady_clock::time_point> lastRebuild;

private:
    const EffectNames& NamesFor(const EffectEntry& entry);
    EffectNames effectNames;
};

// Effect keys travel as narrow text of fewer than this many bytes.
inline constexpr size_t kMaxNarrowKey = 128;

}  // namespace facemosaic
