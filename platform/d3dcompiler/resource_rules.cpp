/*
 * Checks a compiled module's resources against the register rules. CollectResources walks every
 * OpVariable in a resource storage class. It unwraps arrays to count elements and find the element
 * type, then names the resource and picks its register class from that type and the storage class.
 * CheckResources then tests each resource in turn: first for loose globals, then through CheckOne
 * for space, binding range, UAVs and arrays, and last against a (class, register) map for sharing.
 * A register number is the binding minus the class base. Each resource yields at most one error.
 */
#include "resource_rules.h"

#include <map>

#include "platform/shader_interface.h"
#include "spirv_types.h"
#include "spirv_words.h"

namespace platform::d3dcompiler {
namespace {

struct RegisterClass {
    char letter;
    uint32_t base;   // binding of register 0
    uint32_t count;  // registers allowed; 0: the class is refused
};

constexpr RegisterClass kConstantBuffers{'b', shader::kConstantBufferBase, shader::kMaxConstantBuffers};
constexpr RegisterClass kSamplers{'s', shader::kSamplerBase, shader::kMaxSamplers};
constexpr RegisterClass kTextures{'t', shader::kTextureBase, shader::kMaxTextures};
// A count of 0 makes CheckOne refuse every UAV once it knows its register.
constexpr RegisterClass kUavs{'u', shader::kUavBase, 0};

struct Resource {
    SpirvVariable variable;
    std::string name;
    const RegisterClass* registerClass = nullptr;  // null: a kind of resource with no register
    uint32_t elements = 1;                         // array length; 0 for an unbounded array
};

bool IsResourceStorage(uint32_t storageClass) {
    return storageClass == spv::storage::UniformConstant || storageClass == spv::storage::Uniform ||
           storageClass == spv::storage::StorageBuffer || storageClass == spv::storage::PushConstant;
}

// Operand 0 is the struct's result id, so a struct with three members has OperandCount 4 and
// members 0-2 are checked. A struct with no members counts as read-only.
bool AllMembersReadOnly(const SpirvModule& module, const SpirvInstruction& structure) {
    for (uint32_t member = 0; member + 1 < structure.OperandCount(); ++member)
        if (!module.MemberHasDecoration(structure.Operand(0), member, spv::decoration::NonWritable)) return false;
    return true;
}

// Buffers of structures: cbuffers (Block), and structured or byte-address
// buffers (BufferBlock, or any block in StorageBuffer storage), which are
// shader-resource views when read-only and UAVs otherwise.
const RegisterClass* BufferClass(const SpirvModule& module, const SpirvInstruction& structure, uint32_t storageClass) {
    // Only a Block struct in Uniform storage is a cbuffer. Every other struct goes to t or u by
    // whether all its members are NonWritable.
    const uint32_t id = structure.Operand(0);
    if (storageClass == spv::storage::Uniform && module.HasDecoration(id, spv::decoration::Block))
        return &kConstantBuffers;
    return AllMembersReadOnly(module, structure) ? &kTextures : &kUavs;
}

const RegisterClass* ClassOf(const SpirvModule& module, const SpirvInstruction& type, uint32_t storageClass) {
    // CheckOne names push constants before it looks at the class, so the null here never shows as
    // "unsupported kind".
    if (storageClass == spv::storage::PushConstant) return nullptr;
    switch (type.Opcode()) {
        case spv::op::TypeSampler:
            return &kSamplers;
        case spv::op::TypeImage:
            return type.Operand(6) == 2 ? &kUavs : &kTextures;  // Sampled 2: a storage image
        case spv::op::TypeSampledImage:
            return &kTextures;
        case spv::op::TypeStruct:
            return BufferClass(module, type, storageClass);
        // Any other element type, such as a plain value in Uniform storage, gets no class and is
        // reported as an unsupported kind.
        default:
            return nullptr;
    }
}

std::string ResourceName(const SpirvModule& module, const SpirvVariable& variable, uint32_t elementType) {
    std::string name = module.Name(variable.id);
    if (name.empty()) name = module.Name(elementType);  // a cbuffer: the variable is anonymous, its block named
    return name.empty() ? std::string("(unnamed)") : name;
}

std::vector<Resource> CollectResources(const SpirvModule& module, const SpirvTypes& types) {
    std::vector<Resource> resources;
    for (const SpirvInstruction& instruction : module.Instructions()) {
        // Every instruction is scanned, so variables in any function are seen too; the
        // storage-class test keeps only resources.
        if (instruction.Opcode() != spv::op::Variable) continue;
        const auto variable = types.Variable(instruction.ResultId());
        if (!variable || !IsResourceStorage(variable->storageClass)) continue;
        Resource resource{*variable, {}, nullptr, 1};
        uint32_t elementType = variable->type;
        // For example, t[2][3] gives 6 elements. An unbounded level has length 0, which makes the
        // product 0.
        while (const auto array = types.Array(elementType)) {
            resource.elements *= array->second;
            elementType = array->first;
        }
        resource.name = ResourceName(module, *variable, elementType);
        // An element type with no instruction found leaves registerClass null.
        if (const SpirvInstruction* type = types.Find(elementType))
            resource.registerClass = ClassOf(module, *type, variable->storageClass);
        resources.push_back(std::move(resource));
    }
    return resources;
}

// For example, 'b' and 3 give "b3".
std::string Register(const RegisterClass& c, uint32_t number) { return c.letter + std::to_string(number); }

// Loose globals land in a cbuffer the front end calls "$Global".
std::string LooseGlobals(const SpirvModule& module, const SpirvTypes& types, const Resource& resource) {
    // For any other resource this returns empty, and CheckResources goes on to CheckOne.
    if (resource.variable.storageClass != spv::storage::Uniform || module.Name(resource.variable.type) != "$Global")
        return {};
    const SpirvInstruction* block = types.Find(resource.variable.type);
    std::string names;
    // With no block instruction found, the message lists no names.
    for (uint32_t member = 0; block && member + 1 < block->OperandCount(); ++member)
        names += (names.empty() ? "'" : ", '") + module.MemberName(resource.variable.type, member) + "'";
    return "global variable(s) " + names +
           " outside any cbuffer: Direct3D would put them in the automatic $Globals buffer at b0, which this "
           "platform does not provide; declare them in a cbuffer with an explicit register, or make them static";
}

std::string CheckOne(const SpirvModule& module, const Resource& resource) {
    const std::string who = "resource '" + resource.name + "'";
    if (resource.variable.storageClass == spv::storage::PushConstant) return who + " is a push constant: not supported";
    if (!resource.registerClass) return who + " is of a kind this platform does not support";
    const RegisterClass& c = *resource.registerClass;
    // A resource with no DescriptorSet counts as space 0.
    const uint32_t space = module.DecorationValue(resource.variable.id, spv::decoration::DescriptorSet).value_or(0);
    if (space != 0) return who + " is in register space" + std::to_string(space) + ": only space0 is supported";
    const auto binding = module.DecorationValue(resource.variable.id, spv::decoration::Binding);
    if (!binding) return who + " has no binding";
    if (*binding < c.base)
        return who + " has binding " + std::to_string(*binding) + ", below the " + c.letter + " registers";
    const uint32_t first = *binding - c.base;
    // This comes before the range test, so a UAV is always reported as a UAV.
    if (c.count == 0)
        return who + " is an unordered-access view (register " + Register(c, first) + "): UAVs are not supported";
    // An unbounded array counts as one element here and is refused later as an array. For example,
    // first 2 with 3 elements gives last 4, which is outside the range when the class allows 4
    // registers or fewer.
    const uint32_t last = first + (resource.elements > 0 ? resource.elements : 1) - 1;
    if (last >= c.count) {
        const std::string range = Register(c, 0) + ".." + Register(c, c.count - 1);
        if (first == last) return "register " + Register(c, first) + " is outside " + range + " (" + who + ")";
        return "registers " + Register(c, first) + ".." + Register(c, last) + " are outside " + range + " (" + who +
               ")";
    }
    // An array is one binding with several descriptors, so its second element
    // would not sit at the binding of the next register, as the device binds.
    if (resource.elements != 1)
        return who + " is an array of resources (from " + Register(c, first) +
               "): not supported, declare one resource per register";
    return {};
}

}  // namespace

std::vector<std::string> CheckResources(const SpirvModule& module) {
    std::vector<std::string> errors;
    const SpirvTypes types(module);
    std::map<std::pair<char, uint32_t>, std::string> used;  // (class, register) -> resource name
    for (const Resource& resource : CollectResources(module, types)) {
        // A loose-globals error replaces CheckOne's checks for that resource.
        if (std::string error = LooseGlobals(module, types, resource); !error.empty()) {
            errors.push_back(std::move(error));
            continue;
        }
        if (std::string error = CheckOne(module, resource); !error.empty()) {
            errors.push_back(std::move(error));
            continue;
        }
        const RegisterClass& c = *resource.registerClass;
        // CheckOne returns empty only when Binding exists and is at least c.base, so r is the
        // register number.
        const uint32_t r = *module.DecorationValue(resource.variable.id, spv::decoration::Binding) - c.base;
        // The key holds the class letter, so t0 and s0 do not clash. The first resource keeps the
        // register, and each later one is reported alongside it.
        const auto [other, inserted] = used.emplace(std::pair{c.letter, r}, resource.name);
        if (!inserted)
            errors.push_back("register " + Register(c, r) + " is used by both '" + other->second + "' and '" +
                             resource.name + "'");
    }
    return errors;
}

}  // namespace platform::d3dcompiler
