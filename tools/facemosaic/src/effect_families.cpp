/*
 * Maps each effect, keyed by its integer ID and KEY string, to a family name by reading one JSON
 * description per folder under an effects root. ReadEffectFamilies walks the root's folders,
 * FirstDescription picks each folder's description, and StringField and FamilyName build the key
 * and value. Filesystem errors go into error codes, so a missing root gives an empty map.
 */
#include "effect_families.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <vector>

#if defined(_WIN32)
extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* path,
                                                                            unsigned long size);
#endif

namespace fmhost {
namespace fs = std::filesystem;
namespace {

std::string FamilyName(const std::string& text) {
    // Only these two spellings give MaterialBrush; any other text, including the empty string a
    // missing FAMILY yields, gives DirectBlend.
    return text == "MaterialBrush" || text == "MATERIAL_BRUSH" ? "MaterialBrush" : "DirectBlend";
}

std::string StringField(const nlohmann::json& conf, const char* name) {
    const auto it = conf.find(name);
    return it != conf.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The first ".conf" by name, as a folder yields at most one effect.
std::optional<fs::path> FirstDescription(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".conf") {
            found.push_back(entry.path());
        }
    }
    if (found.empty()) {
        return std::nullopt;
    }
    // Paths compare lexicographically, so of a.conf and b.conf the first is taken, whatever order
    // the directory lists them in.
    return *std::min_element(found.begin(), found.end());
}

fs::path ExecutablePath() {
#if defined(_WIN32)
    wchar_t buffer[32768] = {};
    GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
    return fs::path(buffer);
#else
    std::error_code error;
    // On failure this returns an empty path, so DefaultEffectsRoot becomes the relative
    // EffectPlug/EffectShaders/AI_FACE_MOSAIC.
    return fs::read_symlink("/proc/self/exe", error);
#endif
}

}  // namespace

std::string DefaultEffectsRoot() {
    return (ExecutablePath().parent_path() / "EffectPlug" / "EffectShaders" / "AI_FACE_MOSAIC").string();
}

EffectFamilies ReadEffectFamilies(const std::string& root) {
    EffectFamilies families;
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(root, error)) {
        if (!folder.is_directory(error)) {
            continue;
        }
        const auto path = FirstDescription(folder.path());
        if (!path) {
            continue;
        }
        std::ifstream in(*path, std::ios::binary);
        // With exceptions off, text that is not valid JSON parses to a discarded value, which is
        // not an object and is skipped below.
        const auto conf = nlohmann::json::parse(in, nullptr, false);
        if (!conf.is_object() || !conf.contains("ID") || !conf["ID"].is_number_integer()) {
            continue;
        }
        // A missing KEY gives an empty key; emplace keeps the first of two descriptions with the
        // same ID and KEY.
        families.emplace(std::make_pair(conf["ID"].get<int32_t>(), StringField(conf, "KEY")),
                         FamilyName(StringField(conf, "FAMILY")));
    }
    return families;
}

}  // namespace fmhost
