// What the Windows host tests share: paths as the system gives them, text
// conversions, I420 frames with padded strides and one call to process them.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "facemosaic/facemosaic.h"

namespace wintest {

// Returns an empty string at once for empty input; otherwise converts in two passes, the first
// sizing the result and the second filling it.
inline std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    // With no output buffer this call only measures, returning the number of UTF-8 bytes needed;
    // the length is passed explicitly, so no terminator is counted.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    // Writes straight into the string's own storage, which was sized exactly by the first pass.
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

// The folder of this executable, without a trailing separator.
inline std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Cuts at the last slash of either kind, so "C:\t\app.exe" gives "C:\t"; with no separator,
    // find_last_of returns npos and the whole path comes back.
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

inline std::wstring DefaultEffectsRoot() {
    return ExecutableFolder() + L"\\EffectPlug\\EffectShaders\\AI_FACE_MOSAIC";
}

// An effect object, destroyed with its owner.
using OwnedEffect = std::unique_ptr<void, void (*)(VideoEffectHandle)>;
// The library's destroy function is the deleter; unique_ptr skips it for a null pointer, so a
// failed creation leaves an empty owner.
inline OwnedEffect CreateEffect(int32_t type, int32_t backend, const wchar_t* root) {
    return OwnedEffect(CreateVideoEffectProcess_(type, backend, root), &DestroyVideoEffectProcess_);
}

// The catalogue entry's key, or "<fail>".
inline std::wstring KeyAt(VideoEffectHandle handle, int32_t index) {
    // Asks for the key only (the name argument is null); any nonzero status becomes the "<fail>"
    // key.
    wchar_t key[FACEMOSAIC_INFO_TEXT_MAX];
    if (GetVideoEffectInfo_(handle, index, nullptr, key) != 0) return L"<fail>";
    return key;
}

inline int32_t IndexOfKey(VideoEffectHandle handle, const std::wstring& key) {
    // Scans from index 0 and returns the first match, or -1 when no entry has the key.
    for (int32_t i = 0; i < GetVideoEffectCount_(handle); ++i)
        if (KeyAt(handle, i) == key) return i;
    return -1;
}

// One I420 frame, each row padded past the pixels.
struct Frame {
    // Luma rows carry 7 padding bytes and chroma rows 5. Chroma sizes round up, so odd frames keep
    // a last half-covered column and row: 33x17 gives stride 40, chroma 17x9, chromaStride 22.
    int32_t width, height, stride, chromaWidth, chromaHeight, chromaStride;
    std::vector<uint8_t> y, u, v;

    // Luma and padding start at the luma value; U and V both start at the chroma value.
    Frame(int32_t w, int32_t h, uint8_t luma, uint8_t chroma)
        : width(w), height(h), stride(w + 7), chromaWidth((w + 1) / 2), chromaHeight((h + 1) / 2),
          chromaStride(chromaWidth + 5), y(size_t(stride) * size_t(h), luma),
          u(size_t(chromaStride) * size_t(chromaHeight), chroma), v(u.size(), chroma) {}

    // Unchecked indexing; U and V take chroma coordinates, not pixel coordinates.
    uint8_t& Y(int32_t x, int32_t row) { return y[size_t(row) * size_t(stride) + size_t(x)]; }
    uint8_t& U(int32_t x, int32_t row) { return u[size_t(row) * size_t(chromaStride) + size_t(x)]; }
    uint8_t& V(int32_t x, int32_t row) { return v[size_t(row) * size_t(chromaStride) + size_t(x)]; }
    uint8_t Y(int32_t x, int32_t row) const { return y[size_t(row) * size_t(stride) + size_t(x)]; }

    // Uniformly random samples, padding included.
    void Randomise(uint32_t seed) {
        // A fixed seed always gives the same frame; each 32-bit draw is cut to its low byte.
        std::mt19937 random(seed);
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& b : *plane) b = uint8_t(random());
    }
    // Calls visit(a, b) for each pixel sample, padding left out, of this frame and another of its size.
    template <typename Visit>
    void Compare(const Frame& other, Visit&& visit) const {
        // Visits only the first w samples of each row, so bytes in the padding never count as
        // differences.
        const auto planes = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t w, int32_t h,
                                int32_t s) {
            for (int32_t row = 0; row < h; ++row)
                for (int32_t x = 0; x < w; ++x) visit(a[size_t(row * s + x)], b[size_t(row * s + x)]);
        };
        // Visits Y first, then U, then V; the other frame must have the same sizes and strides.
        planes(y, other.y, width, height, stride);
        planes(u, other.u, chromaWidth, chromaHeight, chromaStride);
        planes(v, other.v, chromaWidth, chromaHeight, chromaStride);
    }
    size_t CountDifferences(const Frame& other) const {
        size_t count = 0;
        Compare(other, [&](uint8_t a, uint8_t b) { count += a != b; });
        return count;
    }
    // Returns 0 for identical pixel samples.
    int MaxDifference(const Frame& other) const {
        int most = 0;
        Compare(other, [&](uint8_t a, uint8_t b) { most = std::max(most, std::abs(int(a) - int(b))); });
        return most;
    }
};

inline int32_t Process(VideoEffectHandle handle, const Frame& src, Frame& dst, const std::vector<FaceRect>& faces) {
    // Passes each frame's own strides; width and height come from the source only, so the
    // destination must be at least as large.
    return ProcessVideoEffect_(handle, src.y.data(), src.stride, src.u.data(), src.chromaStride, src.v.data(),
                               src.chromaStride, src.width, src.height, dst.y.data(), dst.stride, dst.u.data(),
                               dst.chromaStride, dst.v.data(), dst.chromaStride, faces.data(),
                               static_cast<int32_t>(faces.size()));
}

}  // namespace wintest
