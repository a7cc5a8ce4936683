// The shipped effects as they lie in the source tree: one folder per effect
// under the effects root, each with its description file and a "d3d11"
// folder of shader files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace effects_testing {

// The effects root of the source tree.
std::filesystem::path EffectsRoot();

// Every effect folder under the root, by name; the tests' own folder is not one.
std::vector<std::filesystem::path> EffectFolders();

// The files of folder/d3d11 that the library would consider for the pixel
// shader: names ending in ".hlsl" without "Common" or "Fullscreen" in them.
std::vector<std::filesystem::path> ShaderCandidates(const std::filesystem::path& folder);

// The whole file as bytes; empty if it cannot be read.
std::string ReadText(const std::filesystem::path& file);

}  // namespace effects_testing
