// Where the Direct3D 11 layer says why a call failed. The layer knows
// nothing of the library's log; the library points this at it.
#pragma once

namespace platform {

// One UTF-8 line without its newline.
using LayerLogSink = void (*)(const char* line);

// Process-wide; null drops the lines.
void SetLayerLogSink(LayerLogSink sink);
void LayerLog(const char* line);

}  // namespace platform
