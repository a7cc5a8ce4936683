/*
 * Compiles one of two fixed GLSL shaders to SPIR-V for a Vulkan 1.1 target with shaderc, returning
 * the words or an empty vector if compilation fails.
 */
#include "bench_shaders.h"

#include <shaderc/shaderc.h>

#include <cstring>
#include <string>

namespace d3d11_bench {

namespace {

// Builds a fullscreen triangle from the vertex index alone: indices 0, 1, 2 give p = (0,0), (2,0),
// (0,2) and clip positions (-1,1), (3,1), (-1,-3), which cover the screen.
const char* const kFullscreenVs = R"(#version 450
layout(location = 4) out vec2 uv;
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    uv = p;
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
)";

// Fetches the texel under each pixel with no sampler and swaps red and blue; binding 32 must match
// the callers' descriptor binding.
const char* const kLoadPs = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(binding = 32) uniform texture2D t0;
layout(location = 0) out vec4 color;
void main() { color = texelFetch(t0, ivec2(gl_FragCoord.xy), 0).bgra; }
)";

}  // namespace

std::vector<uint32_t> CompileBenchShader(ShaderKind kind) {
    const std::string source = kind == ShaderKind::FullscreenVertex ? kFullscreenVs : kLoadPs;
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
    shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
    const shaderc_shader_kind stage =
        kind == ShaderKind::FullscreenVertex ? shaderc_vertex_shader : shaderc_fragment_shader;
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler, source.data(), source.size(), stage, "bench.glsl", "main", options);
    std::vector<uint32_t> words;
    if (shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success) {
        // The length is in bytes and SPIR-V is 32-bit words, so a 1200-byte result fills 300
        // words.
        words.resize(shaderc_result_get_length(result) / 4);
        std::memcpy(words.data(), shaderc_result_get_bytes(result), words.size() * 4);
    }
    shaderc_result_release(result);
    shaderc_compile_options_release(options);
    shaderc_compiler_release(compiler);
    return words;
}

}  // namespace d3d11_bench
