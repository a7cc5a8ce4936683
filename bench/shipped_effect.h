// Selecting a shipped effect by its key on an effect object.
#pragma once

#include <cstdint>
#include <string_view>

#include "effect/video_ai_face_mosaic.h"
#include "platform/utf.h"

namespace facemosaic::bench {

// The catalogue position of the effect with that key; -1 when none has it.
inline int32_t ShippedEffectIndex(VideoAIFaceMosaic& effect, std::string_view key) {
    for (int32_t i = 0; i < effect.GetEffectCount(); ++i) {
        char16_t name[256], k[256];
        effect.GetEffectInfo(i, name, k, 256);
        if (platform::Utf16ToUtf8(k) == key) return i;
    }
    return -1;
}

}  // namespace facemosaic::bench
