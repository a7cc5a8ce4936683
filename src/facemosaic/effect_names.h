#pragma once

#include <string>

#include "platform/files.h"

namespace facemosaic {

// The narrow names the selected effect's shaders are found and cached
// under, made again only when the effect or the root changes, so that a
// frame builds no strings.
struct EffectNames {
    std::u16string effectKey;
    std::u16string effectsRoot;
    std::u16string folderName;
    std::string key;  // the narrow key, whatever its length
    platform::SystemPath root;
    platform::SystemPath dir;  // the effect's shader folder
    std::string narrowDir;     // the same for log lines
    // A brush effect's passes; empty when the key is too long to name a shader.
    std::string particleKey, featherKey, composeKey;
};

}  // namespace facemosaic
