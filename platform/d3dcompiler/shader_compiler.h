// One compile, from HLSL text to the SPIR-V the device layer takes: front
// end, locations by semantic, optimisation, register rules, clean-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hlsl_front_end.h"
#include "spirv_tools_passes.h"

namespace platform::d3dcompiler {

struct CompileRequest {
    FrontEndRequest frontEnd;
    Optimization optimization = Optimization::Performance;
    bool keepDebugInfo = false;
    bool validate = true;
};

struct CompileOutcome {
    bool succeeded = false;
    std::vector<uint32_t> spirv;
    // On failure the front end's messages, then ours, one per line; on
    // success the warnings, if any.
    std::string messages;
};

CompileOutcome CompileShader(const CompileRequest& request);

}  // namespace platform::d3dcompiler
