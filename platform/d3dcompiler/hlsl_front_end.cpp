/*
 * Turns HLSL into SPIR-V through shaderc. Every call shares one compiler object for the whole
 * process and builds its own options: HLSL source, a Vulkan 1.1 target, automatic binding from the
 * bases in the shader interface, the caller's macros, and include requests routed through an
 * IncludeBridge for that call. Front-end failures come back as messages with succeeded false, and
 * a failure to get the compiler does the same. Failure to create the options or the result object
 * throws std::bad_alloc instead.
 */
#include "hlsl_front_end.h"

#include <shaderc/shaderc.h>

#include <memory>
#include <new>

#include "include_bridge.h"
#include "platform/shader_interface.h"

namespace platform::d3dcompiler {
namespace {

// These deleters let unique_ptr release each shaderc handle on every path out, including throws.
struct CompilerDeleter {
    void operator()(shaderc_compiler_t compiler) const { shaderc_compiler_release(compiler); }
};
struct OptionsDeleter {
    void operator()(shaderc_compile_options_t options) const { shaderc_compile_options_release(options); }
};
struct ResultDeleter {
    void operator()(shaderc_compilation_result_t result) const { shaderc_result_release(result); }
};
using CompilerPtr = std::unique_ptr<std::remove_pointer_t<shaderc_compiler_t>, CompilerDeleter>;
using OptionsPtr = std::unique_ptr<std::remove_pointer_t<shaderc_compile_options_t>, OptionsDeleter>;
using ResultPtr = std::unique_ptr<std::remove_pointer_t<shaderc_compilation_result_t>, ResultDeleter>;

// The front end builds its tables of built-in functions once per process
// while a compiler object lives (most of a first compile's cost), so one
// object serves every call; shaderc allows concurrent compiles on it. It is
// released when the module is unloaded.
shaderc_compiler_t SharedCompiler() {
    // A function-local static is initialised once, in a thread-safe way. If initialisation returns
    // null, that null is kept and every later call reports the failure.
    static const CompilerPtr compiler(shaderc_compiler_initialize());
    return compiler.get();
}

OptionsPtr MakeOptions(const FrontEndRequest& request, IncludeBridge& includes) {
    OptionsPtr options(shaderc_compile_options_initialize());
    if (!options) throw std::bad_alloc();
    shaderc_compile_options_t o = options.get();
    shaderc_compile_options_set_source_language(o, shaderc_source_language_hlsl);
    shaderc_compile_options_set_target_env(o, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
    shaderc_compile_options_set_hlsl_io_mapping(o, true);
    shaderc_compile_options_set_auto_bind_uniforms(o, true);
    // Constant buffers, samplers and textures each start at their own base; images, storage
    // buffers and UAVs all share kUavBase.
    shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_buffer, shader::kConstantBufferBase);
    shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_sampler, shader::kSamplerBase);
    shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_texture, shader::kTextureBase);
    shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_image, shader::kUavBase);
    shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_storage_buffer, shader::kUavBase);
    shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_unordered_access_view, shader::kUavBase);
    shaderc_compile_options_set_hlsl_functionality1(o, true);
    // Optimisation is ours (after the locations are set), so names survive
    // for the checks that need them.
    shaderc_compile_options_set_optimization_level(o, shaderc_optimization_level_zero);
    if (request.debugInfo) shaderc_compile_options_set_generate_debug_info(o);
    if (request.warningsAsErrors) shaderc_compile_options_set_warnings_as_errors(o);
    // Macro names and values are passed with explicit lengths, so no NUL terminator is needed.
    for (const auto& [name, value] : request.macros)
        shaderc_compile_options_add_macro_definition(o, name.data(), name.size(), value.data(), value.size());
    // The bridge's address is the callback user data, so the bridge must outlive the compile that
    // uses it.
    shaderc_compile_options_set_include_callbacks(o, &IncludeBridge::Resolve, &IncludeBridge::Release, &includes);
    return options;
}

}  // namespace

FrontEndResult CompileHlsl(const FrontEndRequest& request) {
    FrontEndResult out;
    const shaderc_compiler_t compiler = SharedCompiler();
    // Without a compiler the result keeps succeeded false and carries only this message.
    if (!compiler) {
        out.messages = request.sourceName + ": error: the HLSL front end could not be initialised\n";
        return out;
    }
    // Declared before the options and the result, so it is destroyed after both and outlives every
    // include callback.
    IncludeBridge includes(request.include);
    const OptionsPtr options = MakeOptions(request, includes);
    const shaderc_shader_kind kind =
        request.stage == ShaderStage::Vertex ? shaderc_vertex_shader : shaderc_fragment_shader;
    const ResultPtr result(shaderc_compile_into_spv(compiler, request.source.data(), request.source.size(), kind,
                                                    request.sourceName.c_str(), request.entryPoint.c_str(),
                                                    options.get()));
    if (!result) throw std::bad_alloc();
    // Messages are kept on success as well, so warnings reach the caller.
    if (const char* messages = shaderc_result_get_error_message(result.get())) out.messages = messages;
    // A missing entry point is only a warning with no output: the status
    // tells, not the error count.
    out.succeeded = shaderc_result_get_compilation_status(result.get()) == shaderc_compilation_status_success;
    if (!out.succeeded) return out;
    const size_t bytes = shaderc_result_get_length(result.get());
    const auto* words = reinterpret_cast<const uint32_t*>(shaderc_result_get_bytes(result.get()));
    // The SPIR-V length in bytes is divided by 4 to get the word count for the copy.
    out.spirv.assign(words, words + bytes / sizeof(uint32_t));
    return out;
}

}  // namespace platform::d3dcompiler
