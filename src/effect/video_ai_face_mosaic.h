// The face mosaic effect: owns the rendering backend and decides per frame
// whether the faces are rendered or the frame is copied unchanged.
#pragma once

#include <memory>
#include <string>

#include "effect/ivideo_effect_base.h"
#include "facemosaic/iface_mosaic_backend.h"

namespace facemosaic {

class VideoAIFaceMosaic final : public IVideoEffectBase {
public:
    VideoAIFaceMosaic();
    ~VideoAIFaceMosaic() override;

    int32_t Process(const VideoFrameDesc* frame, const FaceRect* faces, int32_t faceCount) override;

    // The full path of the selected effect's brush image, or empty.
    std::u16string BrushPath();

protected:
    int32_t OnBackendInit() override;
    void OnBackendUninit() override;
    void OnEffectSelected(int32_t index) override;

private:
    bool WantsBackend(const FaceRect* faces, int32_t faceCount) const;

    std::unique_ptr<IFaceMosaicBackend> backend;
    std::u16string brushPath;
};

}  // namespace facemosaic
