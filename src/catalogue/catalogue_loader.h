// Builds the catalogue from an effects root: the built-in pass-through entry,
// then one entry per effect folder whose description file has a readable
// "ID", ordered by id.
#pragma once

#include <string>

#include "catalogue/effect_entry.h"

namespace facemosaic {

EffectEntry PassthroughEntry();

EffectCatalogue LoadEffectCatalogue(const std::u16string& effectsRoot);

}  // namespace facemosaic
