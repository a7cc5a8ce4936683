/*
 * facemosaic: the log lines that say a frame went out copied, faces showing.
 *
 * The frame call succeeds whether the faces were hidden or not; the library
 * says which in its log. Every line it writes for a frame it copied through
 * with its faces showing is listed here, with its cause, and the library logs
 * these texts from this list. A host recognises such a line by its tag (the
 * fixed text the line begins with) through FindUnhiddenLine, never by other
 * words, so that rewording a line here changes the library and the hosts at
 * once. C++17 and later.
 */
#ifndef FACEMOSAIC_UNHIDDEN_FRAME_H
#define FACEMOSAIC_UNHIDDEN_FRAME_H

#ifdef __cplusplus

#include <cstddef>
#include <string_view>

namespace facemosaic {

enum class UnhiddenCause {
    NoGpuBackend,       // the effect object has no rendering backend at all
    ShaderMissing,      // an effect shader file is absent or empty
    ShaderNotCompiled,  // an effect shader does not compile
    BrushImageMissing,  // a brush effect has no brush (or no centre table) to paint with
    GpuObjectNotMade,   // a texture, buffer or pipeline could not be made or filled
    DeviceLost,         // the device was removed and no new one is ready
};

inline constexpr std::string_view UnhiddenCauseName(UnhiddenCause cause) {
    switch (cause) {
    case UnhiddenCause::NoGpuBackend: return "no GPU backend";
    case UnhiddenCause::ShaderMissing: return "shader missing";
    case UnhiddenCause::ShaderNotCompiled: return "shader failing to compile";
    case UnhiddenCause::BrushImageMissing: return "brush image missing";
    case UnhiddenCause::GpuObjectNotMade: return "GPU object not made";
    case UnhiddenCause::DeviceLost: return "device lost";
    }
    return "unknown";
}

// One text, kept both ways: the library's log takes UTF-16 formats, hosts
// read UTF-8 lines. Every text here is ASCII.
template <std::size_t N>
struct UnhiddenText {
    char narrow[N]{};
    char16_t wide[N]{};
    constexpr UnhiddenText(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            narrow[i] = text[i];
            wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        }
    }
};

struct UnhiddenLine {
    // What the library logs: a wide printf format ("%S" a narrow string).
    const char16_t* format;
    // What every line of this kind begins with: the format up to its first
    // argument, or all of it.
    std::string_view tag;
    UnhiddenCause cause;
    // True for the line that names the copy itself; false for a failure that
    // leads to the copy, which the library follows with no line of its own.
    bool namesTheCopy;
};

// One line's text with its cause, as the library logs it.
template <std::size_t N>
struct UnhiddenEntry {
    UnhiddenText<N> text;
    UnhiddenCause cause;
    bool namesTheCopy;
    constexpr UnhiddenEntry(const char (&t)[N], UnhiddenCause c, bool names) : text(t), cause(c), namesTheCopy(names) {}
    constexpr const char16_t* Format() const { return text.wide; }
    constexpr UnhiddenLine Line() const {
        return {text.wide, std::string_view(text.narrow, TagLength()), cause, namesTheCopy};
    }

private:
    // Counted by hand: some compilers' checked builds cannot run a library
    // search in a constant expression.
    constexpr std::size_t TagLength() const {
        std::size_t length = 0;
        while (length + 1 < N && text.narrow[length] != '%') ++length;
        return length;
    }
};

namespace unhidden {
using C = UnhiddenCause;
inline constexpr UnhiddenEntry kNoGpuBackend(
    "[AIFaceMosaic] no GPU backend for type %d -> running as CPU passthrough\n", C::NoGpuBackend, true);
inline constexpr UnhiddenEntry kNoShaderFound(
    "AIFaceMosaic: No shader found for effect: %S\n", C::ShaderMissing, false);
inline constexpr UnhiddenEntry kCannotOpenShader(
    "[D3D11FilterCore] CompilePSFromFile FAILED: cannot open %S\n", C::ShaderMissing, false);
inline constexpr UnhiddenEntry kEmptyShader(
    "[D3D11FilterCore] CompilePSFromFile FAILED: empty file %S\n", C::ShaderMissing, false);
inline constexpr UnhiddenEntry kShaderErrors(
    "[D3D11FilterCore] PS compile FAILED (%S): %S\n", C::ShaderNotCompiled, false);
inline constexpr UnhiddenEntry kShaderFailed("[D3D11FilterCore] PS compile FAILED (%S)\n", C::ShaderNotCompiled, false);
inline constexpr UnhiddenEntry kBrushShaders(
    "[AIFaceMosaic] MaterialBrush passthrough: shader compile failed (particle=%d feather=%d compose=%d) dir='%S'\n",
    C::ShaderNotCompiled, true);
inline constexpr UnhiddenEntry kBrushFactory(
    "[AIFaceMosaic] brush load FAILED: WIC factory (hr=0x%08X) path=%s\n", C::BrushImageMissing, false);
inline constexpr UnhiddenEntry kBrushCannotOpen(
    "[AIFaceMosaic] brush load FAILED: cannot open image (hr=0x%08X) path=%s\n", C::BrushImageMissing, false);
inline constexpr UnhiddenEntry kBrushNoFrame(
    "[AIFaceMosaic] brush load FAILED: no frame in image path=%s\n", C::BrushImageMissing, false);
inline constexpr UnhiddenEntry kBrushCannotConvert(
    "[AIFaceMosaic] brush load FAILED: cannot convert image to RGBA (hr=0x%08X) path=%s\n", C::BrushImageMissing,
    false);
inline constexpr UnhiddenEntry kBrushCannotCopy(
    "[AIFaceMosaic] brush load FAILED: cannot copy pixels (hr=0x%08X) path=%s\n", C::BrushImageMissing, false);
inline constexpr UnhiddenEntry kBrushImage(
    "[AIFaceMosaic] MaterialBrush passthrough: brushSRV=%d centerTableSRV=%d\n", C::BrushImageMissing, true);
inline constexpr UnhiddenEntry kFrameTextures(
    "[AIFaceMosaic] frame textures unavailable -> passthrough\n", C::GpuObjectNotMade, true);
inline constexpr UnhiddenEntry kMaskPipeline(
    "[AIFaceMosaic] mask pipeline unavailable -> passthrough\n", C::GpuObjectNotMade, true);
inline constexpr UnhiddenEntry kMaskTexture(
    "[AIFaceMosaic] mask texture unavailable -> passthrough\n", C::GpuObjectNotMade, true);
inline constexpr UnhiddenEntry kFrameUpload(
    "[AIFaceMosaic] frame upload failed -> passthrough\n", C::GpuObjectNotMade, true);
inline constexpr UnhiddenEntry kFaceList(
    "[AIFaceMosaic] face list unavailable -> passthrough\n", C::GpuObjectNotMade, true);
inline constexpr UnhiddenEntry kFaceMask(
    "[AIFaceMosaic] face mask not drawn -> passthrough\n", C::GpuObjectNotMade, true);
inline constexpr UnhiddenEntry kCentreConstants(
    "[AIFaceMosaic] centre table constants unavailable -> passthrough\n", C::GpuObjectNotMade, true);
inline constexpr UnhiddenEntry kBrushTargets(
    "[AIFaceMosaic] brush targets unavailable -> passthrough\n", C::GpuObjectNotMade, true);
inline constexpr UnhiddenEntry kFrameReadback(
    "[AIFaceMosaic] frame readback failed -> passthrough\n", C::GpuObjectNotMade, true);
inline constexpr UnhiddenEntry kDeviceRemoved(
    "[AIFaceMosaic] Direct3D device removed (GetDeviceRemovedReason 0x%08X) -> passthrough\n", C::DeviceLost, true);
inline constexpr UnhiddenEntry kDeviceUnavailable(
    "[AIFaceMosaic] Direct3D device unavailable -> passthrough\n", C::DeviceLost, true);

inline constexpr UnhiddenLine kAll[] = {
    kNoGpuBackend.Line(),
    kNoShaderFound.Line(),
    kCannotOpenShader.Line(),
    kEmptyShader.Line(),
    kShaderErrors.Line(),
    kShaderFailed.Line(),
    kBrushShaders.Line(),
    kBrushFactory.Line(),
    kBrushCannotOpen.Line(),
    kBrushNoFrame.Line(),
    kBrushCannotConvert.Line(),
    kBrushCannotCopy.Line(),
    kBrushImage.Line(),
    kFrameTextures.Line(),
    kMaskPipeline.Line(),
    kMaskTexture.Line(),
    kFrameUpload.Line(),
    kFaceList.Line(),
    kFaceMask.Line(),
    kCentreConstants.Line(),
    kBrushTargets.Line(),
    kFrameReadback.Line(),
    kDeviceRemoved.Line(),
    kDeviceUnavailable.Line(),
};
}  // namespace unhidden

// The entry whose tag the line begins with; null for every other line.
inline constexpr const UnhiddenLine* FindUnhiddenLine(std::string_view line) {
    for (const UnhiddenLine& known : unhidden::kAll)
        if (line.substr(0, known.tag.size()) == known.tag) return &known;
    return nullptr;
}

}  // namespace facemosaic

#endif /* __cplusplus */
#endif /* FACEMOSAIC_UNHIDDEN_FRAME_H */
