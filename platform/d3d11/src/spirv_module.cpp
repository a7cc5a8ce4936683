/*
 * Checks a SPIR-V blob just enough to walk its instructions and copies it into words. It takes the
 * name of the first entry point of the requested stage. For vertex shaders, it also moves Binding
 * decorations below kSamplerBase up by kVertexConstantBufferShift, in the copy it returns; the
 * input bytes are never changed.
 */
#include "spirv_module.h"

#include "platform/shader_interface.h"

#include <cstring>

namespace d3d11vk {

namespace {

constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kHeaderWords = 5;
constexpr uint32_t kOpEntryPoint = 15;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kDecorationBinding = 33;
constexpr uint32_t kModelVertex = 0;
constexpr uint32_t kModelFragment = 4;

// Reads a literal string packed four bytes per word, lowest byte first. It stops at the first zero
// byte or at the end of the words.
std::string LiteralString(std::span<const uint32_t> words) {
    std::string text;
    for (uint32_t word : words) {
        for (int byte = 0; byte < 4; ++byte) {
            const char c = static_cast<char>((word >> (8 * byte)) & 0xFF);
            if (c == '\0') return text;
            text.push_back(c);
        }
    }
    return text;
}

void ShiftConstantBufferBindings(std::vector<uint32_t>& words, size_t at) {
    // OpDecorate <target> Binding <n>: constant buffers have the lowest bindings.
    if (words[at + 2] != kDecorationBinding) return;
    uint32_t& binding = words[at + 3];
    // A binding n below kSamplerBase becomes n + 4. Bindings from kSamplerBase up are left as they
    // are.
    if (binding < platform::shader::kSamplerBase) binding += kVertexConstantBufferShift;
}

}  // namespace

std::optional<SpirvModule> ParseSpirv(std::span<const uint8_t> bytes, ShaderStage stage) {
    // The size must be a whole number of words and at least the five-word header.
    if (bytes.size() % 4 != 0 || bytes.size() < kHeaderWords * 4) return std::nullopt;
    SpirvModule module;
    module.words.resize(bytes.size() / 4);
    std::memcpy(module.words.data(), bytes.data(), bytes.size());
    auto& words = module.words;
    if (words[0] != kMagic) return std::nullopt;
    const uint32_t wantedModel = stage == ShaderStage::Vertex ? kModelVertex : kModelFragment;
    bool found = false;
    // Each instruction's first word holds its word count in the high half and its opcode in the
    // low half. A zero count would never advance, and a count running past the end would read out
    // of bounds, so both reject the module.
    for (size_t at = kHeaderWords; at < words.size();) {
        const uint32_t opcode = words[at] & 0xFFFF;
        const uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size()) return std::nullopt;
        // OpEntryPoint holds the execution model, then a function id, then the name from word 3
        // on. Only the first match for the stage is taken.
        if (opcode == kOpEntryPoint && count >= 4 && words[at + 1] == wantedModel && !found) {
            module.entryPoint = LiteralString(std::span(words).subspan(at + 3, count - 3));
            found = true;
        }
        if (opcode == kOpDecorate && count == 4 && stage == ShaderStage::Vertex) ShiftConstantBufferBindings(words, at);
        at += count;
    }
    if (!found) return std::nullopt;
    return module;
}

}  // namespace d3d11vk
