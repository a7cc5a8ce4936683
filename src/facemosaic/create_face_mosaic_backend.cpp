/*
 * Maps a backend number to an implementation: 0 gives a new CD3D11FaceMosaicBackend, and any other
 * value gives null.
 */
#include "facemosaic/cd3d11_face_mosaic_backend.h"
#include "facemosaic/iface_mosaic_backend.h"

namespace facemosaic {

std::unique_ptr<IFaceMosaicBackend> CreateFaceMosaicBackend(int32_t backend) {
    if (backend != 0) return nullptr;
    return std::make_unique<CD3D11FaceMosaicBackend>();
}

}  // namespace facemosaic
