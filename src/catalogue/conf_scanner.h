// The scanner of effect description files. The text is JSON-shaped but is not
// parsed: each key is found by a plain search for the quoted key and the value
// after the next colon is read. The first occurrence of a key always wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/effect_entry.h"

namespace facemosaic {

// Position just after the colon that follows the first "key", if any.
std::optional<size_t> FindConfValue(std::string_view text, std::string_view key);

// Each returns false and leaves out untouched when the value cannot be read.
bool ReadConfString(std::string_view text, std::string_view key, std::string& out);
bool ReadConfInt(std::string_view text, std::string_view key, int32_t& out);

// Appends every object of the "PARAMS" array that has a "NAME".
void ReadConfParams(std::string_view text, std::vector<EffectParamEntry>& params);

// "MaterialBrush" and "MATERIAL_BRUSH" name the brush family; anything else is direct blend.
EffectFamily ParseEffectFamily(std::string_view value);

}  // namespace facemosaic
