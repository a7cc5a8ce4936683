#include "effect/video_ai_face_mosaic.h"

#include "catalogue/known_params.h"
#include "catalogue/string_convert.h"
#include "facemosaic/unhidden_frame.h"
#include "frame/copy_i420_frame.h"
#include "log/log_sink.h"
#include "platform/files.h"

namespace facemosaic {
VideoAIFaceMosaic::VideoAIFaceMosaic() {
    for (const KnownParam& param : kKnownParams) paramValues.emplace(param.name, param.defaultValue);
}

VideoAIFaceMosaic::~VideoAIFaceMosaic() {
    try {
        Uninitialize();
    } catch (...) {
        // The lock could not be had. No other call may run during destruction,
        // so the backend is still torn down before the object goes.
        LogMessage(u"[VideoEffect] Uninitialize without lock\n");
        OnBackendUninit();
    }
}

std::u16string VideoAIFaceMosaic::BrushPath() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return brushPath;
}

int32_t VideoAIFaceMosaic::OnBackendInit() {
    backend = CreateFaceMosaicBackend(backendType);
    if (backend && !backend->Initialize()) {
        LogMessage(u"[AIFaceMosaic] backend Initialize FAILED (backend=%d)\n", backendType);
        backend.reset();
        return -1;
    }
    if (!backend)
        LogMessage(unhidden::kNoGpuBackend.Format(), backendType);
    return 0;
}

void VideoAIFaceMosaic::OnBackendUninit() {
    if (!backend) return;
    backend->Uninitialize();
    backend.reset();
}

void VideoAIFaceMosaic::OnEffectSelected(int32_t index) {
    if (!IsValidIndex(index)) return;
    const EffectEntry& entry = effects[static_cast<size_t>(index)];
    if (entry.family == EffectFamily::MaterialBrush && !entry.brushFile.empty()) {
        constexpr char16_t sep = platform::kPathSeparator;
        brushPath = effectsRoot + sep + entry.folderNameWide + sep + AnsiToWide(entry.brushFile);
    } else {
        brushPath.clear();
    }
}

bool VideoAIFaceMosaic::WantsBackend(const FaceRect* faces, int32_t faceCount) const {
    return initialized && enabled && selectedIndex > 0 && faceCount >= 1 && faces != nullptr;
}

int32_t VideoAIFaceMosaic::Process(const VideoFrameDesc* frame, const FaceRect* faces, int32_t faceCount) {
    // Frames with nothing to hide are copied without waiting for the lock.
    if (!WantsBackend(faces, faceCount)) {
        CopyI420Frame(frame->src, frame->dst);
        return 0;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    // The selection may have changed on another thread since the first look.
    if (!backend || !WantsBackend(faces, faceCount)) {
        CopyI420Frame(frame->src, frame->dst);
        return 0;
    }
    const FaceMosaicFrame mosaicFrame{frame->src, frame->dst, faces, faceCount};
    const FaceMosaicContext context{&effects, selectedIndex, &paramValues, &effectsRoot, &brushPath};
    return backend->Process(&mosaicFrame, &context);
}

}  // namespace facemosaic
