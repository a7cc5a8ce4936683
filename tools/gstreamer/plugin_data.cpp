/*
 * Finds the default model and effects paths relative to the folder of the shared library that
 * holds this code. The build-tree location is tried before the installed one.
 */
#include "plugin_data.h"

#include <dlfcn.h>

#include <filesystem>

#include "faces/face_detector.h"

namespace fmgst {
namespace {

namespace fs = std::filesystem;

fs::path PluginFolder() {
    Dl_info info{};
    // dladdr on a function of this module names the plugin's own file, not the host executable. On
    // failure the folder is empty, so the candidates stay relative paths.
    if (dladdr(reinterpret_cast<const void*>(&PluginFolder), &info) == 0 || !info.dli_fname) return {};
    std::error_code error;
    // canonical resolves symlinks, so the parent is the file's real folder.
    const fs::path self = fs::canonical(info.dli_fname, error);
    return error ? fs::path() : self.parent_path();
}

// The first of `candidates` (relative to the plugin's folder) that exists; else the last.
std::string FirstThere(std::initializer_list<fs::path> candidates) {
    const fs::path folder = PluginFolder();
    std::error_code error;
    fs::path path;
    for (const fs::path& candidate : candidates) {
        path = (folder / candidate).lexically_normal();
        if (fs::exists(path, error)) break;
    }
    return path.string();
}

}  // namespace

std::string DefaultModelPath() {
    return FirstThere({fs::path(FM_GST_BUILD_DATA) / fmhost::kFaceModelFile,
                       fs::path(FM_GST_INSTALLED_DATA) / fmhost::kFaceModelFile});
}

std::string DefaultEffectsRoot() {
    return FirstThere({fs::path(FM_GST_BUILD_DATA) / "EffectPlug/EffectShaders/AI_FACE_MOSAIC",
                       fs::path(FM_GST_INSTALLED_EFFECTS) / "AI_FACE_MOSAIC"});
}

}  // namespace fmgst
