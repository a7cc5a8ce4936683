// Reading types, constants and variables of a SpirvModule by id.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "spirv_module.h"

namespace platform::d3dcompiler {

// A variable with the storage class and type it was declared with.
struct SpirvVariable {
    uint32_t id = 0;
    uint32_t storageClass = 0;
    uint32_t type = 0;  // the pointee type
};

// Views a module's declarations. Holds pointers into the module: build it
// anew after instructions were added or removed.
class SpirvTypes {
public:
    explicit SpirvTypes(const SpirvModule& module) : definitions_(module.Definitions()) {}

    const SpirvInstruction* Find(uint32_t id) const;
    std::optional<SpirvVariable> Variable(uint32_t id) const;
    std::optional<uint32_t> ConstantValue(uint32_t id) const;
    // Element type and length of an OpTypeArray; length 0 for a runtime array.
    // Null when `type` is no array.
    std::optional<std::pair<uint32_t, uint32_t>> Array(uint32_t type) const;
    // How many interface locations a value of this type occupies.
    uint32_t LocationCount(uint32_t type) const;

private:
    std::unordered_map<uint32_t, const SpirvInstruction*> definitions_;
};

}  // namespace platform::d3dcompiler
