// Current parameter values by exact (case-sensitive) name. Lookups take any
// string view, so reading a value never builds a key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace facemosaic {

struct ParamNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

using ParamMap = std::unordered_map<std::string, int32_t, ParamNameHash, std::equal_to<>>;

}  // namespace facemosaic
