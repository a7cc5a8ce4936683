// What the tests check in a compiled module, read straight from the words
// (independently of the module's own walker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace d3dcompiler_test {

struct SpirvFacts {
    bool wellFormed = false;
    uint32_t executionModel = ~0u;
    std::string entryName;
    std::vector<uint32_t> interface;
    std::map<uint32_t, uint32_t> storageClassOf;                  // variable -> storage class
    std::map<uint32_t, std::map<uint32_t, uint32_t>> decorations;  // id -> decoration -> first literal
    std::vector<std::string> extensions;
    size_t stringDecorations = 0;  // OpDecorateString and OpMemberDecorateString
    size_t names = 0;              // OpName

    // Locations of the entry point's inputs (storage class 1) or outputs (3)
    // that are not built-ins.
    std::multiset<uint32_t> Locations(uint32_t storageClass) const;
    // Bindings of every variable decorated with one, and their sets.
    std::multiset<uint32_t> Bindings() const;
    std::set<uint32_t> DescriptorSets() const;
    bool HasBuiltIn(uint32_t storageClass, uint32_t builtIn) const;
};

SpirvFacts ReadSpirv(const void* data, size_t bytes);

inline constexpr uint32_t kInput = 1;
inline constexpr uint32_t kOutput = 3;
inline constexpr uint32_t kVertex = 0;
inline constexpr uint32_t kFragment = 4;
inline constexpr uint32_t kBuiltInPosition = 0;
inline constexpr uint32_t kBuiltInFragCoord = 15;
inline constexpr uint32_t kBuiltInVertexIndex = 42;

}  // namespace d3dcompiler_test
