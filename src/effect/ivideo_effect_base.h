// The effect object behind every handle: catalogue, selection, parameters,
// enable switch and the lock that keeps set-up, tear-down and frames apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "catalogue/effect_entry.h"
#include "catalogue/param_map.h"
#include "frame/video_frame_desc.h"
#include "facemosaic/facemosaic.h"

namespace facemosaic {

class IVideoEffectBase {
public:
    IVideoEffectBase() = default;
    IVideoEffectBase(const IVideoEffectBase&) = delete;
    IVideoEffectBase& operator=(const IVideoEffectBase&) = delete;
    virtual ~IVideoEffectBase() = default;

    virtual int32_t Process(const VideoFrameDesc* frame, const FaceRect* faces, int32_t faceCount) = 0;

    int32_t Initialize(int32_t backend, const char16_t* root);
    void Uninitialize();

    // Every operation below takes stateMutex, so a user-interface thread may
    // call them while another thread processes frames.
    int32_t GetEffectCount();
    int32_t GetEffectInfo(int32_t index, char16_t* nameOut, char16_t* keyOut, size_t capacity);
    int32_t GetEffectID(int32_t index);
    int32_t SelectEffectByIndex(int32_t index);
    int32_t SelectEffectByID(int32_t id);
    int32_t SetParamInt(const char* name, int32_t value);
    int32_t GetParamInt(const char* name, int32_t* valueOut);
    int32_t SetEnable(int32_t enable);

protected:
    virtual int32_t OnBackendInit() = 0;
    virtual void OnBackendUninit() = 0;
    // Runs with stateMutex held.
    virtual void OnEffectSelected(int32_t /*index*/) {}

    bool IsValidIndex(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(effects.size()); }
    // Both expect stateMutex held.
    void ApplyEffectDefaults(int32_t index);
    void LoadEffectsFromFolder();
    std::u16string GetDefaultEffectsRoot() const;

    // Read without the lock by the quick checks of Process.
    std::atomic<bool> initialized{false};
    std::atomic<bool> enabled{true};
    int32_t backendType = 0;
    std::u16string effectsRoot;
    std::u16string typeFolder = u"AI_FACE_MOSAIC";
    std::atomic<int32_t> selectedIndex{-1};
    EffectCatalogue effects;
    ParamMap paramValues;
    std::mutex stateMutex;

private:
    void Select(int32_t index);
};

}  // namespace facemosaic
