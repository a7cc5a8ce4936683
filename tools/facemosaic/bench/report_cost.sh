#!/usr/bin/env bash
# What the report costs: its page's size on a long video, and what writing it
# adds to a run.
#   report_cost.sh [BUILD_DIR] [RUNS]
# Makes (once, in $TMPDIR/facemosaic_report) two 1920x1080 clips of 10
# portraits drifting about (facemosaic_sample_clip --crowd 10): 10 minutes
# at 2 frames a second, whose report is written and measured (the page's
# size depends on the tracks and what happens to them, not on the frames a
# second, which would make the clip and the run 15 times dearer); and 10 s
# at 30 frames a second, run RUNS times (default 2) with and without
# --report, interleaved, with every default. Prints the page's size and the
# medians of wall and CPU time and of peak memory.
set -euo pipefail
ulimit -c 0  # a crash leaves no core dump in the tree
build=${1:-build/release}
runs=${2:-2}
bin=$build/bin
work=${TMPDIR:-/tmp}/facemosaic_report
mkdir -p "$work"
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
clip() {  # name, frames a second, seconds
  [ -f "$work/$1.mp4" ] ||
    "$bin/facemosaic_sample_clip" "$source_dir/media/photos" "$work/$1.mp4" "$work/$1.jsonl" --size 1920x1080 \
      --fps "$2" --seconds "$3" --crowd 10 --annotations "$source_dir/tools/facemosaic/tests/photos.json"
}
clip long 2 600
clip short 30 10

# "wall cpu peak-KiB" of one run; cpu is user + system time of all threads.
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    { cat "$work/stderr.txt"; exit 1; }
  awk '{print $1, $2 + $3, $4}' "$work/time.txt"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

read -r wall cpu mem < <(measure "$bin/facemosaic" report -i "$work/long.mp4" -o "$work/long.html")
printf '10 min 1080p, 10 portraits: page %d bytes (report: %.1f s wall, %.1f s cpu, %.0f MiB)\n' \
  "$(stat -c %s "$work/long.html")" "$wall" "$cpu" "$((mem / 1024))"

: >"$work/plain.txt"
: >"$work/report.txt"
for ((r = 1; r <= runs; r++)); do
  measure "$bin/facemosaic" run -i "$work/short.mp4" -o "$work/out.mp4" >>"$work/plain.txt"
  measure "$bin/facemosaic" run -i "$work/short.mp4" -o "$work/out.mp4" --report "$work/short.html" >>"$work/report.txt"
done
column() { awk -v c="$2" '{print $c}' "$work/$1.txt" | median; }
printf 'medians of %d runs, 10 s 1080p30       wall s   cpu s  peak MiB\n' "$runs"
for name in plain report; do
  label=run
  [ "$name" = report ] && label="run --report"
  printf '%-36s %7.2f %7.2f %9.0f\n' "$label" "$(column "$name" 1)" "$(column "$name" 2)" \
    "$(($(column "$name" 3) / 1024))"
done
awk -v p="$(column plain 2)" -v r="$(column report 2)" 'BEGIN {printf "the report adds %.1f%% of cpu time\n", (r / p - 1) * 100}'
