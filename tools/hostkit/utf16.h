#pragma once

#include <string>
#include <string_view>

#include "facemosaic/facemosaic.h"

namespace fmhost {

using WideString = std::basic_string<VideoEffectChar>;

// The library speaks UTF-16 and the terminal UTF-8. Malformed input becomes
// U+FFFD rather than an error: these are names and paths, not data.
std::string ToUtf8(const VideoEffectChar* text);
WideString ToUtf16(std::string_view utf8);

}  // namespace fmhost
