/*
 * Gives each stage-linking input or output of one entry point its location. LocationAssigner
 * visits each interface variable and keeps vertex inputs, vertex outputs, pixel inputs and pixel
 * outputs that carry a user semantic. It derives a location from the semantic name and index:
 * pixel outputs through RenderTarget, the others through shader::SemanticLocation. Each location a
 * variable takes is recorded in used_ to catch overlaps. Locations are gathered in assignments_
 * and written only by Finish. Errors pile up in errors_, and a variable that causes an error gets
 * no location.
 */
#include "interface_locations.h"

#include <cctype>
#include <map>
#include <optional>
#include <utility>

#include "platform/shader_interface.h"
#include "spirv_types.h"
#include "spirv_words.h"

namespace platform::d3dcompiler {
namespace {

struct Assignment {
    uint32_t id;
    uint32_t location;
};

// "SV" is matched in any case, but the underscore must be there: "sv_Target" counts and "SVTarget"
// does not.
bool IsSystemValue(std::string_view semantic) {
    return semantic.size() >= 3 && std::toupper(static_cast<unsigned char>(semantic[0])) == 'S' &&
           std::toupper(static_cast<unsigned char>(semantic[1])) == 'V' && semantic[2] == '_';
}

// Pixel outputs are left out here and handled through pixelOutput instead.
bool Links(uint32_t executionModel, uint32_t storageClass) {
    if (executionModel == spv::model::Vertex)
        return storageClass == spv::storage::Input || storageClass == spv::storage::Output;
    return executionModel == spv::model::Fragment && storageClass == spv::storage::Input;
}

std::string Direction(uint32_t executionModel, uint32_t storageClass) {
    const char* stage = executionModel == spv::model::Vertex ? "vertex shader" : "pixel shader";
    return std::string(stage) + (storageClass == spv::storage::Input ? " input" : " output");
}

// The front end names a flattened struct member "v.inner.c[1]" when it split
// an array into one variable per element; every element keeps the array's
// semantic string, while Direct3D counts the semantic index up per element.
uint32_t SplitElementIndex(std::string_view name) {
    // For example, "v.inner.c[12]" gives 12. "c[]" and "c[x]" give 0, as does any name not ending
    // in ']'.
    if (name.empty() || name.back() != ']') return 0;
    const size_t open = name.rfind('[');
    if (open == std::string_view::npos || open + 2 > name.size() - 1) return 0;
    uint32_t index = 0;
    for (size_t i = open + 1; i + 1 < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        index = index * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    return index;
}

// For example, "@entryPointOutput.color" becomes "return value.color".
std::string Readable(std::string name) {
    static constexpr std::string_view kReturn = "@entryPointOutput";
    if (name.compare(0, kReturn.size(), kReturn) == 0) name.replace(0, kReturn.size(), "return value");
    return name.empty() ? std::string("(unnamed)") : name;
}

std::string SemanticText(std::string_view name, uint32_t index) { return std::string(name) + std::to_string(index); }

// The Direct3D 9 name of a render target, COLOR<n>, still means SV_Target<n>.
std::optional<uint32_t> RenderTarget(std::string_view name, uint32_t index, uint32_t count) {
    constexpr uint32_t kRenderTargets = 8;
    // The name must be exactly five letters and the whole range must fit in 0-7. "COLOR2" with
    // count 1 gives 2. "COLOR7" with count 2 reaches 9 and is refused.
    if (index + count > kRenderTargets || name.size() != 5) return std::nullopt;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COLOR"[i]) return std::nullopt;
    return index;
}

// One linked variable, as the checks below see it.
struct Linked {
    uint32_t id;
    uint32_t storageClass;
    // Selects RenderTarget over the semantic table in Assign.
    bool pixelOutput;
    std::string who;        // for messages: "pixel shader input 'uv'"
    std::string_view name;  // semantic name without its index
    uint32_t index;         // semantic index, counted up for split array elements
    uint32_t count;         // locations taken
};

// Visit is called once per interface id, then Finish is called once.
class LocationAssigner {
public:
    LocationAssigner(SpirvModule& module, const EntryPoint& entry)
        : module_(module), entry_(entry), types_(module) {}

    void Visit(uint32_t id);
    // Writes the locations found; returns the errors.
    std::vector<std::string> Finish();

private:
    void Assign(const Linked& variable);
    void Claim(const Linked& variable, uint32_t first);

    SpirvModule& module_;
    const EntryPoint& entry_;
    const SpirvTypes types_;
    std::vector<std::string> errors_;
    std::vector<Assignment> assignments_;
    // The key holds the storage class, so vertex input 0 and vertex output 0 do not clash.
    std::map<std::pair<uint32_t, uint32_t>, std::string> used_;  // (storage class, location) -> who
};

void LocationAssigner::Visit(uint32_t id) {
    const auto variable = types_.Variable(id);
    if (!variable) return;
    const bool pixelOutput =
        entry_.executionModel == spv::model::Fragment && variable->storageClass == spv::storage::Output;
    // A vertex shader keeps inputs and outputs, a pixel shader keeps inputs and outputs, and any
    // other stage keeps nothing.
    if (!pixelOutput && !Links(entry_.executionModel, variable->storageClass)) return;
    const auto semantic = module_.DecorationString(id, spv::decoration::HlslSemanticGOOGLE);
    // Built-ins and variables without a semantic string get no location from here.
    if (!semantic || semantic->empty() || module_.HasDecoration(id, spv::decoration::BuiltIn)) return;

    const std::string variableName = module_.Name(id);
    const auto [name, declaredIndex] = shader::SplitSemantic(*semantic);
    const uint32_t count = types_.LocationCount(variable->type);
    Linked linked{id,
                  variable->storageClass,
                  pixelOutput,
                  Direction(entry_.executionModel, variable->storageClass) + " '" + Readable(variableName) + "'",
                  name,
                  declaredIndex,
                  count};
    if (IsSystemValue(*semantic)) {
        // Render targets keep the front end's SV_Target<n> -> n; they only take part in the overlap check.
        const auto location = module_.DecorationValue(id, spv::decoration::Location);
        // A render target without a Location decoration is not checked for overlap.
        if (pixelOutput && location) Claim(linked, *location);
        return;
    }
    // A "]." inside the name means a member of one element of an array of structures.
    if (variableName.find("].") != std::string::npos) {
        errors_.push_back(linked.who + " is a member of an array of structures: not supported in a stage's inputs "
                          "and outputs, declare the members separately");
        return;
    }
    // For example, TEXCOORD2 on the element "c[1]" with count 1 becomes TEXCOORD3. With count 2,
    // each element takes two semantics, so it becomes TEXCOORD4.
    linked.index += SplitElementIndex(variableName) * count;
    Assign(linked);
}

void LocationAssigner::Assign(const Linked& v) {
    const auto location =
        v.pixelOutput ? RenderTarget(v.name, v.index, v.count) : shader::SemanticLocation(v.name, v.index);
    if (!location) {
        errors_.push_back(v.who + " has semantic " + SemanticText(v.name, v.index) +
                          (v.pixelOutput ? ": pixel shaders write SV_Target0-7 (or COLOR0-7) and SV_Depth"
                                         : ", which has no fixed location: stages link only through POSITION0-3, "
                                           "TEXCOORD0-7, COLOR0-3 and SV_ system values"));
        return;
    }
    // A variable taking several locations needs the semantics after its own to map to the
    // locations right after it. Render targets skip this check, since RenderTarget already checked
    // their range.
    for (uint32_t i = 1; i < v.count && !v.pixelOutput; ++i) {
        if (shader::SemanticLocation(v.name, v.index + i) == *location + i) continue;
        errors_.push_back(v.who + " with semantic " + SemanticText(v.name, v.index) + " needs " +
                          std::to_string(v.count) + " locations, " + SemanticText(v.name, v.index) + " to " +
                          SemanticText(v.name, v.index + v.count - 1) + ", beyond the semantics that have one");
        return;
    }
    Claim(v, *location);
    assignments_.push_back({v.id, *location});
}

// Only the first clash is reported. Locations claimed before it stay in used_.
void LocationAssigner::Claim(const Linked& v, uint32_t first) {
    for (uint32_t i = 0; i < v.count; ++i) {
        const std::string what = v.who + " (" + SemanticText(v.name, v.index + i) + ")";
        const auto [other, inserted] = used_.emplace(std::pair{v.storageClass, first + i}, what);
        if (!inserted) {
            errors_.push_back(what + " overlaps " + other->second);
            return;
        }
    }
}

std::vector<std::string> LocationAssigner::Finish() {
    // Only now: adding a decoration moves the instructions types_ points into.
    for (const Assignment& assignment : assignments_)
        module_.SetDecorationValue(assignment.id, spv::decoration::Location, assignment.location);
    // Clearing makes a second call write nothing again.
    assignments_.clear();
    return std::move(errors_);
}

}  // namespace

std::vector<std::string> AssignSemanticLocations(SpirvModule& module, const EntryPoint& entry) {
    LocationAssigner assigner(module, entry);
    // Only ids listed in the entry point's interface are visited.
    for (const uint32_t id : entry.interface) assigner.Visit(id);
    return assigner.Finish();
}

}  // namespace platform::d3dcompiler
