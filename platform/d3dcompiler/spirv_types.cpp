/*
 * Looks up declarations through a snapshot of SpirvModule::Definitions, which maps result ids to
 * instructions, and reads operands at their fixed SPIR-V positions. Each lookup gives null or
 * nullopt when the id is unknown or names another kind of instruction. LocationCount is the
 * exception and counts an unknown type as one location.
 */
#include "spirv_types.h"

#include "spirv_words.h"

namespace platform::d3dcompiler {

const SpirvInstruction* SpirvTypes::Find(uint32_t id) const {
    const auto found = definitions_.find(id);
    return found == definitions_.end() ? nullptr : found->second;
}

std::optional<SpirvVariable> SpirvTypes::Variable(uint32_t id) const {
    const SpirvInstruction* variable = Find(id);
    if (!variable || variable->Opcode() != spv::op::Variable) return std::nullopt;
    // OpVariable's operands are result type, result id and storage class. The pointee type is
    // operand 2 of the OpTypePointer that the result type names.
    const SpirvInstruction* pointer = Find(variable->Operand(0));
    if (!pointer || pointer->Opcode() != spv::op::TypePointer) return std::nullopt;
    return SpirvVariable{id, variable->Operand(2), pointer->Operand(2)};
}

std::optional<uint32_t> SpirvTypes::ConstantValue(uint32_t id) const {
    const SpirvInstruction* constant = Find(id);
    // OpConstant's operands are result type, result id and value; only the value's first word is
    // read.
    if (!constant || constant->Opcode() != spv::op::Constant || constant->OperandCount() < 3) return std::nullopt;
    return constant->Operand(2);
}

std::optional<std::pair<uint32_t, uint32_t>> SpirvTypes::Array(uint32_t type) const {
    const SpirvInstruction* array = Find(type);
    if (!array) return std::nullopt;
    if (array->Opcode() == spv::op::TypeRuntimeArray) return std::pair{array->Operand(1), 0u};
    if (array->Opcode() != spv::op::TypeArray) return std::nullopt;
    // An array whose length is not a plain OpConstant counts as length 1.
    return std::pair{array->Operand(1), ConstantValue(array->Operand(2)).value_or(1)};
}

uint32_t SpirvTypes::LocationCount(uint32_t type) const {
    const SpirvInstruction* t = Find(type);
    if (!t) return 1;
    switch (t->Opcode()) {
        case spv::op::TypeVector: {
            // 64-bit three- and four-component vectors take two locations.
            const SpirvInstruction* component = Find(t->Operand(1));
            // Operand 1 of an int or float type is its width. Example: a three-component vector of
            // a 64-bit float gives 2, while a two-component one gives 1.
            const bool wide = component && component->OperandCount() >= 2 && component->Operand(1) == 64;
            return wide && t->Operand(2) > 2 ? 2 : 1;
        }
        case spv::op::TypeMatrix:
            // One column's count times the number of columns: a float4x4 held as four float4
            // columns gives 4 * 1 = 4.
            return t->Operand(2) * LocationCount(t->Operand(1));
        case spv::op::TypeArray: {
            const auto array = Array(type);
            // Array cannot be null here because the opcode was already checked. Example: float4
            // colors[2] gives 2 * 1 = 2.
            return array->second * LocationCount(array->first);
        }
        case spv::op::TypeStruct: {
            uint32_t count = 0;
            // Member types start at operand 1, after the struct's own result id.
            for (size_t member = 1; member < t->OperandCount(); ++member) count += LocationCount(t->Operand(member));
            return count;
        }
        default:
            return 1;
    }
}

}  // namespace platform::d3dcompiler
