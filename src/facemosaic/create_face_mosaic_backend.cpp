#include "facemosaic/iface_mosaic_backend.h"

namespace facemosaic {

// The Direct3D 11 backend is not built yet: every number runs as a copy.
std::unique_ptr<IFaceMosaicBackend> CreateFaceMosaicBackend(int32_t /*backend*/) { return nullptr; }

}  // namespace facemosaic
