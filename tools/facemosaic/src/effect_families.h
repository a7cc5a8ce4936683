#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace fmhost {

// Effect family by (id, key), read from the description files under an
// effects root. The library's interface does not report families, so the
// listing reads them where the library does; a description that is not
// strict JSON simply goes unlisted here.
using EffectFamilies = std::map<std::pair<int32_t, std::string>, std::string>;

EffectFamilies ReadEffectFamilies(const std::string& root);

// The folder the library falls back to when no root is given.
std::string DefaultEffectsRoot();

}  // namespace fmhost
