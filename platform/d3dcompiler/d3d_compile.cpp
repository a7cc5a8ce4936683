// The module's one export: D3DCompile with the Windows parameters and
// results, over CompileShader.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "blob.h"
#include "d3dcompiler.h"
#include "shader_compiler.h"

namespace platform::d3dcompiler {
namespace {

// The name used in messages when the caller gives no source name or an empty one.
constexpr const char* kDefaultSourceName = "<source>";
// Flags in this mask make a compile fail with E_INVALIDARG before the source is read.
constexpr UINT kRefusedFlags = D3DCOMPILE_PACK_MATRIX_ROW_MAJOR;

// Puts a NUL-terminated copy of the text in *out when the caller asked for it.
void Report(ID3DBlob** out, const std::string& text) {
    // Empty text produces no blob. The size includes the terminating NUL, so the blob can be read
    // as a C string.
    if (!out || text.empty()) return;
    *out = Blob::Create(text.c_str(), text.size() + 1);
}

HRESULT Refuse(ID3DBlob** errors, HRESULT hr, const std::string& text) {
    Report(errors, text);
    return hr;
}

// Matches the exact strings only; "vs_4_0" or "VS_5_0" fail and lead to E_FAIL.
bool ParseTarget(std::string_view target, ShaderStage& stage) {
    if (target == "vs_5_0") {
        stage = ShaderStage::Vertex;
        return true;
    }
    if (target == "ps_5_0") {
        stage = ShaderStage::Pixel;
        return true;
    }
    return false;
}

// A macro without a definition is defined as 1, as on a command line.
std::vector<std::pair<std::string, std::string>> Macros(const D3D_SHADER_MACRO* defines) {
    std::vector<std::pair<std::string, std::string>> macros;
    // The list ends at the first entry with a null Name, and a null defines pointer gives an empty
    // list. Example: {"DEBUG", nullptr} becomes ("DEBUG", "1").
    for (; defines && defines->Name; ++defines)
        macros.emplace_back(defines->Name, defines->Definition ? defines->Definition : "1");
    return macros;
}

HRESULT Compile(LPCVOID source, SIZE_T size, LPCSTR sourceName, const D3D_SHADER_MACRO* defines,
                ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags, ID3DBlob** code, ID3DBlob** errors) {
    const std::string name = sourceName && *sourceName ? sourceName : kDefaultSourceName;
    // Arguments are checked in this order and the first failure is the only one reported; each of
    // these returns E_INVALIDARG.
    if (!code) return Refuse(errors, E_INVALIDARG, name + ": error: no place for the byte code (ppCode is null)\n");
    // A null source is accepted when size is 0 and is compiled as empty text.
    if (!source && size > 0) return Refuse(errors, E_INVALIDARG, name + ": error: source is null\n");
    if (!entry || !*entry) return Refuse(errors, E_INVALIDARG, name + ": error: no entry point given\n");
    if (!target) return Refuse(errors, E_INVALIDARG, name + ": error: no target given\n");
    if (flags & kRefusedFlags)
        return Refuse(errors, E_INVALIDARG,
                      name + ": error: D3DCOMPILE_PACK_MATRIX_ROW_MAJOR is not supported (column major only)\n");

    CompileRequest request;
    // An unknown target gives E_FAIL rather than E_INVALIDARG.
    if (!ParseTarget(target, request.frontEnd.stage))
        return Refuse(errors, E_FAIL,
                      name + ": error: unsupported target '" + target + "': only vs_5_0 and ps_5_0 are supported\n");
    request.frontEnd.source = size > 0 ? std::string_view(static_cast<const char*>(source), size) : "";
    request.frontEnd.sourceName = name;
    request.frontEnd.macros = Macros(defines);
    request.frontEnd.include = include;
    request.frontEnd.entryPoint = entry;
    request.frontEnd.debugInfo = (flags & D3DCOMPILE_DEBUG) != 0;
    request.frontEnd.warningsAsErrors = (flags & D3DCOMPILE_WARNINGS_ARE_ERRORS) != 0;
    // SKIP_OPTIMIZATION still removes dead code; only the performance passes are dropped.
    request.optimization = (flags & D3DCOMPILE_SKIP_OPTIMIZATION) ? Optimization::DeadCodeOnly
                                                                   : Optimization::Performance;
    request.keepDebugInfo = (flags & D3DCOMPILE_DEBUG) != 0;
    // Validation runs unless the caller sets SKIP_VALIDATION.
    request.validate = (flags & D3DCOMPILE_SKIP_VALIDATION) == 0;

    const CompileOutcome outcome = CompileShader(request);
    // On failure the messages go to the errors blob and *code stays null, as D3DCompile set it.
    if (!outcome.succeeded) return Refuse(errors, E_FAIL, outcome.messages);
    // The byte code size in bytes is the word count times 4.
    ID3DBlob* blob = Blob::Create(outcome.spirv.data(), outcome.spirv.size() * sizeof(uint32_t));
    // If reporting the warnings throws, the code blob is released so it does not leak, and the
    // exception goes on to D3DCompile's handlers.
    try {
        Report(errors, outcome.messages);
    } catch (...) {
        blob->Release();
        throw;
    }
    *code = blob;
    return S_OK;
}

// Last resort when even the text cannot be had.
HRESULT Fallback(ID3DBlob** errors, HRESULT hr, const char* text) noexcept {
    // Report can itself throw bad_alloc; that is swallowed here, so the export still returns hr,
    // with *errors left null.
    try {
        Report(errors, text);
    } catch (...) {
        // Nothing left to report with.
    }
    return hr;
}

}  // namespace
}  // namespace platform::d3dcompiler

// C linkage and default visibility export the symbol under its plain name.
extern "C" __attribute__((visibility("default"))) HRESULT WINAPI
D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName, const D3D_SHADER_MACRO* pDefines,
           ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT /*Flags2: effects only*/,
           ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
    using namespace platform::d3dcompiler;
    // Both outputs are nulled first, so every path that fails leaves *ppCode null and leaves
    // *ppErrorMsgs null unless a message blob was made.
    if (ppCode) *ppCode = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    try {
        return Compile(pSrcData, SrcDataSize, pSourceName, pDefines, pInclude, pEntrypoint, pTarget, Flags1, ppCode,
                       ppErrorMsgs);
    } catch (const std::bad_alloc&) {
        return Fallback(ppErrorMsgs, E_OUTOFMEMORY, "error: out of memory\n");
    } catch (const std::exception& e) {
        // snprintf cuts off a long what() text so the message fits in 512 bytes with its NUL.
        char text[512];
        std::snprintf(text, sizeof text, "error: internal compiler error: %s\n", e.what());
        return Fallback(ppErrorMsgs, E_FAIL, text);
    } catch (...) {
        return Fallback(ppErrorMsgs, E_FAIL, "error: internal compiler error\n");
    }
}
