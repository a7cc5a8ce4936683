/*
 * Hands each log line to one process-wide callback that any thread may swap; with none set, lines
 * are dropped.
 */
#include "platform/layer_log.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<LayerLogSink> layerLogSink{nullptr};

}  // namespace

void SetLayerLogSink(LayerLogSink sink) { layerLogSink = sink; }

void LayerLog(const char* line) {
    if (const LayerLogSink sink = layerLogSink.load()) sink(line);
}

}  // namespace platform
