/*
 * Turns a request into checked SPIR-V in a fixed order. The front end runs first, then the module
 * is parsed and the entry point and its stage are checked. Next come semantic locations, which
 * need semantic strings and names, then optimisation, a re-parse, and the resource checks. Last,
 * HLSL decorations are stripped, debug info is stripped unless kept, and validation runs if asked.
 * Outcome gathers every message, each error prefixed with the source name.
 */
#include "shader_compiler.h"

#include <optional>

#include "interface_locations.h"
#include "resource_rules.h"
#include "spirv_cleanup.h"
#include "spirv_module.h"
#include "spirv_words.h"

namespace platform::d3dcompiler {
namespace {

// Fail and Succeed move the outcome out, so each Outcome yields one result.
class Outcome {
public:
    explicit Outcome(const CompileRequest& request) : name_(request.frontEnd.sourceName) {}

    // Ending with a newline makes the next message start on its own line. Empty messages add
    // nothing.
    void AddMessages(const std::string& messages) {
        outcome_.messages += messages;
        if (!outcome_.messages.empty() && outcome_.messages.back() != '\n') outcome_.messages += '\n';
    }
    CompileOutcome Fail(const std::string& error) {
        AddMessages(name_ + ": error: " + error);
        return Fail();
    }
    CompileOutcome Fail(const std::vector<std::string>& errors) {
        for (const std::string& error : errors) AddMessages(name_ + ": error: " + error);
        return Fail();
    }
    CompileOutcome Fail() {
        outcome_.succeeded = false;
        // A failed outcome never carries words, even when it fails after a stage produced some.
        outcome_.spirv.clear();
        return std::move(outcome_);
    }
    CompileOutcome Succeed(std::vector<uint32_t> spirv) {
        outcome_.succeeded = true;
        outcome_.spirv = std::move(spirv);
        return std::move(outcome_);
    }

private:
    std::string name_;
    CompileOutcome outcome_;
};

uint32_t ExecutionModel(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? spv::model::Vertex : spv::model::Fragment;
}

}  // namespace

CompileOutcome CompileShader(const CompileRequest& request) {
    Outcome outcome(request);
    const std::string& entryName = request.frontEnd.entryPoint;
    FrontEndResult frontEnd = CompileHlsl(request.frontEnd);
    outcome.AddMessages(frontEnd.messages);
    if (!frontEnd.succeeded) {
        // Matches the front end's own text to add a plainer error line; the front end's lines stay
        // in the messages as well.
        if (frontEnd.messages.find("Entry point not found") != std::string::npos)
            return outcome.Fail("entry point '" + entryName + "' not found");
        // A failure with no messages still gets one error line.
        return frontEnd.messages.empty() ? outcome.Fail("compilation failed") : outcome.Fail();
    }

    std::string error;
    auto module = SpirvModule::Parse(frontEnd.spirv, error);
    if (!module) return outcome.Fail("internal error: front end output: " + error);
    const auto entry = module->FindEntryPoint(entryName);
    if (!entry) return outcome.Fail("entry point '" + entryName + "' not found");
    if (entry->executionModel != ExecutionModel(request.frontEnd.stage))
        return outcome.Fail("entry point '" + entryName + "' is not of the target's stage");
    if (auto errors = AssignSemanticLocations(*module, *entry); !errors.empty()) return outcome.Fail(errors);

    // Taken after AssignSemanticLocations, so the words carry the new Location decorations.
    std::vector<uint32_t> words = module->Words();
    std::string optimizerMessages;
    if (!OptimizeSpirv(words, request.optimization, optimizerMessages))
        return outcome.Fail("internal error: optimisation failed: " + optimizerMessages);

    // The optimiser rewrote the words, so the earlier module no longer describes them.
    module = SpirvModule::Parse(words, error);
    if (!module) return outcome.Fail("internal error: optimiser output: " + error);
    if (auto errors = CheckResources(*module); !errors.empty()) return outcome.Fail(errors);
    // Runs after CheckResources, which still reads names and the $Global block name.
    StripHlslDecorations(*module);
    if (!request.keepDebugInfo) StripDebugInfo(*module);
    words = module->Words();

    std::string validatorMessages;
    if (request.validate && !ValidateSpirv(words, validatorMessages))
        return outcome.Fail("internal error: invalid SPIR-V produced: " + validatorMessages);
    return outcome.Succeed(std::move(words));
}

}  // namespace platform::d3dcompiler
