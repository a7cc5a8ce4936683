// A small SPIR-V word walker: a module split into instructions that can be
// read, edited, removed and joined again. It knows only what the compiler
// module needs (names, decorations, types, constants, variables); anything
// else passes through untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::d3dcompiler {

class SpirvInstruction {
public:
    // words[0] holds the word count and the opcode, as in the binary.
    explicit SpirvInstruction(std::vector<uint32_t> words) : words_(std::move(words)) {}
    static SpirvInstruction Make(uint32_t opcode, std::initializer_list<uint32_t> operands);

    uint32_t Opcode() const { return words_[0] & 0xFFFFu; }
    size_t OperandCount() const { return words_.size() - 1; }
    // Throws std::out_of_range past the end: a malformed module is an internal error.
    uint32_t Operand(size_t index) const { return words_.at(index + 1); }
    void SetOperand(size_t index, uint32_t value) { words_.at(index + 1) = value; }
    // The literal string that starts at operand `index`; *next, if given,
    // receives the index of the operand after it.
    std::string String(size_t index, size_t* next = nullptr) const;
    // The result id of a type, constant or variable declaration, else 0.
    uint32_t ResultId() const;

    const std::vector<uint32_t>& Words() const { return words_; }

private:
    std::vector<uint32_t> words_;
};

// What an OpEntryPoint says.
struct EntryPoint {
    uint32_t executionModel = 0;
    uint32_t function = 0;
    std::string name;
    std::vector<uint32_t> interface;
};

class SpirvModule {
public:
    // Null, with a reason in `error`, when the words are not a well-formed module.
    static std::optional<SpirvModule> Parse(std::span<const uint32_t> words, std::string& error);
    std::vector<uint32_t> Words() const;

    std::vector<SpirvInstruction>& Instructions() { return instructions_; }
    const std::vector<SpirvInstruction>& Instructions() const { return instructions_; }

    // Types, constants and variables by result id. The map points into the
    // module: rebuild it after any edit that adds or removes instructions.
    std::unordered_map<uint32_t, const SpirvInstruction*> Definitions() const;

    std::optional<EntryPoint> FindEntryPoint(std::string_view name) const;
    std::string Name(uint32_t id) const;
    std::string MemberName(uint32_t id, uint32_t member) const;
    bool HasDecoration(uint32_t id, uint32_t decoration) const;
    // The first literal of `OpDecorate id decoration literal`.
    std::optional<uint32_t> DecorationValue(uint32_t id, uint32_t decoration) const;
    std::optional<std::string> DecorationString(uint32_t id, uint32_t decoration) const;
    bool MemberHasDecoration(uint32_t id, uint32_t member, uint32_t decoration) const;

    // Replaces the literal of an existing `OpDecorate id decoration`, or adds one.
    void SetDecorationValue(uint32_t id, uint32_t decoration, uint32_t value);
    // Returns the number of instructions removed.
    size_t RemoveIf(const std::function<bool(const SpirvInstruction&)>& predicate);

private:
    SpirvModule() = default;
    std::vector<uint32_t> header_;
    std::vector<SpirvInstruction> instructions_;
};

}  // namespace platform::d3dcompiler
