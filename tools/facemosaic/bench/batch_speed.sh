#!/usr/bin/env bash
# Whole batches against whole runs one after another, and a Slurm job array
# against the local batch:
#   batch_speed.sh [BUILD_DIR]
# Makes eight 1280x720 30 fps 10 s clips with faces (once, in
# $TMPDIR/facemosaic_batch_speed/SECONDS) and times, each with a fresh OUTDIR:
#   serial  'facemosaic run' on each clip, one after another
#   batch   'facemosaic batch --jobs 2' over the folder
#   slurm   'facemosaic batch --slurm --wait --jobs 2' on a one-node cluster
#           (scripts/slurm-cluster.sh, started before the clock runs)
# and prints wall and CPU time (user + system of every process) of each,
# the ratios batch/serial (target at most 0.55) and slurm/batch (at most
# 1.2), and the load average before each. Run it on a quiet machine;
# SECONDS_OF_CLIP (default 10) shortens the clips for a quick check.
set -euo pipefail
ulimit -c 0  # a crash leaves no core dump in the tree
build=$(realpath "${1:-build/release}")
bin=$build/bin
seconds=${SECONDS_OF_CLIP:-10}
work=${TMPDIR:-/tmp}/facemosaic_batch_speed/$seconds
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
effects=(--effects "$bin/EffectPlug/EffectShaders/AI_FACE_MOSAIC")
mkdir -p "$work/clips"
for i in 1 2 3 4 5 6 7 8; do
  [ -f "$work/clips/clip$i.mp4" ] ||
    "$bin/facemosaic_sample_clip" "$source_dir/media/photos" "$work/clips/clip$i.mp4" "$work/clip$i.jsonl" \
      --size 1280x720 --fps 30 --seconds "$seconds" --crowd $((2 * i)) \
      --annotations "$source_dir/tools/facemosaic/tests/photos.json"
done

# "wall cpu" of a command, its children's CPU time included.
measure() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null 2>"$work/stderr.txt" || { cat "$work/stderr.txt" >&2; exit 1; }; } 2>"$work/time.txt"
  awk '{print $1, $2 + $3}' "$work/time.txt"
}
serial() {
  for clip in "$work"/clips/*.mp4; do
    "$bin/facemosaic" run -i "$clip" -o "$work/out/$(basename "$clip")" "${effects[@]}"
  done
}
fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; }
load() { cut -d' ' -f1 /proc/loadavg; }

fresh
l_serial=$(load)
read -r w_serial c_serial < <(measure serial)
fresh
l_batch=$(load)
read -r w_batch c_batch < <(measure "$bin/facemosaic" batch -i "$work/clips" -o "$work/out" --jobs 2 "${effects[@]}")
fresh
cluster=$(mktemp -d -u -t facemosaic-slurm.XXXXXX)
trap '"$source_dir/scripts/slurm-cluster.sh" stop "$cluster" >/dev/null 2>&1 || true' EXIT
eval "$("$source_dir/scripts/slurm-cluster.sh" start "$cluster")"
l_slurm=$(load)
read -r w_slurm c_slurm < <(measure "$bin/facemosaic" batch -i "$work/clips" -o "$work/out" --jobs 2 --slurm --wait \
  "${effects[@]}")

# The array's runs are children of slurmd, not of the timed command: their
# CPU time is the summary's, not time's.
printf '%-8s %8s %8s %6s\n' "" "wall s" "cpu s" "load"
printf '%-8s %8.1f %8.1f %6s\n' serial "$w_serial" "$c_serial" "$l_serial"
printf '%-8s %8.1f %8.1f %6s\n' batch "$w_batch" "$c_batch" "$l_batch"
printf '%-8s %8.1f %8s %6s\n' slurm "$w_slurm" "-" "$l_slurm"
awk -v s="$w_serial" -v b="$w_batch" -v c="$w_slurm" \
  'BEGIN { printf "batch/serial %.2f (target <= 0.55)   slurm/batch %.2f (target <= 1.2)\n", b / s, c / b }'
