// Stage linkage by semantic: Direct3D matches a vertex shader's outputs to a
// pixel shader's inputs by semantic, SPIR-V by location. Every user semantic
// gets the location that platform/shader_interface.h fixes for it, so any
// two shaders that agree on semantics agree on locations.
#pragma once

#include <string>
#include <vector>

#include "spirv_module.h"

namespace platform::d3dcompiler {

// Sets the Location of every input and output of the entry point that
// carries a user semantic (not SV_...): vertex inputs, vertex outputs and
// pixel inputs by the table; pixel outputs are render targets, SV_Target<n>
// at location n as the front end puts it, and the old name COLOR<n> too.
// Refuses semantics without a location, overlapping semantics, and members
// of arrays of structures. Reads the semantic strings of
// SPV_GOOGLE_hlsl_functionality1 and, for the elements of arrays the front
// end split, the names; so it runs before optimisation. Returns one error
// line per problem; empty on success.
std::vector<std::string> AssignSemanticLocations(SpirvModule& module, const EntryPoint& entry);

}  // namespace platform::d3dcompiler
