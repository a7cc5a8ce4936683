/*
 * Lists the effect folders under the build-time effects root and the candidate shader files in
 * each, both sorted by path so test order does not depend on directory order.
 */
#include "effect_folders.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace effects_testing {

namespace fs = std::filesystem;

fs::path EffectsRoot() { return FM_EFFECTS_ROOT; }

std::vector<fs::path> EffectFolders() {
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(EffectsRoot())) {
        // The "tests" folder beside the effects and plain files at the root are skipped.
        if (!entry.is_directory() || entry.path().filename() == "tests") continue;
        folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::vector<fs::path> ShaderCandidates(const fs::path& folder) {
    std::vector<fs::path> files;
    const fs::path shaderDir = folder / "d3d11";
    // The error_code overload makes a missing d3d11 folder give an empty list instead of throwing.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(shaderDir, error)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".hlsl") continue;
        // A substring match, so any name containing "Common" or "Fullscreen" anywhere is excluded.
        if (name.find("Common") != std::string::npos || name.find("Fullscreen") != std::string::npos) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace effects_testing
