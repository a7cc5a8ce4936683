/*
 * Render drives MosaicRenderer. Prepare makes the library's process when restart_ is set, and
 * selects the effect when reselect_ is set. The frame is then processed in place. Configure only
 * raises those flags, so its changes land on the next frame. Every call into the library runs
 * under a ReadingLibraryLog, so the call's log lines reach reader_. failure_ keeps the reason the
 * library cannot render.
 */
#include "mosaic_renderer.h"

#include "host_error.h"
#include "library_log_route.h"
#include "plugin_data.h"

namespace fmgst {

void MosaicRenderer::Configure(const MosaicSettings& settings) {
    // The flags are ORed, so a change stays pending across several Configure calls until Prepare
    // consumes it.
    restart_ = restart_ || settings.effects != settings_.effects;
    reselect_ = reselect_ || settings.effect != settings_.effect || settings.params != settings_.params;
    settings_ = settings;
}

bool MosaicRenderer::Start() {
    restart_ = false;
    reselect_ = true;
    process_.reset();
    reader_ = {};
    const ReadingLibraryLog route(reader_);
    try {
        process_ = std::make_unique<fmhost::EffectProcess>(
            0, settings_.effects.empty() ? DefaultEffectsRoot() : settings_.effects);
    } catch (const fmhost::HostError& e) {
        failure_ = e.what();
        return false;
    }
    return true;
}

bool MosaicRenderer::Select() {
    reselect_ = false;
    const ReadingLibraryLog route(reader_);
    const std::vector<fmhost::CatalogueEntry> catalogue = process_->Catalogue();
    const fmhost::CatalogueEntry* effect = fmhost::FindEffect(catalogue, settings_.effect);
    if (!effect) {
        std::string known;
        for (const fmhost::CatalogueEntry& e : catalogue) known += (known.empty() ? "" : ", ") + e.key;
        failure_ = "unknown effect '" + settings_.effect + "' (the catalogue has: " + known + ")";
        return false;
    }
    try {
        // Selecting puts back the effect's own defaults; then the values asked for.
        process_->Select(effect->index);
        for (size_t i = 0; i < settings_.params.size(); ++i)
            if (settings_.params[i] >= 0) process_->SetParam(fmhost::kKnownParams[i], settings_.params[i]);
    } catch (const fmhost::HostError& e) {
        failure_ = e.what();
        return false;
    }
    return true;
}

bool MosaicRenderer::Prepare() {
    if (restart_) {
        ready_ = false;
        if (!Start()) return false;
    }
    // After a failed Start, restart_ is already false and process_ is null. Later frames therefore
    // skip Select and keep returning the start's failure until Configure changes the effects
    // folder.
    if (reselect_ && process_) {
        failure_.clear();
        ready_ = Select();
    }
    return ready_;
}

std::optional<std::string> MosaicRenderer::Render(const facemosaic::I420MutableView& frame,
                                                  std::span<const FaceRect> faces) {
    if (!Prepare()) return failure_;
    const ReadingLibraryLog route(reader_);
    reader_.BeginFrame();
    // In place: the library reads the whole frame before it writes any of it.
    const bool done = process_->Process(frame, frame, faces);
    reader_.EndFrame();
    if (!done) return std::string("the library's frame call failed (see the facemosaic-library debug log)");
    // Even when the frame call succeeds, the reader may hold a reason taken from this frame's log
    // lines, and that reason is returned instead.
    if (const auto reason = reader_.CopiedThrough()) return std::string(*reason);
    return std::nullopt;
}

}  // namespace fmgst
