// The rendering backend of the face mosaic effect, and the two records that
// carry one frame to it. Everything the records point to is borrowed for one
// Process call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/effect_entry.h"
#include "catalogue/param_map.h"
#include "facemosaic/facemosaic.h"

namespace facemosaic {

struct FaceMosaicFrame {
    const uint8_t* srcY;
    int32_t srcYStride;
    const uint8_t* srcU;
    int32_t srcUStride;
    const uint8_t* srcV;
    int32_t srcVStride;
    int32_t width;
    int32_t height;
    uint8_t* dstY;
    int32_t dstYStride;
    uint8_t* dstU;
    int32_t dstUStride;
    uint8_t* dstV;
    int32_t dstVStride;
    const FaceRect* faces;
    int32_t faceCount;
};

struct FaceMosaicContext {
    const EffectCatalogue* effects;
    int32_t selectedIndex;
    const ParamMap* params;
    const std::u16string* effectsRoot;
    const std::u16string* brushPath;
};

class IFaceMosaicBackend {
public:
    virtual ~IFaceMosaicBackend() = default;
    // True when the backend is ready to render.
    virtual bool Initialize() = 0;
    virtual void Uninitialize() = 0;
    // Renders or copies the frame; 0 on every path.
    virtual int32_t Process(const FaceMosaicFrame* frame, const FaceMosaicContext* context) = 0;
};

// Backend number 0 is the Direct3D 11 backend; no other number has one.
std::unique_ptr<IFaceMosaicBackend> CreateFaceMosaicBackend(int32_t backend);

}  // namespace facemosaic
