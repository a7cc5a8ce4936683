// Resolves #include for effect shaders: beside the shader, then in the
// effects root, then the in-memory texts. Nested includes resolve the same
// way, never relative to the including file.
#pragma once

#include <d3dcompiler.h>

#include <string>
#include <unordered_map>

#include "platform/files.h"

namespace facemosaic {

// The compiler's callback interface has no virtual destructor; the handler
// lives on the stack of one compile call and is never deleted through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ShaderIncludeHandler final : public ID3DInclude {
public:
    ShaderIncludeHandler(platform::SystemPath primaryDir, platform::SystemPath secondaryDir,
                         const std::unordered_map<std::string, std::string>* includeSources);

    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE includeType, LPCSTR fileName, LPCVOID parentData,
                                   LPCVOID* outData, UINT* outBytes) override;
    HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override;

private:
    platform::SystemPath primaryDir;
    platform::SystemPath secondaryDir;
    const std::unordered_map<std::string, std::string>* includeSources;
};
#pragma GCC diagnostic pop

}  // namespace facemosaic
