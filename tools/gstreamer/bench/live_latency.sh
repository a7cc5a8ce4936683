#!/usr/bin/env bash
# How late frames leave facemosaicdetect ! facemosaic in a live stream: 10 s
# clips of ten drifting portraits at 720p30 and 1080p30, decoded and paced at
# their frame rate, through both elements with lookahead=0 (with whole looks
# in the background, and waited for) and with the default look-ahead. Prints
# the delay of a frame against the moment it was due (facemosaic_gst_latency).
#   live_latency.sh [BUILD_DIR]
set -euo pipefail
ulimit -c 0  # a crash leaves no core dump in the tree
build=$(realpath "${1:-build/release}")
cd "$(dirname "$0")/../../.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export GST_PLUGIN_PATH=$build/gstreamer-1.0 GST_REGISTRY=$scratch/registry.bin
printf 'machine: %s cores; load average before: %s\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
for size in 1280x720 1920x1080; do
  "$build/bin/facemosaic_sample_clip" media/photos "$scratch/clip.mp4" "$scratch/truth.jsonl" \
    --size "$size" --fps 30 --seconds 10 --crowd 10 --annotations tools/facemosaic/tests/photos.json >/dev/null
  for settings in "0" "0 whole-lag=0" "-1"; do
    printf '%s lookahead=%s: ' "$size" "$settings"
    # shellcheck disable=SC2086 # the look-ahead, then further properties
    "$build/bin/facemosaic_gst_latency" "$scratch/clip.mp4" $settings
  done
done
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
