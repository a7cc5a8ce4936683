// One effect of the catalogue, as its description file describes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facemosaic {

enum class EffectFamily : int32_t {
    DirectBlend = 0,
    MaterialBrush = 1,
};

struct EffectParamEntry {
    std::string name;
    int32_t defaultValue = 0;
    int32_t minValue = 0;
    int32_t maxValue = 100;

    bool operator==(const EffectParamEntry&) const = default;
};

struct EffectEntry {
    int32_t id = 0;
    std::u16string key;
    std::u16string displayName;
    std::string folderName;
    // The folder's name as listed: files below it are reached through this
    // one, since the narrow name loses what the ANSI code page cannot hold.
    std::u16string folderNameWide;
    EffectFamily family = EffectFamily::DirectBlend;
    std::string brushFile;
    std::vector<EffectParamEntry> params;
    // Pixels past its faces' mask quads that the effect may change, from the
    // description's "BOUNDED_MARGIN"; kUnbounded when it does not say, and
    // then every frame is rendered whole.
    int32_t boundedMargin = kUnbounded;
    // How far past the pixels it changes the effect reads the frame, in
    // thousandths of the frame's height, at any parameter values, from
    // "SOURCE_REACH"; kUnbounded when it does not say, and then every
    // rendered frame is uploaded whole.
    int32_t sourceReach = kUnbounded;
    static constexpr int32_t kUnbounded = -1;
};

using EffectCatalogue = std::vector<EffectEntry>;

}  // namespace facemosaic
