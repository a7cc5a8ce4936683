// Shader compilation: the built-in shaders and the cache of effect shaders.
#include <cstring>

#include "d3d11core/builtin_shaders.h"
#include "d3d11core/cd3d11_filter_core.h"
#include "d3d11core/d3d11_helpers.h"
#include "d3d11core/shader_include_handler.h"
#include "facemosaic/unhidden_frame.h"
#include "log/log_sink.h"
#include "platform/files.h"

namespace facemosaic {

// Compiles with no include handler, so a built-in source cannot pull in files; a compile or
// creation failure leaves the returned reference empty.
ComRef<ID3D11PixelShader> CD3D11FilterCore::CompileBuiltinPS(const char* source) {
    ComRef<ID3D11PixelShader> shader;
    const CompileResult compiled = CompileShader(pfnD3DCompile, source, "PSMain", "ps_5_0", nullptr);
    if (compiled.code)
        device->CreatePixelShader(compiled.code->GetBufferPointer(), compiled.code->GetBufferSize(), nullptr,
                                  shader.Put());
    return shader;
}

// All three are compiled before the transfer gets them; it is attached even when some are null,
// and each null shader is logged.
void CD3D11FilterCore::AttachFrameTransfer() {
    ConversionShaders shaders{CompileBuiltinPS(builtin::kYuvToRgbaPS), CompileBuiltinPS(builtin::kRgbaToYPS),
                              CompileBuiltinPS(builtin::kRgbaToUVPS)};
    if (!shaders.yuvToRgba) LogMessage(u"[D3D11FilterCore] YUV->RGBA PS compile FAILED (will use CPU upload path)\n");
    // GPU readback needs both shaders, one for Y and one for U and V together, so either one
    // missing sends readback to the CPU.
    if (!shaders.rgbaToY || !shaders.rgbaToUV)
        LogMessage(u"[D3D11FilterCore] RGBA->YUV PS compile FAILED (will use CPU readback path)\n");
    transfer.Attach(device.get(), context.get(), isWarp, std::move(shaders));
}

ID3D11PixelShader* CD3D11FilterCore::CompilePS(const std::string& key, const std::string& source,
                                               const platform::SystemPath& primaryDir,
                                               const platform::SystemPath& secondaryDir) {
    // The key alone names the entry: a later call with the same key but another source gets the
    // first shader back.
    if (const auto cached = psCache.find(key); cached != psCache.end()) return cached->second.get();
    // Checked after the cache, so a cached shader is returned even when no compiler is loaded.
    if (!pfnD3DCompile || source.empty()) return nullptr;

    // includeSources outlives this handler: ShutdownCore keeps it, so texts it holds stay for
    // later compiles.
    ShaderIncludeHandler includes(primaryDir, secondaryDir, &includeSources);
    const CompileResult compiled = CompileShader(pfnD3DCompile, source, "PSMain", "ps_5_0", &includes);
    if (!compiled.code) {
        // Failures are not cached: the next frame tries again.
        if (const std::string text = BlobText(compiled.errors.get()); !text.empty())
            LogMessage(unhidden::kShaderErrors.Format(), key.c_str(), text.c_str());
        else
            LogMessage(unhidden::kShaderFailed.Format(), key.c_str());
        return nullptr;
    }
    ComRef<ID3D11PixelShader> shader;
    device->CreatePixelShader(compiled.code->GetBufferPointer(), compiled.code->GetBufferSize(), nullptr,
                              shader.Put());
    if (!shader) return nullptr;
    // The raw pointer is taken before shader is moved into psCache, which then holds it until
    // ShutdownCore or a device recreation clears the cache.
    ID3D11PixelShader* borrowed = shader.get();
    psCache.emplace(key, std::move(shader));
    LogMessage(u"[D3D11FilterCore] PS compiled and cached: %S\n", key.c_str());
    return borrowed;
}

ID3D11PixelShader* CD3D11FilterCore::CompilePSFromFile(const platform::SystemPath& dir,
                                                       const platform::SystemPath& secondaryDir,
                                                       const platform::SystemPath& fileName, const std::string& key) {
    // A cache hit skips reading the file, so a file changed under a key already cached is not
    // compiled again.
    if (const auto cached = psCache.find(key); cached != psCache.end()) return cached->second.get();
    const platform::SystemPath path = platform::JoinPath(dir, fileName);
    std::string source;
    if (!platform::ReadWholeFile(path, source)) {
        LogMessage(unhidden::kCannotOpenShader.Format(), platform::SystemPathToNarrow(path).c_str());
        return nullptr;
    }
    // An empty file gets its own message here, since CompilePS would return null for empty source
    // without logging anything.
    if (source.empty()) {
        LogMessage(unhidden::kEmptyShader.Format(), platform::SystemPathToNarrow(path).c_str());
        return nullptr;
    }
    return CompilePS(key, source, dir, secondaryDir);
}

}  // namespace facemosaic
