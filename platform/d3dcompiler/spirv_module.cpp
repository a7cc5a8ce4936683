/*
 * Splits a SPIR-V binary into its header and its instructions, answers lookups by scanning them in
 * module order, and joins them back into words. Parse checks only the magic word and that each
 * instruction's word count fits. Words reverses it by plain concatenation. ResultId decides which
 * instructions Definitions indexes. SetDecorationValue uses ResultId and IsAnnotation to place a
 * new decoration inside the annotation section. Each query returns the first matching instruction.
 */
#include "spirv_module.h"

#include <algorithm>

#include "spirv_words.h"

namespace platform::d3dcompiler {
namespace {

// OpDecorate to OpGroupMemberDecorate, and the id and string forms.
bool IsAnnotation(uint32_t opcode) {
    // The range's upper bound is the last opcode the comment above names; the three id and string
    // forms lie outside it and are tested one by one.
    return (opcode >= spv::op::Decorate && opcode <= 75) || opcode == spv::op::DecorateId ||
           opcode == spv::op::DecorateString || opcode == spv::op::MemberDecorateString;
}

// Opcodes whose result id is their first operand: the type declarations
// (OpTypeVoid to OpTypePipe, OpTypePipeStorage; not OpTypeForwardPointer).
bool DeclaresType(uint32_t opcode) { return (opcode >= spv::op::TypeVoid && opcode <= 38) || opcode == 322; }

// Constants and global variables: result type first, then the result id.
bool DeclaresValue(uint32_t opcode) {
    return (opcode >= 41 && opcode <= 46) || (opcode >= 48 && opcode <= 52) || opcode == spv::op::Variable;
}

}  // namespace

SpirvInstruction SpirvInstruction::Make(uint32_t opcode, std::initializer_list<uint32_t> operands) {
    std::vector<uint32_t> words;
    words.reserve(operands.size() + 1);
    // The first word packs the total word count (operands plus this word) in the high 16 bits and
    // the opcode in the low 16. Example: OpDecorate with three operands gives (4 << 16) | 71.
    words.push_back(static_cast<uint32_t>((operands.size() + 1) << 16) | opcode);
    words.insert(words.end(), operands);
    return SpirvInstruction(std::move(words));
}

std::string SpirvInstruction::String(size_t index, size_t* next) const {
    std::string text;
    // Operand `index` lives at word index + 1, since word 0 is the opcode word.
    size_t word = index + 1;
    for (; word < words_.size(); ++word) {
        bool terminated = false;
        for (int byte = 0; byte < 4; ++byte) {
            // Literal strings are packed four bytes to a word, lowest byte first, and end at the
            // first zero byte.
            const char c = static_cast<char>((words_[word] >> (8 * byte)) & 0xFFu);
            if (c == '\0') {
                terminated = true;
                break;
            }
            text.push_back(c);
        }
        if (terminated) {
            // Steps past the word that held the terminator, so word - 1 below is the operand index
            // just after the string. Example: a string in operands 2 and 3, ending in word 4,
            // leaves word at 5 and *next at 4.
            ++word;
            break;
        }
    }
    // With no terminator the loop ran to the end and *next equals OperandCount, so a caller
    // reading on from *next reads nothing.
    if (next) *next = word - 1;
    return text;
}

uint32_t SpirvInstruction::ResultId() const {
    // 0 is never a valid SPIR-V id, so it doubles as "no result".
    if (DeclaresType(Opcode()) && OperandCount() >= 1) return Operand(0);
    if (DeclaresValue(Opcode()) && OperandCount() >= 2) return Operand(1);
    return 0;
}

std::optional<SpirvModule> SpirvModule::Parse(std::span<const uint32_t> words, std::string& error) {
    // Of the header only the magic word is checked; the other header words are copied unread.
    if (words.size() < spv::kHeaderWords || words[0] != spv::kMagic) {
        error = "not a SPIR-V module";
        return std::nullopt;
    }
    SpirvModule module;
    module.header_.assign(words.begin(), words.begin() + spv::kHeaderWords);
    for (size_t at = spv::kHeaderWords; at < words.size();) {
        const size_t count = words[at] >> 16;
        // A zero count would make the loop stand still on the same word. A count beyond the end
        // would read past the input.
        if (count == 0 || count > words.size() - at) {
            error = "truncated SPIR-V instruction at word " + std::to_string(at);
            return std::nullopt;
        }
        module.instructions_.emplace_back(std::vector<uint32_t>(words.begin() + at, words.begin() + at + count));
        at += count;
    }
    return module;
}

std::vector<uint32_t> SpirvModule::Words() const {
    std::vector<uint32_t> words = header_;
    for (const SpirvInstruction& instruction : instructions_)
        words.insert(words.end(), instruction.Words().begin(), instruction.Words().end());
    return words;
}

std::unordered_map<uint32_t, const SpirvInstruction*> SpirvModule::Definitions() const {
    std::unordered_map<uint32_t, const SpirvInstruction*> definitions;
    for (const SpirvInstruction& instruction : instructions_)
        if (const uint32_t id = instruction.ResultId()) definitions.emplace(id, &instruction);
    return definitions;
}

std::optional<EntryPoint> SpirvModule::FindEntryPoint(std::string_view name) const {
    for (const SpirvInstruction& i : instructions_) {
        // OpEntryPoint operands are the execution model, the function id, the name string and then
        // the interface ids, so at least three operands are needed.
        if (i.Opcode() != spv::op::EntryPoint || i.OperandCount() < 3) continue;
        EntryPoint entry;
        size_t next = 0;
        entry.executionModel = i.Operand(0);
        entry.function = i.Operand(1);
        entry.name = i.String(2, &next);
        // Entry points with other names are skipped; the first one with this name wins.
        if (entry.name != name) continue;
        for (size_t k = next; k < i.OperandCount(); ++k) entry.interface.push_back(i.Operand(k));
        return entry;
    }
    return std::nullopt;
}

std::string SpirvModule::Name(uint32_t id) const {
    for (const SpirvInstruction& i : instructions_)
        if (i.Opcode() == spv::op::Name && i.OperandCount() >= 2 && i.Operand(0) == id) return i.String(1);
    // An id without an OpName gives an empty string, just as an empty name would.
    return {};
}

std::string SpirvModule::MemberName(uint32_t id, uint32_t member) const {
    for (const SpirvInstruction& i : instructions_)
        if (i.Opcode() == spv::op::MemberName && i.OperandCount() >= 3 && i.Operand(0) == id && i.Operand(1) == member)
            return i.String(2);
    return {};
}

bool SpirvModule::HasDecoration(uint32_t id, uint32_t decoration) const {
    return std::any_of(instructions_.begin(), instructions_.end(), [&](const SpirvInstruction& i) {
        // Only plain OpDecorate counts here; id, string and member forms do not.
        return i.Opcode() == spv::op::Decorate && i.OperandCount() >= 2 && i.Operand(0) == id &&
               i.Operand(1) == decoration;
    });
}

std::optional<uint32_t> SpirvModule::DecorationValue(uint32_t id, uint32_t decoration) const {
    for (const SpirvInstruction& i : instructions_)
        if (i.Opcode() == spv::op::Decorate && i.OperandCount() >= 3 && i.Operand(0) == id &&
            i.Operand(1) == decoration)
            return i.Operand(2);
    return std::nullopt;
}

std::optional<std::string> SpirvModule::DecorationString(uint32_t id, uint32_t decoration) const {
    for (const SpirvInstruction& i : instructions_)
        if (i.Opcode() == spv::op::DecorateString && i.OperandCount() >= 3 && i.Operand(0) == id &&
            i.Operand(1) == decoration)
            return i.String(2);
    return std::nullopt;
}

bool SpirvModule::MemberHasDecoration(uint32_t id, uint32_t member, uint32_t decoration) const {
    return std::any_of(instructions_.begin(), instructions_.end(), [&](const SpirvInstruction& i) {
        return i.Opcode() == spv::op::MemberDecorate && i.OperandCount() >= 3 && i.Operand(0) == id &&
               i.Operand(1) == member && i.Operand(2) == decoration;
    });
}

void SpirvModule::SetDecorationValue(uint32_t id, uint32_t decoration, uint32_t value) {
    for (SpirvInstruction& i : instructions_) {
        if (i.Opcode() == spv::op::Decorate && i.OperandCount() >= 3 && i.Operand(0) == id &&
            i.Operand(1) == decoration) {
            // Only the first matching decoration is rewritten; a later duplicate keeps its old
            // literal.
            i.SetOperand(2, value);
            return;
        }
    }
    // Annotations form one section, before the first type declaration.
    auto at = std::find_if(instructions_.rbegin(), instructions_.rend(),
                           [](const SpirvInstruction& i) { return IsAnnotation(i.Opcode()); });
    // base() of a reverse iterator points one past its element, so the new decoration goes right
    // after the last annotation. With no annotation at all it goes before the first type, constant
    // or variable. If there is none of those either, find_if yields end() and the decoration is
    // appended.
    auto position = at != instructions_.rend()
                        ? at.base()
                        : std::find_if(instructions_.begin(), instructions_.end(),
                                       [](const SpirvInstruction& i) { return i.ResultId() != 0; });
    // Inserting can reallocate the vector, so any Definitions map or SpirvTypes built before this
    // call must be rebuilt.
    instructions_.insert(position, SpirvInstruction::Make(spv::op::Decorate, {id, decoration, value}));
}

size_t SpirvModule::RemoveIf(const std::function<bool(const SpirvInstruction&)>& predicate) {
    const size_t before = instructions_.size();
    // remove_if keeps the surviving instructions in their order; erase then drops the moved-out
    // tail.
    instructions_.erase(std::remove_if(instructions_.begin(), instructions_.end(), predicate), instructions_.end());
    return before - instructions_.size();
}

}  // namespace platform::d3dcompiler
