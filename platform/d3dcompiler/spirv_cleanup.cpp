/*
 * Deletes instructions that only the HLSL front end's own extensions or debugging need: the GOOGLE
 * HLSL annotations with the extension declarations behind them, and names, source text and line
 * records. Each public function runs one predicate through SpirvModule::RemoveIf, so all other
 * instructions keep their order. The two strips are independent and may run in either order.
 */
#include "spirv_cleanup.h"

#include <string_view>

#include "spirv_words.h"

namespace platform::d3dcompiler {
namespace {

bool IsHlslDecoration(uint32_t decoration) {
    return decoration == spv::decoration::HlslSemanticGOOGLE ||
           decoration == spv::decoration::HlslCounterBufferGOOGLE || decoration == spv::decoration::UserTypeGOOGLE;
}

bool IsHlslAnnotation(const SpirvInstruction& i) {
    switch (i.Opcode()) {
        case spv::op::Decorate:
        case spv::op::DecorateId:
        case spv::op::DecorateString:
            // The decoration kind follows the target id. In the member form it comes after the
            // member index, hence operand 2 below. The count checks keep Operand from throwing on
            // a short instruction.
            return i.OperandCount() >= 2 && IsHlslDecoration(i.Operand(1));
        case spv::op::MemberDecorateString:
            return i.OperandCount() >= 3 && IsHlslDecoration(i.Operand(2));
        default:
            return false;
    }
}

bool IsHlslExtension(const SpirvInstruction& i) {
    if (i.Opcode() != spv::op::Extension) return false;
    // OpExtension's only operand is the extension name as a literal string starting at operand 0.
    const std::string name = i.String(0);
    return name == "SPV_GOOGLE_hlsl_functionality1" || name == "SPV_GOOGLE_decorate_string" ||
           name == "SPV_GOOGLE_user_type";
}

bool IsDebugInfo(uint32_t opcode) {
    switch (opcode) {
        case spv::op::SourceContinued:
        case spv::op::Source:
        case spv::op::SourceExtension:
        case spv::op::Name:
        case spv::op::MemberName:
        case spv::op::String:
        case spv::op::Line:
        case spv::op::NoLine:
        case spv::op::ModuleProcessed:
            return true;
        default:
            return false;
    }
}

}  // namespace

void StripHlslDecorations(SpirvModule& module) {
    module.RemoveIf([](const SpirvInstruction& i) { return IsHlslAnnotation(i) || IsHlslExtension(i); });
}

void StripDebugInfo(SpirvModule& module) {
    module.RemoveIf([](const SpirvInstruction& i) { return IsDebugInfo(i.Opcode()); });
}

}  // namespace platform::d3dcompiler
