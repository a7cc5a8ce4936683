// The one way tests and benchmarks look into the core: its device, its
// shader cache and include texts, its device kind and its frame transfer.
// The library itself never uses it.
#pragma once

#include "d3d11core/cd3d11_filter_core.h"

namespace facemosaic {

class CoreProbe {
public:
    explicit CoreProbe(CD3D11FilterCore& core) : core_(core) {}

    ID3D11Device* Device() const { return core_.device.get(); }
    ID3D11DeviceContext* Context() const { return core_.context.get(); }
    FrameTransfer& Transfer() const { return core_.transfer; }
    bool IsWarp() const { return core_.isWarp; }
    std::unordered_map<std::string, ComRef<ID3D11PixelShader>>& ShaderCache() const { return core_.psCache; }
    std::unordered_map<std::string, std::string>& IncludeSources() const { return core_.includeSources; }
    // A stand-in for the loaded compiler, to see how the core takes its answers.
    void SetCompiler(pD3DCompile compile) const { core_.pfnD3DCompile = compile; }

private:
    CD3D11FilterCore& core_;
};

}  // namespace facemosaic
