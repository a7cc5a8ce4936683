#pragma once

#include <cstdio>

namespace fmhost {

// Windows translates line ends on the standard streams unless told not to,
// which would corrupt video bytes piped through them.
void SetBinaryMode(FILE* stream);

// Whether the stream is an interactive terminal (progress goes only there).
bool IsTerminal(FILE* stream);

}  // namespace fmhost
