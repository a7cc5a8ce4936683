// What this layer needs to know about a shader's SPIR-V words: which stage
// and entry point it declares, and, for vertex shaders, constant-buffer
// bindings moved to the vertex stage's own slots.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace d3d11vk {

enum class ShaderStage { Vertex, Pixel };

struct SpirvModule {
    std::vector<uint32_t> words;
    std::string entryPoint;
};

// Null when the bytes are not SPIR-V or declare no entry point of that stage.
std::optional<SpirvModule> ParseSpirv(std::span<const uint8_t> bytes, ShaderStage stage);

// Constant buffers of the vertex stage sit this many bindings above those of
// the pixel stage, so that each stage has its own b0..b3.
inline constexpr uint32_t kVertexConstantBufferShift = 4;

}  // namespace d3d11vk
