/*
 * Compiles HLSL through D3DCompile, resolved once from the compiler module, with a fresh
 * CommonInclude on each call. The result carries the HRESULT, the bytecode, the message text and
 * the include names requested; blobs are copied into owned vectors and released before returning.
 */
#include "effect_compiler.h"

#include "common_include.h"
#include "d3dcompiler.h"
#include "platform/module.h"

#include <memory>

namespace effects_testing {

namespace {

// The module stays loaded for the whole process, as in the library.
pD3DCompile CompileEntry() {
    // Function-local statics load the module and resolve the symbol on the first call only; a
    // failed load leaves the entry null for every later call too.
    static const std::unique_ptr<platform::Module> module = platform::Module::Load(u"d3dcompiler_47.dll");
    static const pD3DCompile entry =
        module ? reinterpret_cast<pD3DCompile>(module->Symbol("D3DCompile")) : nullptr;
    return entry;
}

std::vector<uint8_t> BlobBytes(ID3DBlob* blob) {
    if (!blob) return {};
    const auto* data = static_cast<const uint8_t*>(blob->GetBufferPointer());
    return std::vector<uint8_t>(data, data + blob->GetBufferSize());
}

std::string BlobText(ID3DBlob* blob) {
    const std::vector<uint8_t> bytes = BlobBytes(blob);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

bool CompilerAvailable() { return CompileEntry() != nullptr; }

CompiledShader CompileEffect(const std::string& source, const std::string& sourceName) {
    return CompileShader(source, sourceName, "PSMain", "ps_5_0");
}

CompiledShader CompileShader(const std::string& source, const std::string& sourceName, const char* entry,
                             const char* target) {
    CompiledShader compiled;
    const pD3DCompile compile = CompileEntry();
    // Without the compiler, result stays E_FAIL and only the message says why.
    if (!compile) {
        compiled.messages = "the compiler module d3dcompiler_47 could not be loaded";
        return compiled;
    }
    CommonInclude include;
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    // No macros and flags of 0, so shaders compile with the compiler's default options.
    compiled.result = compile(source.data(), source.size(), sourceName.c_str(), nullptr, &include, entry, target, 0,
                              0, &code, &errors);
    compiled.code = BlobBytes(code);
    compiled.messages = BlobText(errors);
    compiled.includes = include.Requests();
    if (code) code->Release();
    if (errors) errors->Release();
    return compiled;
}

}  // namespace effects_testing
