#!/usr/bin/env bash
# What hiding costs a whole run once the faces are known:
#   effect_cost.sh [BUILD_DIR] [PAIRS] [EFFECT...]
# Makes a 1920x1080 30 fps 12 s H.264 clip of ten portraits drifting about,
# with every face in a faces file (once, in $TMPDIR/facemosaic_effect_cost),
# then runs `facemosaic run --faces` over it with `--effect none` and with
# each EFFECT (default: the tool's default effect, and mosaic), PAIRS times
# (default 4) after one warm-up round, the runs of a round back to back.
# Prints per effect the median of its CPU time (user + system of all
# threads, which another process disturbs far less than the wall clock), of
# the wall time and of the peak resident memory, and the median of the
# rounds' CPU ratios to `--effect none`. Run it on a quiet machine.
set -euo pipefail
ulimit -c 0
build=${1:-build/release}
pairs=${2:-4}
shift $(($# > 2 ? 2 : $#))
effects=("$@")
[ ${#effects[@]} -gt 0 ] || effects=(default mosaic)
bin=$build/bin
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
work=${TMPDIR:-/tmp}/facemosaic_effect_cost
mkdir -p "$work"
clip=$work/portraits10.mp4
faces=$work/portraits10.jsonl
[ -f "$clip" ] ||
  "$bin/facemosaic_sample_clip" "$source_dir/media/photos" "$clip" "$faces" --size 1920x1080 --fps 30 --seconds 12 \
    --crowd 10 --annotations "$source_dir/tools/facemosaic/tests/photos.json"

# "cpu wall peak-KiB" of one run.
measure() {
  local effect=$1 args=()
  [ "$effect" = default ] || args=(--effect "$effect")
  /usr/bin/time -f '%U %S %e %M' -o "$work/time.txt" \
    "$bin/facemosaic" run -i "$clip" -o "$work/out.mp4" --faces "$faces" "${args[@]}" >/dev/null 2>"$work/stderr.txt" ||
    { cat "$work/stderr.txt"; exit 1; }
  awk '{print $1 + $2, $3, $4}' "$work/time.txt"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

names=(none "${effects[@]}")
for n in "${names[@]}"; do : >"$work/$n.txt"; : >"$work/$n.ratio"; done
for n in "${names[@]}"; do measure "$n" >/dev/null; done  # warm-up: caches, the page cache
for ((r = 1; r <= pairs; r++)); do
  for n in "${names[@]}"; do measure "$n" >>"$work/$n.txt"; done
  base=$(tail -n 1 "$work/none.txt" | cut -d' ' -f1)
  for n in "${effects[@]}"; do
    tail -n 1 "$work/$n.txt" | awk -v b="$base" '{print $1 / b}' >>"$work/$n.ratio"
  done
done
printf 'load average after: %s; medians of %d rounds\n' "$(cut -d' ' -f1-3 /proc/loadavg)" "$pairs"
printf '%-12s %8s %8s %9s %12s\n' effect 'cpu s' 'wall s' 'peak MiB' 'cpu x none'
for n in "${names[@]}"; do
  cpu=$(cut -d' ' -f1 "$work/$n.txt" | median)
  wall=$(cut -d' ' -f2 "$work/$n.txt" | median)
  mem=$(cut -d' ' -f3 "$work/$n.txt" | median)
  ratio=1
  [ "$n" = none ] || ratio=$(median <"$work/$n.ratio")
  printf '%-12s %8.2f %8.2f %9.0f %12.3f\n' "$n" "$cpu" "$wall" "$((mem / 1024))" "$ratio"
done
