// The shaders both benchmark variants run: a fullscreen triangle and a
// pixel shader that loads the source texture at the pixel's position.
#pragma once

#include <cstdint>
#include <vector>

namespace d3d11_bench {

enum class ShaderKind { FullscreenVertex, LoadPixel };

// SPIR-V words; empty on a compile error.
std::vector<uint32_t> CompileBenchShader(ShaderKind kind);

inline constexpr uint32_t kFrameWidth = 1920;
inline constexpr uint32_t kFrameHeight = 1080;

}  // namespace d3d11_bench
