#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "effect_process.h"
#include "i420_planes.h"
#include "library_log.h"

namespace fmgst {

// What the filter does with a frame whose faces the library did not hide.
enum class OnFailure { Fill, Error, Pass };

struct MosaicSettings {
    std::string effect = fmhost::kDefaultEffect;  // key or ID
    // In the order of fmhost::kKnownParams; -1 keeps the effect's default.
    std::array<int32_t, 5> params{-1, -1, -1, -1, -1};
    std::string effects;  // the effects folder; empty: the one installed with the plugin
    bool enabled = true;
    OnFailure onFailure = OnFailure::Fill;

    bool operator==(const MosaicSettings&) const = default;
};

// Hides faces in place with the library, reached through its exported
// functions, and says why when it could not. The library's object is made
// when the first frame needs it and again only when the effects folder
// changes; an effect is selected when the selection or a parameter changes.
class MosaicRenderer {
public:
    // Takes effect from the next frame.
    void Configure(const MosaicSettings& settings);
    const MosaicSettings& settings() const { return settings_; }

    // Renders over `faces` in `frame`. Empty when they are hidden (or the
    // effect hides nothing by choice: "none"); else why they are not.
    std::optional<std::string> Render(const facemosaic::I420MutableView& frame, std::span<const FaceRect> faces);

private:
    bool Prepare();
    bool Start();
    bool Select();

    MosaicSettings settings_;
    bool restart_ = true, reselect_ = true, ready_ = false;
    std::unique_ptr<fmhost::EffectProcess> process_;
    fmhost::CopyThroughReader reader_;
    std::string failure_;  // why the library cannot render at all
};

}  // namespace fmgst
