#pragma once

#include <cstdio>
#include <string>

namespace fmhost {

// Prints the catalogue of `effectsRoot` (empty: the library's default) as a table.
void ListCommand(const std::string& effectsRoot, FILE* out);

}  // namespace fmhost
