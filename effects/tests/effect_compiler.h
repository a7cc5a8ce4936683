// Compiles an effect's pixel shader as the library does: the project's HLSL
// compiler module loaded by its Windows name, entry "PSMain", target
// "ps_5_0", "Common.hlsli" served from the library's text.
#pragma once

#include "d3dcommon.h"

#include <cstdint>
#include <string>
#include <vector>

namespace effects_testing {

struct CompiledShader {
    HRESULT result = E_FAIL;
    std::vector<uint8_t> code;
    std::string messages;               // errors, or warnings on success
    std::vector<std::string> includes;  // names the shader asked to include
};

// False when the compiler module or its entry cannot be found.
bool CompilerAvailable();

CompiledShader CompileEffect(const std::string& source, const std::string& sourceName);

// The same with any entry point and target, e.g. a vertex shader.
CompiledShader CompileShader(const std::string& source, const std::string& sourceName, const char* entry,
                             const char* target);

}  // namespace effects_testing
