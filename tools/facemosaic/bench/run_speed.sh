#!/usr/bin/env bash
# Whole runs of facemosaic against the ffmpeg program on the same 1080p clip:
#   run_speed.sh [BUILD_DIR] [RUNS]
# Makes a 1920x1080 30 fps 10 s H.264 clip with AAC sound (once, in
# $TMPDIR/facemosaic_speed/SECONDS), then times, RUNS times each and interleaved:
#   ffmpeg     -i in.mp4 -c:v libx264 -crf 18 -preset medium -c:a copy out.mp4
#   facemosaic run -i in.mp4 -o out.mp4 --effect none     (no faces)
#   facemosaic run -i in.mp4 -o out.mp4 --effect mosaic   (4 faces on every frame)
# and, on a crowded clip of 28 portraits drifting about (facemosaic_sample_clip
# --crowd 28, 1080p30 10 s, H.264 and AAC, made once too):
#   ffmpeg     -i crowd.mp4 ... the same settings
#   facemosaic run -i crowd.mp4 -o out.mp4 --effect mosaic (finding the faces itself)
# All encode with the same settings and FFmpeg's automatic thread count.
# Prints the median of each, the ratios of the effect-none run and of the
# crowded run to ffmpeg, and the mosaic runs' frames per second. Run it on a
# quiet machine. SECONDS_OF_CLIP (default 10) shortens both clips for a
# quick check that the script works.
set -euo pipefail
build=${1:-build/release}
runs=${2:-3}
bin=$build/bin
seconds=${SECONDS_OF_CLIP:-10}
work=${TMPDIR:-/tmp}/facemosaic_speed/$seconds
mkdir -p "$work"
frames=$((seconds * 30))
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
if [ ! -f "$work/in.mp4" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:duration=$seconds" -c:v libx264 -preset fast -crf 20 -pix_fmt yuv420p \
    -c:a aac "$work/in.mp4"
fi
if [ ! -f "$work/crowd.mp4" ]; then
  "$bin/facemosaic_sample_clip" "$source_dir/media/photos" "$work/crowd.mp4" "$work/crowd.jsonl" \
    --size 1920x1080 --fps 30 --seconds "$seconds" --crowd 28 \
    --annotations "$source_dir/tools/facemosaic/tests/photos.json"
fi
: >"$work/none.jsonl"
python3 - "$work/four.jsonl" "$frames" <<'PY'
import json, sys
with open(sys.argv[1], "w") as out:
    for f in range(int(sys.argv[2])):
        faces = [[200 + 400 * i + (f % 60), 300 + 80 * (i % 2), 220, 280] for i in range(4)]
        out.write(json.dumps({"frame": f, "faces": faces}) + "\n")
PY

# "wall cpu" seconds of one run; cpu is user + system time of all threads,
# which another process on the machine disturbs far less than the wall clock.
measure() {
  local TIMEFORMAT='%R %U %S' line
  line=$( { time "$@" >/dev/null 2>"$work/stderr.txt"; } 2>&1 ) || { cat "$work/stderr.txt"; exit 1; }
  awk '{print $1, $2 + $3}' <<<"$line"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

load=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$work/ffmpeg.txt"; : >"$work/none.txt"; : >"$work/mosaic.txt"; : >"$work/ffcrowd.txt"; : >"$work/crowd.txt"
for ((r = 1; r <= runs; r++)); do
  measure ffmpeg -nostdin -y -i "$work/in.mp4" -c:v libx264 -crf 18 -preset medium -c:a copy "$work/ffmpeg.mp4" \
    >>"$work/ffmpeg.txt"
  measure "$bin/facemosaic" run -i "$work/in.mp4" -o "$work/none.mp4" --faces "$work/none.jsonl" --effect none \
    >>"$work/none.txt"
  measure "$bin/facemosaic" run -i "$work/in.mp4" -o "$work/mosaic.mp4" --faces "$work/four.jsonl" \
    --effect mosaic >>"$work/mosaic.txt"
  measure ffmpeg -nostdin -y -i "$work/crowd.mp4" -c:v libx264 -crf 18 -preset medium -c:a copy \
    "$work/ffcrowd.mp4" >>"$work/ffcrowd.txt"
  measure "$bin/facemosaic" run -i "$work/crowd.mp4" -o "$work/crowd-out.mp4" --effect mosaic >>"$work/crowd.txt"
done
column() { awk -v c="$2" '{print $c}' "$work/$1.txt" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
ff=$(column ffmpeg 1); ffcpu=$(column ffmpeg 2)
none=$(column none 1); nonecpu=$(column none 2)
mosaic=$(column mosaic 1); mosaiccpu=$(column mosaic 2)
ffcrowd=$(column ffcrowd 1); ffcrowdcpu=$(column ffcrowd 2)
crowd=$(column crowd 1); crowdcpu=$(column crowd 2)
printf 'machine: %s cores; load average before: %s, after: %s\n' "$(nproc)" "$load" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'medians of %d runs          wall s   cpu s\n' "$runs"
printf 'ffmpeg (crf 18, medium)    %7.2f %7.2f\n' "$ff" "$ffcpu"
printf 'facemosaic --effect none   %7.2f %7.2f   = %s x ffmpeg wall, %s x cpu\n' "$none" "$nonecpu" \
  "$(ratio "$none" "$ff")" "$(ratio "$nonecpu" "$ffcpu")"
printf 'facemosaic mosaic, 4 faces %7.2f %7.2f   = %s frames/s\n' "$mosaic" "$mosaiccpu" \
  "$(awk -v a="$frames" -v b="$mosaic" 'BEGIN {printf "%.1f", a / b}')"
printf 'ffmpeg, crowded clip       %7.2f %7.2f\n' "$ffcrowd" "$ffcrowdcpu"
printf 'facemosaic mosaic, crowded %7.2f %7.2f   = %s x ffmpeg wall, %s x cpu; %s frames/s (28 portraits, faces found by the tool)\n' \
  "$crowd" "$crowdcpu" "$(ratio "$crowd" "$ffcrowd")" "$(ratio "$crowdcpu" "$ffcrowdcpu")" \
  "$(awk -v a="$frames" -v b="$crowd" 'BEGIN {printf "%.1f", a / b}')"
