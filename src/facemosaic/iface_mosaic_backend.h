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
#include "facemosaic/i420_view.h"

namespace facemosaic {

struct FaceMosaicFrame {
    I420View src;
    I420MutableView dst;  // the same size as src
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
