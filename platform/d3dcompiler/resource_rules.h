// The register rules of platform/shader_interface.h, checked on a compiled
// module: register space 0 only, each class within its range, one resource
// per register (no arrays, no sharing), no unordered-access views, no loose
// globals (the automatic $Globals buffer).
#pragma once

#include <string>
#include <vector>

#include "spirv_module.h"

namespace platform::d3dcompiler {

// Looks at every resource variable the module declares, so it runs after
// optimisation has removed the unused ones (as the Windows compiler drops
// unused resources). Needs the names, so before they are stripped. Returns
// one error line per problem; empty on success.
std::vector<std::string> CheckResources(const SpirvModule& module);

}  // namespace platform::d3dcompiler
