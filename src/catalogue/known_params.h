// The five parameters every effect object starts with, by the names the
// effect description files use, and their values until an effect says
// otherwise. The effect seeds its values from them and the backend falls
// back on them, so each default is written once.
#pragma once

#include <cstdint>

namespace facemosaic {

struct KnownParam {
    const char* name;
    int32_t defaultValue;
};

inline constexpr KnownParam kStrengthParam{"Strength", 100};
inline constexpr KnownParam kOpacityParam{"Opacity", 100};
inline constexpr KnownParam kFeatherParam{"Feather", 50};
inline constexpr KnownParam kReverseParam{"Reverse", 0};
inline constexpr KnownParam kVariantParam{"Variant", 0};
inline constexpr KnownParam kKnownParams[] = {kStrengthParam, kOpacityParam, kFeatherParam, kReverseParam,
                                              kVariantParam};

}  // namespace facemosaic
