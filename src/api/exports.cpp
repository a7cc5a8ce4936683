// The eleven exported functions: a null-handle check, then the object's
// operation. No exception leaves this file: each becomes the function's
// failure result and one log line.
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "effect/video_ai_face_mosaic.h"
#include "facemosaic/facemosaic.h"
#include "log/log_sink.h"

using facemosaic::IVideoEffectBase;
using facemosaic::VideoAIFaceMosaic;
using facemosaic::VideoFrameDesc;

namespace {

// The handle is the IVideoEffectBase pointer that CreateVideoEffectProcess_ made, cast back with
// no check. A handle that function did not return, or one already destroyed, is not detected here.
IVideoEffectBase* FromHandle(VideoEffectHandle handle) { return static_cast<IVideoEffectBase*>(handle); }

// Returns body's result, or failure after one log line if body throws. Result is deduced from
// failure unless it is given, so body's result must convert to it. Being noexcept, no exception
// reaches the C caller.
template <typename Result, typename Body>
Result Guarded(const char* function, Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        LogMessage(u"[VideoEffect] %S FAILED: %S\n", function, error.what());
    } catch (...) {
        LogMessage(u"[VideoEffect] %S FAILED: unknown error\n", function);
    }
    return failure;
}

// Wide strings cross the interface as wchar_t on Windows; inside they are char16_t.
std::u16string FromHost(const VideoEffectChar* text) {
    // Copies unit by unit up to the terminator, with no re-encoding. Callers pass only a non-null
    // text.
    std::u16string out;
    for (; *text; ++text) out.push_back(static_cast<char16_t>(*text));
    return out;
}

// The do-while tests after it copies, so the terminator is written too: "ab" writes 'a', 'b', 0.
// out needs room for the whole text, as nothing bounds the copy.
void ToHost(const char16_t* text, VideoEffectChar* out) {
    do {
        *out++ = static_cast<VideoEffectChar>(*text);
    } while (*text++);
}

// A frame with no pixels needs no planes, so ProcessVideoEffect_ lets null planes through for it.
bool HasPixels(int32_t width, int32_t height) { return width > 0 && height > 0; }

}  // namespace

extern "C" {

// Only type 0 is accepted. On any failure null is returned, and the unique_ptr frees the half-made
// object. On success the caller owns the object until DestroyVideoEffectProcess_.
VideoEffectHandle CreateVideoEffectProcess_(int32_t type, int32_t backend, const VideoEffectChar* root) {
    return Guarded<VideoEffectHandle>("CreateVideoEffectProcess", nullptr, [&]() -> VideoEffectHandle {
        // A null root logs as "(default)" and reaches Initialize as null, not as the empty string.
        const std::u16string rootText = root ? FromHost(root) : std::u16string();
        LogMessage(u"[VideoEffect] CreateVideoEffectProcess type=%d backend=%d root=%s\n", type, backend,
                   root ? rootText.c_str() : u"(default)");
        if (type != 0) {
            LogMessage(u"[VideoEffect] CreateVideoEffectProcess: unknown type %d\n", type);
            return nullptr;
        }
        auto effect = std::make_unique<VideoAIFaceMosaic>();
        if (effect->Initialize(backend, root ? rootText.c_str() : nullptr) != 0) {
            LogMessage(u"[VideoEffect] CreateVideoEffectProcess: Initialize FAILED (type=%d)\n", type);
            return nullptr;
        }
        // The pointer is converted to the base before it becomes a void handle, so FromHandle's
        // cast back yields the same base pointer.
        return static_cast<IVideoEffectBase*>(effect.release());
    });
}

// A null handle is ignored. The object is deleted through its base pointer.
void DestroyVideoEffectProcess_(VideoEffectHandle handle) {
    if (!handle) return;
    // The destructor handles its own failures; it cannot throw.
    delete FromHandle(handle);
}

// A null handle reports zero effects, where the other queries return -1.
int32_t GetVideoEffectCount_(VideoEffectHandle handle) {
    if (!handle) return 0;
    return Guarded("GetVideoEffectCount", 0, [&] { return FromHandle(handle)->GetEffectCount(); });
}

int32_t GetVideoEffectID_(VideoEffectHandle handle, int32_t index) {
    if (!handle) return -1;
    return Guarded("GetVideoEffectID", -1, [&] { return FromHandle(handle)->GetEffectID(index); });
}

int32_t GetVideoEffectInfo_(VideoEffectHandle handle, int32_t index, VideoEffectChar* nameOut,
                            VideoEffectChar* keyOut) {
    if (!handle) return -1;
    return Guarded("GetVideoEffectInfo", -1, [&] {
        // Text is built in local buffers and copied out only when the result is 0. For an output
        // the caller does not want, null is passed on and nothing is copied.
        char16_t name[FACEMOSAIC_INFO_TEXT_MAX];
        char16_t key[FACEMOSAIC_INFO_TEXT_MAX];
        const int32_t result = FromHandle(handle)->GetEffectInfo(index, nameOut ? name : nullptr,
                                                                 keyOut ? key : nullptr, FACEMOSAIC_INFO_TEXT_MAX);
        if (result == 0 && nameOut) ToHost(name, nameOut);
        if (result == 0 && keyOut) ToHost(key, keyOut);
        return result;
    });
}

int32_t SelectVideoEffectByID_(VideoEffectHandle handle, int32_t id) {
    if (!handle) return -1;
    return Guarded("SelectVideoEffectByID", -1, [&] { return FromHandle(handle)->SelectEffectByID(id); });
}

int32_t SelectVideoEffectByIndex_(VideoEffectHandle handle, int32_t index) {
    if (!handle) return -1;
    return Guarded("SelectVideoEffectByIndex", -1, [&] { return FromHandle(handle)->SelectEffectByIndex(index); });
}

int32_t SetVideoEffectParamInt_(VideoEffectHandle handle, const char* name, int32_t value) {
    if (!handle) return -1;
    return Guarded("SetVideoEffectParamInt", -1, [&] { return FromHandle(handle)->SetParamInt(name, value); });
}

int32_t GetVideoEffectParamInt_(VideoEffectHandle handle, const char* name, int32_t* valueOut) {
    if (!handle) return -1;
    return Guarded("GetVideoEffectParamInt", -1, [&] { return FromHandle(handle)->GetParamInt(name, valueOut); });
}

int32_t SetVideoEffectEnable_(VideoEffectHandle handle, int32_t enable) {
    if (!handle) return -1;
    return Guarded("SetVideoEffectEnable", -1, [&] { return FromHandle(handle)->SetEnable(enable); });
}

int32_t ProcessVideoEffect_(VideoEffectHandle handle, const uint8_t* srcY, int32_t srcYStride, const uint8_t* srcU,
                            int32_t srcUStride, const uint8_t* srcV, int32_t srcVStride, int32_t width,
                            int32_t height, uint8_t* dstY, int32_t dstYStride, uint8_t* dstU, int32_t dstUStride,
                            uint8_t* dstV, int32_t dstVStride, const FaceRect* faces, int32_t faceCount) {
    // Negative sizes fail. A 0x480 frame passes with null planes, but a 640x480 frame with a null
    // dstV returns -1.
    if (!handle) return -1;
    if (width < 0 || height < 0) {
        LogMessage(u"[VideoEffect] ProcessVideoEffect: negative frame size %dx%d\n", width, height);
        return -1;
    }
    if (HasPixels(width, height) && !(srcY && srcU && srcV && dstY && dstU && dstV)) {
        LogMessage(u"[VideoEffect] ProcessVideoEffect: null plane for a %dx%d frame\n", width, height);
        return -1;
    }
    // Source and destination share one width and height. The description lives only for this call.
    // faces and faceCount go on unchecked.
    const VideoFrameDesc frame{{srcY, srcYStride, srcU, srcUStride, srcV, srcVStride, width, height},
                               {dstY, dstYStride, dstU, dstUStride, dstV, dstVStride, width, height}};
    return Guarded("ProcessVideoEffect", -1, [&] { return FromHandle(handle)->Process(&frame, faces, faceCount); });
}

}  // extern "C"
