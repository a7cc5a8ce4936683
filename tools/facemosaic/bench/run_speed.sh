#!/usr/bin/env bash
# Whole runs of facemosaic against the ffmpeg program on the same 1080p clips:
#   run_speed.sh [BUILD_DIR] [RUNS]
# Makes four 1920x1080 30 fps 10 s H.264 clips with AAC sound (once, in
# $TMPDIR/facemosaic_speed/SECONDS): a test pattern, and 4, 10 and 28
# portraits drifting about (facemosaic_sample_clip --crowd N). Then times, RUNS times
# each and interleaved, a plain transcode of each clip
#   ffmpeg -i CLIP -c:v libx264 -crf 18 -preset medium -c:a copy out.mp4
# against facemosaic with the same encoder settings:
#   pattern: --effect none with no faces, and the mosaic over 4 faces given in a file
#   4, 10 and 28 portraits: the mosaic, finding the faces itself (one pass);
#   10 portraits also with every default (the default effect), and `detect`
#   alone, whose CPU time is what finding the faces costs
# All use FFmpeg's automatic thread count. Prints the medians of wall and CPU
# time and of peak resident memory, each run's ratio to the transcode of its
# clip, and frames per second. Run it on a quiet machine. SECONDS_OF_CLIP
# (default 10) shortens the clips for a quick check that the script works.
set -euo pipefail
ulimit -c 0  # a crash leaves no core dump in the tree
build=${1:-build/release}
runs=${2:-3}
bin=$build/bin
seconds=${SECONDS_OF_CLIP:-10}
work=${TMPDIR:-/tmp}/facemosaic_speed/$seconds
mkdir -p "$work"
frames=$((seconds * 30))
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
if [ ! -f "$work/pattern.mp4" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:duration=$seconds" -c:v libx264 -preset fast -crf 20 -pix_fmt yuv420p \
    -c:a aac "$work/pattern.mp4"
fi
for n in 4 10 28; do
  [ -f "$work/portraits$n.mp4" ] ||
    "$bin/facemosaic_sample_clip" "$source_dir/media/photos" "$work/portraits$n.mp4" "$work/portraits$n.jsonl" \
      --size 1920x1080 --fps 30 --seconds "$seconds" --crowd "$n" \
      --annotations "$source_dir/tools/facemosaic/tests/photos.json"
done
: >"$work/none.jsonl"
awk -v frames="$frames" 'BEGIN {
  for (f = 0; f < frames; f++) {
    line = "{\"frame\": " f ", \"faces\": ["
    for (i = 0; i < 4; i++) line = line (i ? ", " : "") "[" 200 + 400 * i + f % 60 ", " 300 + 80 * (i % 2) ", 220, 280]"
    print line "]}"
  }
}' >"$work/four.jsonl"

# "wall cpu peak-KiB" of one run; cpu is user + system time of all threads,
# which another process on the machine disturbs far less than the wall clock.
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    { cat "$work/stderr.txt"; exit 1; }
  awk '{print $1, $2 + $3, $4}' "$work/time.txt"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
transcode() { measure ffmpeg -nostdin -y -i "$work/$1.mp4" -c:v libx264 -crf 18 -preset medium -c:a copy "$work/out.mp4"; }
host() { measure "$bin/facemosaic" run -i "$work/$1.mp4" -o "$work/out.mp4" "${@:2}"; }

names=(ff_pattern none four ff_portraits4 portraits4 ff_portraits10 portraits10 defaults10 detect10 ff_portraits28
  portraits28)
for n in "${names[@]}"; do : >"$work/$n.txt"; done
load=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= runs; r++)); do
  transcode pattern >>"$work/ff_pattern.txt"
  host pattern --faces "$work/none.jsonl" --effect none >>"$work/none.txt"
  host pattern --faces "$work/four.jsonl" --effect mosaic >>"$work/four.txt"
  for n in 4 10 28; do
    transcode "portraits$n" >>"$work/ff_portraits$n.txt"
    host "portraits$n" --effect mosaic >>"$work/portraits$n.txt"
  done
  host portraits10 >>"$work/defaults10.txt"
  measure "$bin/facemosaic" detect -i "$work/portraits10.mp4" -o "$work/faces.jsonl" >>"$work/detect10.txt"
done
column() { awk -v c="$2" '{print $c}' "$work/$1.txt" | median; }
printf 'machine: %s cores; load average before: %s, after: %s\n' "$(nproc)" "$load" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'medians of %d runs, %d frames            wall s   cpu s  peak MiB  wall x ffmpeg  cpu x ffmpeg  frames/s\n' \
  "$runs" "$frames"
row() {  # label, run, transcode it is held against
  local wall cpu mem ffwall ffcpu
  wall=$(column "$2" 1); cpu=$(column "$2" 2); mem=$(column "$2" 3)
  ffwall=$(column "$3" 1); ffcpu=$(column "$3" 2)
  awk -v l="$1" -v w="$wall" -v c="$cpu" -v m="$mem" -v fw="$ffwall" -v fc="$ffcpu" -v f="$frames" \
    'BEGIN {printf "%-38s %7.2f %7.2f %9.0f %14.2f %13.2f %9.1f\n", l, w, c, m / 1024, w / fw, c / fc, f / w}'
}
row "ffmpeg, pattern" ff_pattern ff_pattern
row "facemosaic --effect none, pattern" none ff_pattern
row "facemosaic mosaic, 4 faces from a file" four ff_pattern
row "ffmpeg, 4 portraits" ff_portraits4 ff_portraits4
row "facemosaic finding 4 portraits" portraits4 ff_portraits4
row "ffmpeg, 10 portraits" ff_portraits10 ff_portraits10
row "facemosaic finding 10 portraits" portraits10 ff_portraits10
row "facemosaic, its defaults, 10 portraits" defaults10 ff_portraits10
row "facemosaic detect alone, 10 portraits" detect10 ff_portraits10
row "ffmpeg, 28 portraits" ff_portraits28 ff_portraits28
row "facemosaic finding 28 portraits" portraits28 ff_portraits28
