/*
 * Records every requested name, a null one as empty, before answering; only "Common.hlsli" is
 * served, straight from the library's static text, and any other name fails.
 */
#include "common_include.h"

#include "facemosaic/common_hlsli.h"

#include <string_view>

namespace effects_testing {

HRESULT STDMETHODCALLTYPE CommonInclude::Open(D3D_INCLUDE_TYPE, LPCSTR fileName, LPCVOID, LPCVOID* data, UINT* bytes) {
    requests_.emplace_back(fileName ? fileName : "");
    if (requests_.back() != "Common.hlsli") return E_FAIL;
    // The text is static; nothing to release in Close.
    *data = facemosaic::kCommonHlsli;
    *bytes = static_cast<UINT>(std::string_view(facemosaic::kCommonHlsli).size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CommonInclude::Close(LPCVOID) { return S_OK; }

}  // namespace effects_testing
