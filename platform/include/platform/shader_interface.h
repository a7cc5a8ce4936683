// How HLSL shaders meet the Vulkan stand-in for Direct3D 11. The compiler
// module writes SPIR-V by these rules and the device layer binds by them, so
// both sides include this one header.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace platform::shader {

// Registers per class that a shader may use, and the binding each class
// starts at in SPIR-V: register bN is binding kConstantBufferBase + N, and
// so on. Register spaces other than 0 are refused.
inline constexpr uint32_t kMaxConstantBuffers = 4;
inline constexpr uint32_t kMaxSamplers = 4;
inline constexpr uint32_t kMaxTextures = 8;
inline constexpr uint32_t kConstantBufferBase = 0;
inline constexpr uint32_t kSamplerBase = 16;
inline constexpr uint32_t kTextureBase = 32;
inline constexpr uint32_t kUavBase = 160;  // unordered-access views are not supported

// Vertex inputs and stage outputs are linked by semantic in Direct3D and by
// location in SPIR-V; every user semantic gets a fixed location:
// POSITIONn -> n (n < 4), TEXCOORDn -> 4 + n (n < 8), COLORn -> 12 + n (n < 4).
// Names are matched without regard to case, as Direct3D does. System-value
// semantics (SV_...) and anything else have no location.
inline std::optional<uint32_t> SemanticLocation(std::string_view name, uint32_t index) {
    const auto equals = [name](std::string_view upper) {
        if (name.size() != upper.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(name[i])) != upper[i]) return false;
        return true;
    };
    if (equals("POSITION") && index < 4) return index;
    if (equals("TEXCOORD") && index < 8) return 4 + index;
    if (equals("COLOR") && index < 4) return 12 + index;
    return std::nullopt;
}

// Splits "TEXCOORD3" into ("TEXCOORD", 3); a semantic without digits has index 0.
inline std::pair<std::string_view, uint32_t> SplitSemantic(std::string_view semantic) {
    size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
    uint32_t index = 0;
    for (size_t i = digits; i < semantic.size(); ++i) index = index * 10 + static_cast<uint32_t>(semantic[i] - '0');
    return {semantic.substr(0, digits), index};
}

}  // namespace platform::shader
