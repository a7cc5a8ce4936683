/*
 * Wraps SPIRV-Tools to optimise and to validate a module for Vulkan 1.1. Both use one set of
 * validator relaxations, and every tool message is appended to a caller's string, one per line.
 * OptimizeSpirv chooses between the library's performance recipe and three dead-code passes.
 */
#include "spirv_tools_passes.h"

#include <spirv-tools/libspirv.hpp>
#include <spirv-tools/optimizer.hpp>

namespace platform::d3dcompiler {
namespace {

constexpr spv_target_env kTargetEnv = SPV_ENV_VULKAN_1_1;

spvtools::ValidatorOptions HlslValidatorOptions() {
    spvtools::ValidatorOptions options;
    options.SetSkipBlockLayout(true);  // HLSL packs constant buffers by its own rules
    options.SetRelaxLogicalPointer(true);
    options.SetFriendlyNames(false);  // costly to set up, and only seen on our own bugs
    return options;
}

spvtools::MessageConsumer Collect(std::string& messages) {
    // Captures the string by reference, so it must outlive the optimiser or tools object; both
    // callers keep that object local to the call.
    return [&messages](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        messages += message;
        messages += '\n';
    };
}

}  // namespace

bool OptimizeSpirv(std::vector<uint32_t>& words, Optimization level, std::string& messages) {
    spvtools::Optimizer optimizer(kTargetEnv);
    optimizer.SetMessageConsumer(Collect(messages));
    if (level == Optimization::Performance) {
        optimizer.RegisterPerformancePasses();
    } else {
        optimizer.RegisterPass(spvtools::CreateEliminateDeadFunctionsPass());
        optimizer.RegisterPass(spvtools::CreateAggressiveDCEPass());
        optimizer.RegisterPass(spvtools::CreateDeadVariableEliminationPass());
    }
    spvtools::OptimizerOptions options;
    // The validator checks the input before any pass runs, with the same relaxations that
    // ValidateSpirv uses.
    options.set_run_validator(true);
    options.set_validator_options(HlslValidatorOptions());
    std::vector<uint32_t> optimized;
    // The result goes to a separate vector, so on failure `words` keeps the input as it was.
    if (!optimizer.Run(words.data(), words.size(), &optimized, options)) return false;
    words = std::move(optimized);
    return true;
}

bool ValidateSpirv(const std::vector<uint32_t>& words, std::string& messages) {
    spvtools::SpirvTools tools(kTargetEnv);
    tools.SetMessageConsumer(Collect(messages));
    return tools.Validate(words.data(), words.size(), HlslValidatorOptions());
}

}  // namespace platform::d3dcompiler
