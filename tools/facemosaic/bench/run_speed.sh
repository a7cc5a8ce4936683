#!/usr/bin/env bash
# Whole runs of facemosaic against the ffmpeg program on the same 1080p clip:
#   run_speed.sh [BUILD_DIR] [RUNS]
# Makes a 1920x1080 30 fps 10 s H.264 clip with AAC sound (once, in
# $TMPDIR/facemosaic_speed), then times, RUNS times each and interleaved:
#   ffmpeg     -i in.mp4 -c:v libx264 -crf 18 -preset medium -c:a copy out.mp4
#   facemosaic run -i in.mp4 -o out.mp4 --effect none     (no faces)
#   facemosaic run -i in.mp4 -o out.mp4 --effect mosaic   (4 faces on every frame)
# Both encode with the same settings and FFmpeg's automatic thread count.
# Prints the median of each, the ratio of the effect-none run to ffmpeg, and
# the mosaic run's frames per second. Run it on a quiet machine.
set -euo pipefail
build=${1:-build/release}
runs=${2:-3}
bin=$build/bin
work=${TMPDIR:-/tmp}/facemosaic_speed
mkdir -p "$work"
frames=300
if [ ! -f "$work/in.mp4" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 \
    -f lavfi -i sine=frequency=440:duration=10 -c:v libx264 -preset fast -crf 20 -pix_fmt yuv420p \
    -c:a aac "$work/in.mp4"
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
: >"$work/ffmpeg.txt"; : >"$work/none.txt"; : >"$work/mosaic.txt"
for ((r = 1; r <= runs; r++)); do
  measure ffmpeg -nostdin -y -i "$work/in.mp4" -c:v libx264 -crf 18 -preset medium -c:a copy "$work/ffmpeg.mp4" \
    >>"$work/ffmpeg.txt"
  measure "$bin/facemosaic" run -i "$work/in.mp4" -o "$work/none.mp4" --faces "$work/none.jsonl" --effect none \
    >>"$work/none.txt"
  measure "$bin/facemosaic" run -i "$work/in.mp4" -o "$work/mosaic.mp4" --faces "$work/four.jsonl" \
    --effect mosaic >>"$work/mosaic.txt"
done
column() { awk -v c="$2" '{print $c}' "$work/$1.txt" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
ff=$(column ffmpeg 1); ffcpu=$(column ffmpeg 2)
none=$(column none 1); nonecpu=$(column none 2)
mosaic=$(column mosaic 1); mosaiccpu=$(column mosaic 2)
printf 'machine: %s cores; load average before: %s, after: %s\n' "$(nproc)" "$load" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'medians of %d runs          wall s   cpu s\n' "$runs"
printf 'ffmpeg (crf 18, medium)    %7.2f %7.2f\n' "$ff" "$ffcpu"
printf 'facemosaic --effect none   %7.2f %7.2f   = %s x ffmpeg wall, %s x cpu\n' "$none" "$nonecpu" \
  "$(ratio "$none" "$ff")" "$(ratio "$nonecpu" "$ffcpu")"
printf 'facemosaic mosaic, 4 faces %7.2f %7.2f   = %s frames/s\n' "$mosaic" "$mosaiccpu" \
  "$(awk -v a="$frames" -v b="$mosaic" 'BEGIN {printf "%.1f", a / b}')"
