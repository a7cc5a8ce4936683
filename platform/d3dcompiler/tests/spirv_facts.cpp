/*
 * Reads a SPIR-V module's words once, after the five-word header, and records what tests check:
 * the entry point and its interface ids, each variable's storage class, each id's decorations, the
 * extensions, and counts of names and string decorations. The query methods then join these maps.
 * Locations and HasBuiltIn walk the entry point's interface and filter by storage class. Bindings
 * and DescriptorSets scan every decorated id. wellFormed turns true only when the walk reaches the
 * end without a malformed word count.
 */
#include "spirv_facts.h"

#include <cstring>

namespace d3dcompiler_test {
namespace {

// Decoration numbers as the SPIR-V specification assigns them.
constexpr uint32_t kLocation = 30;
constexpr uint32_t kBuiltIn = 11;
constexpr uint32_t kBinding = 33;
constexpr uint32_t kDescriptorSet = 34;

// Unpacks a NUL-terminated literal, four bytes per word with the low byte first. used ends as the
// number of words consumed, so "main" plus its terminator word gives used = 2. Without a NUL, all
// count words are taken.
std::string LiteralString(const uint32_t* words, size_t count, size_t& used) {
    std::string text;
    for (used = 0; used < count; ++used) {
        for (int b = 0; b < 4; ++b) {
            const char c = static_cast<char>((words[used] >> (8 * b)) & 0xFF);
            if (c == '\0') {
                ++used;
                return text;
            }
            text.push_back(c);
        }
    }
    return text;
}

}  // namespace

SpirvFacts ReadSpirv(const void* data, size_t bytes) {
    SpirvFacts facts;
    // Null, unaligned or header-short input leaves wellFormed false.
    if (!data || bytes % 4 != 0 || bytes < 20) return facts;
    std::vector<uint32_t> words(bytes / 4);
    std::memcpy(words.data(), data, bytes);
    if (words[0] != 0x07230203) return facts;
    for (size_t at = 5; at < words.size();) {
        const uint32_t count = words[at] >> 16;
        const uint32_t opcode = words[at] & 0xFFFF;
        // A zero count would never advance the loop, and an overrun would read past the words.
        if (count == 0 || at + count > words.size()) return facts;
        const uint32_t* op = &words[at + 1];
        const size_t operands = count - 1;
        size_t used = 0;
        switch (opcode) {
            case 5:  // OpName
                ++facts.names;
                break;
            case 10:  // OpExtension
                facts.extensions.push_back(LiteralString(op, operands, used));
                break;
            case 15:  // OpEntryPoint
                facts.executionModel = op[0];
                // op[1] is the entry function id, so the name starts at op+2. With count 7 and
                // "main", operands is 6, the name takes 2 words, and 2 interface ids remain.
                facts.entryName = LiteralString(op + 2, operands - 2, used);
                facts.interface.assign(op + 2 + used, op + operands);
                break;
            case 59:  // OpVariable
                // op[0] is the result type, op[1] the variable id and op[2] its storage class.
                facts.storageClassOf[op[1]] = op[2];
                break;
            case 71:  // OpDecorate
                // Only the first literal is kept, 0 when there is none. A repeated decoration on
                // one id overwrites the earlier one.
                facts.decorations[op[0]][op[1]] = operands > 2 ? op[2] : 0;
                break;
            case 5632:  // OpDecorateString
            case 5633:  // OpMemberDecorateString
                ++facts.stringDecorations;
                break;
            default:
                break;
        }
        at += count;
    }
    facts.wellFormed = true;
    return facts;
}

std::multiset<uint32_t> SpirvFacts::Locations(uint32_t storageClass) const {
    std::multiset<uint32_t> locations;
    for (const uint32_t id : interface) {
        const auto storage = storageClassOf.find(id);
        if (storage == storageClassOf.end() || storage->second != storageClass) continue;
        const auto decorated = decorations.find(id);
        // Built-ins are skipped even when they also carry a Location.
        if (decorated == decorations.end() || decorated->second.count(kBuiltIn)) continue;
        const auto location = decorated->second.find(kLocation);
        if (location != decorated->second.end()) locations.insert(location->second);
    }
    return locations;
}

std::multiset<uint32_t> SpirvFacts::Bindings() const {
    std::multiset<uint32_t> bindings;
    for (const auto& [id, decorated] : decorations)
        if (const auto binding = decorated.find(kBinding); binding != decorated.end()) bindings.insert(binding->second);
    return bindings;
}

std::set<uint32_t> SpirvFacts::DescriptorSets() const {
    std::set<uint32_t> sets;
    for (const auto& [id, decorated] : decorations)
        if (const auto set = decorated.find(kDescriptorSet); set != decorated.end()) sets.insert(set->second);
    return sets;
}

bool SpirvFacts::HasBuiltIn(uint32_t storageClass, uint32_t builtIn) const {
    for (const uint32_t id : interface) {
        const auto storage = storageClassOf.find(id);
        const auto decorated = decorations.find(id);
        if (storage == storageClassOf.end() || storage->second != storageClass || decorated == decorations.end())
            continue;
        const auto value = decorated->second.find(kBuiltIn);
        if (value != decorated->second.end() && value->second == builtIn) return true;
    }
    return false;
}

}  // namespace d3dcompiler_test
