// Removing what only the compiler itself reads, so the module needs no
// extension and carries no text a driver does not use.
#pragma once

#include "spirv_module.h"

namespace platform::d3dcompiler {

// Drops the HLSL semantic, counter-buffer and user-type decorations and the
// extensions that declare them (SPV_GOOGLE_hlsl_functionality1,
// SPV_GOOGLE_decorate_string, SPV_GOOGLE_user_type).
void StripHlslDecorations(SpirvModule& module);

// Drops names, source text, line information and processing notes.
void StripDebugInfo(SpirvModule& module);

}  // namespace platform::d3dcompiler
