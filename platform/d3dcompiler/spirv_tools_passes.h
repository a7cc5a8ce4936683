// SPIRV-Tools, linked in with the front end: the optimiser recipes and the
// validator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3dcompiler {

enum class Optimization {
    Performance,  // SPIRV-Tools' performance recipe, as shaderc runs it
    DeadCodeOnly  // only unused functions, variables and resources go
};

// Rewrites `words` in place; false, with the optimiser's messages, on failure.
bool OptimizeSpirv(std::vector<uint32_t>& words, Optimization level, std::string& messages);

// Validates for Vulkan 1.1 with the relaxations shaderc itself uses for HLSL
// (constant buffers follow HLSL packing, not the block-layout rules). False
// with the validator's message when invalid.
bool ValidateSpirv(const std::vector<uint32_t>& words, std::string& messages);

}  // namespace platform::d3dcompiler
