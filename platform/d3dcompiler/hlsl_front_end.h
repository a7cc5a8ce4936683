// HLSL to SPIR-V through libshaderc (glslang's HLSL front end), with one
// compiler object per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "d3dcommon.h"

namespace platform::d3dcompiler {

enum class ShaderStage { Vertex, Pixel };

struct FrontEndRequest {
    std::string_view source;
    std::string sourceName;  // never empty: the front end names every message after it
    std::vector<std::pair<std::string, std::string>> macros;
    ID3DInclude* include = nullptr;
    std::string entryPoint;
    ShaderStage stage = ShaderStage::Pixel;
    bool debugInfo = false;
    bool warningsAsErrors = false;
};

struct FrontEndResult {
    bool succeeded = false;
    std::vector<uint32_t> spirv;
    std::string messages;  // errors and warnings, one per line
};

// Compiles with the register and location rules of shader_interface.h:
// HLSL IO mapping, automatic bindings shifted per register class, semantic
// strings kept (SPV_GOOGLE_hlsl_functionality1) and names kept, legalised
// for Vulkan 1.1 but not yet optimised. Thread-safe.
FrontEndResult CompileHlsl(const FrontEndRequest& request);

}  // namespace platform::d3dcompiler
