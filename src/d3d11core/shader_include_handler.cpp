#include "d3d11core/shader_include_handler.h"

#include <cstring>

#include "platform/files.h"

namespace facemosaic {
namespace {

// Hands out a buffer of exactly the text's length, released by Close.
void GiveOut(const std::string& text, LPCVOID* outData, UINT* outBytes) {
    char* buffer = new char[text.size()];
    std::memcpy(buffer, text.data(), text.size());
    *outData = buffer;
    *outBytes = static_cast<UINT>(text.size());
}

}  // namespace

ShaderIncludeHandler::ShaderIncludeHandler(platform::SystemPath primary, platform::SystemPath secondary,
                                           const std::unordered_map<std::string, std::string>* sources)
    : primaryDir(std::move(primary)), secondaryDir(std::move(secondary)), includeSources(sources) {}

HRESULT STDMETHODCALLTYPE ShaderIncludeHandler::Open(D3D_INCLUDE_TYPE /*includeType*/, LPCSTR fileName,
                                                     LPCVOID /*parentData*/, LPCVOID* outData, UINT* outBytes) {
    if (!fileName || !outData || !outBytes) return E_FAIL;
    try {
        // A file on disk wins over the in-memory text of the same name.
        // The name is shader text, narrow; the folders may hold what it cannot.
        const platform::SystemPath name = platform::SystemPathFromNarrow(fileName);
        std::string text;
        for (const platform::SystemPath* dir : {&primaryDir, &secondaryDir}) {
            if (platform::ReadWholeFile(platform::JoinPath(*dir, name), text)) {
                GiveOut(text, outData, outBytes);
                return S_OK;
            }
        }
        if (includeSources) {
            const auto found = includeSources->find(fileName);
            if (found != includeSources->end()) {
                GiveOut(found->second, outData, outBytes);
                return S_OK;
            }
        }
    } catch (...) {
        // Out of memory: the compiler reports the include as missing.
    }
    return E_FAIL;
}

HRESULT STDMETHODCALLTYPE ShaderIncludeHandler::Close(LPCVOID data) {
    delete[] static_cast<const char*>(data);
    return S_OK;
}

}  // namespace facemosaic
