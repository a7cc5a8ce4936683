/*
 * facemosaic: hides faces in I420 video.
 *
 * The host creates one effect-process object, lists and selects an effect
 * from its catalogue, sets integer parameters, and then hands it one frame at
 * a time with the face rectangles found in that frame. Every function is safe
 * to call with a null handle (it returns the documented value and does
 * nothing). No function lets an exception escape: internal failures become
 * the function's failure result and one log line.
 *
 * Wide strings are UTF-16: wchar_t on Windows, char16_t elsewhere.
 */
#ifndef FACEMOSAIC_FACEMOSAIC_H
#define FACEMOSAIC_FACEMOSAIC_H

#include <stdint.h>

#if defined(_WIN32)
typedef wchar_t VideoEffectChar;
#  if defined(FACEMOSAIC_BUILDING)
#    define FACEMOSAIC_API __declspec(dllexport)
#  else
#    define FACEMOSAIC_API __declspec(dllimport)
#  endif
#else
#  if defined(__cplusplus)
typedef char16_t VideoEffectChar;
#  else
#    include <uchar.h>
typedef char16_t VideoEffectChar;
#  endif
#  define FACEMOSAIC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of one effect-process object. */
typedef void* VideoEffectHandle;

/* One face, in frame pixels, origin top-left, y downwards. */
typedef struct FaceRect {
    float x;
    float y;
    float width;
    float height;
} FaceRect;

/*
 * GetVideoEffectInfo_ writes at most this many UTF-16 units into each output
 * buffer, the terminating NUL included. Longer names and keys are cut (never
 * inside a surrogate pair) and always NUL-terminated.
 */
#define FACEMOSAIC_INFO_TEXT_MAX 256

/*
 * type 0 is the face mosaic effect. backend 0 renders through Direct3D 11;
 * any other number copies every frame unchanged. root is the effects folder,
 * or null for "<executable folder>/EffectPlug/EffectShaders/AI_FACE_MOSAIC".
 * Returns null on failure.
 */
FACEMOSAIC_API VideoEffectHandle CreateVideoEffectProcess_(int32_t type, int32_t backend,
                                                           const VideoEffectChar* root);
FACEMOSAIC_API void DestroyVideoEffectProcess_(VideoEffectHandle handle);

/* Catalogue: entry 0 is always the built-in pass-through "none". */
FACEMOSAIC_API int32_t GetVideoEffectCount_(VideoEffectHandle handle);
FACEMOSAIC_API int32_t GetVideoEffectID_(VideoEffectHandle handle, int32_t index);
/* nameOut and keyOut may be null; each must hold FACEMOSAIC_INFO_TEXT_MAX units. */
FACEMOSAIC_API int32_t GetVideoEffectInfo_(VideoEffectHandle handle, int32_t index,
                                           VideoEffectChar* nameOut, VideoEffectChar* keyOut);

FACEMOSAIC_API int32_t SelectVideoEffectByID_(VideoEffectHandle handle, int32_t id);
FACEMOSAIC_API int32_t SelectVideoEffectByIndex_(VideoEffectHandle handle, int32_t index);

/* Parameter names are case-sensitive: "Strength", "Opacity", "Feather", "Reverse", "Variant". */
FACEMOSAIC_API int32_t SetVideoEffectParamInt_(VideoEffectHandle handle, const char* name,
                                               int32_t value);
FACEMOSAIC_API int32_t GetVideoEffectParamInt_(VideoEffectHandle handle, const char* name,
                                               int32_t* valueOut);
FACEMOSAIC_API int32_t SetVideoEffectEnable_(VideoEffectHandle handle, int32_t enable);

/*
 * Processes one I420 frame: luma width x height, each chroma plane
 * (width + 1) / 2 x (height + 1) / 2, strides in bytes (negative walks up).
 * Returns 0; -1 for a null handle, or for a negative size or a null plane
 * of a frame with pixels (nothing is written then), or for an internal
 * failure (logged).
 */
FACEMOSAIC_API int32_t ProcessVideoEffect_(VideoEffectHandle handle,
                                           const uint8_t* srcY, int32_t srcYStride,
                                           const uint8_t* srcU, int32_t srcUStride,
                                           const uint8_t* srcV, int32_t srcVStride,
                                           int32_t width, int32_t height,
                                           uint8_t* dstY, int32_t dstYStride,
                                           uint8_t* dstU, int32_t dstUStride,
                                           uint8_t* dstV, int32_t dstVStride,
                                           const FaceRect* faces, int32_t faceCount);

#ifdef __cplusplus
}
#endif

#endif
