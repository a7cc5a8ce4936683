// The one way tests and benchmarks look into the face mosaic backend: its
// parts as it holds them, the core beneath through the core's own probe, and
// a frame's stages one at a time, so that a benchmark can time each. The
// library itself never uses it.
#pragma once

#include <string>

#include "d3d11core/core_probe.h"
#include "facemosaic/cd3d11_face_mosaic_backend.h"

namespace facemosaic {

class BackendProbe {
public:
    explicit BackendProbe(CD3D11FaceMosaicBackend& backend) : backend_(backend) {}

    CoreProbe Core() const { return CoreProbe(backend_); }
    const FramePlan& Plan() const { return backend_.plan; }
    const FaceMask& Mask() const { return backend_.mask; }
    MaterialBrush& Brush() const { return backend_.brush; }

    // A frame's stages in the order Process runs them, under one context
    // for the life of the object.
    class Stages {
    public:
        Stages(const BackendProbe& probe, const FaceMosaicContext& frameContext) : b_(probe.backend_) {
            b_.currentContext = &frameContext;
        }
        ~Stages() { b_.currentContext = nullptr; }
        Stages(const Stages&) = delete;
        Stages& operator=(const Stages&) = delete;

        ID3D11PixelShader* EffectShader(const std::string& key) { return b_.FindEffectShader(key); }
        // The frame textures and the mask's pipeline and target.
        bool Prepare(int32_t width, int32_t height) {
            const bool ready = b_.EnsureFrameTextures(uint32_t(width), uint32_t(height)) && b_.EnsureMaskPipeline();
            b_.EnsureMaskTarget(width, height);
            return ready && b_.mask.Target();
        }
        const FramePlan& Plan(const FaceMosaicFrame& frame) { return b_.PlanFrame(frame); }
        // After Plan: the faces' means and the face index, so that DrawMask
        // draws as for an effect that reads per-face means.
        bool PrepareFaceKey(const FaceMosaicFrame& frame) {
            const FaceMeans::Wanted wanted{true, 0, false};
            b_.perFaceMeans = b_.faceMeans.Update(b_.device.get(), b_.context.get(), frame.src, b_.plan.Faces(),
                                                  b_.plan.QuadScale(), wanted) &&
                              b_.mask.EnsureIndex(b_.device.get(), b_.Compiler(), frame.src.width, frame.src.height);
            return b_.perFaceMeans;
        }
        bool Upload(const FaceMosaicFrame& frame) { return b_.UploadFrame(frame.src, b_.plan.Source()); }
        bool DrawMask(int32_t width, int32_t height) {
            b_.UpdateFilterParams();
            return b_.RenderFaceMask(width, height) == nullptr;
        }
        void DrawEffect(ID3D11PixelShader* shader, int32_t width, int32_t height) {
            b_.directBlend.Draw(b_.context.get(), b_.linearClampSampler.get(), shader,
                                {b_.srcSRV, b_.mask.View(), b_.dstRTV, width, height, b_.plan.Bounded()});
        }
        bool Readback(const FaceMosaicFrame& frame) { return b_.ReadbackRegion(frame); }
        void UpdateCenterTable(int32_t width, int32_t height, const FaceRect* faces, int32_t faceCount) {
            b_.UpdateCenterTable(width, height, faces, faceCount);
        }

    private:
        CD3D11FaceMosaicBackend& b_;
    };

private:
    CD3D11FaceMosaicBackend& backend_;
};

}  // namespace facemosaic
