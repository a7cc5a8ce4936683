#!/usr/bin/env bash
# facemosaicdetect ! facemosaic on the sample clip at 720p30 (300 frames):
# frames a second through the whole pipeline (decoding included) and the
# latency of each frame from the decoder's source to the sink (GStreamer's
# latency tracer), with lookahead=0.
#   live_speed.sh BUILD_DIR [DETECT_EVERY]
set -euo pipefail
ulimit -c 0  # a crash leaves no core dump in the tree
build=$(realpath "${1:?usage: live_speed.sh BUILD_DIR [DETECT_EVERY]}")
every=${2:-3}
cd "$(dirname "$0")/../../.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
frames=300
"$build/bin/facemosaic_sample_clip" media/photos "$scratch/clip.mp4" "$scratch/truth.jsonl" \
  --size 1280x720 --fps 30 --seconds 10
export GST_PLUGIN_PATH=$build/gstreamer-1.0 GST_REGISTRY=$scratch/registry.bin
start=$(date +%s.%N)
GST_TRACERS="latency(flags=pipeline)" GST_DEBUG=GST_TRACER:7 GST_DEBUG_NO_COLOR=1 gst-launch-1.0 -q \
  filesrc location="$scratch/clip.mp4" ! qtdemux ! avdec_h264 ! videoconvert \
  ! facemosaicdetect lookahead=0 detect-every="$every" ! queue max-size-buffers=2 ! facemosaic \
  ! fakesink sync=false 2>"$scratch/trace.log"
end=$(date +%s.%N)

awk -v frames="$frames" -v start="$start" -v end="$end" -v every="$every" '
  /latency, src-element-id/ {
    match($0, /time=\(guint64\)[0-9]+/); t = substr($0, RSTART + 16, RLENGTH - 16) / 1e6
    sum += t; if (t > max) max = t; n++
  }
  END {
    printf "720p30, lookahead=0, detect-every=%d: %d frames in %.2f s = %.1f frames a second; ", every, frames, end - start, frames / (end - start)
    printf "latency mean %.1f ms, max %.1f ms\n", sum / n, max
  }' "$scratch/trace.log"
