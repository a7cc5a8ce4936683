#!/usr/bin/env bash
# Our mosaic against what a user would otherwise run: FFmpeg cropping each of
# the four faces, pixelizing it and overlaying it back, on one thread.
#
#   bench/compare_ffmpeg.sh [BUILD_DIR] [RUNS]
#
# For 1920x1080 and 1280x720, FFmpeg's time per frame is that of the chain on
# testsrc2 frames minus that of the same frames with no filter at all (the
# median of RUNS runs each); ours is the median real time per frame of the
# bounded mosaic benchmark (whole ProcessVideoEffect_ calls, four faces of the
# same size and place). Run it on a quiet machine: both sides are timed in the
# same run, one after the other. Then every shipped effect at 1080p against
# the same FFmpeg chain.
set -euo pipefail
ulimit -c 0  # a crash leaves no core dump in the tree
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-5}
# Google Benchmark reports a median from three repetitions on.
repetitions=$((runs < 3 ? 3 : runs))
frames=150
bench="$build/bin/facemosaic_bench"
[ -x "$bench" ] || { echo "compare_ffmpeg: no $bench (configure with -DFACEMOSAIC_BENCH=ON)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare_ffmpeg: no ffmpeg program" >&2; exit 1; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Seconds for one ffmpeg run over the clip with the given filter graph ("" for none).
time_ffmpeg() {
  local graph=$1 size=$2 start end
  local filter=()
  [ -n "$graph" ] && filter=(-filter_complex "$graph")
  start=$(date +%s.%N)
  ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -filter_complex_threads 1 \
    -f lavfi -i "testsrc2=size=$size:rate=30:duration=$((frames / 30))" "${filter[@]}" -f null -
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# The four faces of the benchmark: a fifth of the height wide, six fifths of
# that tall, three in a row at 30 % of the height and one below; cells of the
# mosaic's default size (Strength 60: 5 % of the height).
chain() {
  local w=$1 h=$2
  local s=$((h / 5)) sh=$((h / 5 * 6 / 5)) cell=$((h / 20))
  local xs=($((w / 5)) $((w * 45 / 100)) $((w * 7 / 10)) $((w * 2 / 5)))
  local ys=($((h * 3 / 10)) $((h * 3 / 10)) $((h * 3 / 10)) $((h * 65 / 100)))
  local graph="[0:v]split=5[base][f0][f1][f2][f3]"
  for i in 0 1 2 3; do
    graph+=";[f$i]crop=$s:$sh:${xs[$i]}:${ys[$i]},pixelize=w=$cell:h=$cell[p$i]"
  done
  graph+=";[base][p0]overlay=${xs[0]}:${ys[0]}[o0]"
  for i in 1 2 3; do graph+=";[o$((i - 1))][p$i]overlay=${xs[$i]}:${ys[$i]}[o$i]"; done
  echo "${graph};[o3]null"
}

# Our bounded benchmark's median ms per frame for an effect at a size.
ours() {
  "$bench" --benchmark_filter="BM_Effect/${1}_${2}_bounded/" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null | awk -F, '/_median"/ {print $3}'
}

printf '%-10s %14s %14s %10s\n' size "ffmpeg ms/fr" "ours ms/fr" ratio
for geometry in 1920x1080 1280x720; do
  w=${geometry%x*} h=${geometry#*x}
  graph=$(chain "$w" "$h")
  plain=() filtered=()
  for _ in $(seq "$runs"); do
    plain+=("$(time_ffmpeg "" "$geometry")")
    filtered+=("$(time_ffmpeg "$graph" "$geometry")")
  done
  base=$(printf '%s\n' "${plain[@]}" | median)
  with=$(printf '%s\n' "${filtered[@]}" | median)
  ffmpeg_ms=$(echo "($with - $base) * 1000 / $frames" | bc -l)
  label=$([ "$h" = 1080 ] && echo 1080p || echo 720p)
  ours_ms=$(ours mosaic "$label")
  [ "$h" = 1080 ] && ffmpeg_1080p=$ffmpeg_ms
  printf '%-10s %14.2f %14.2f %10.2f\n' "$geometry" "$ffmpeg_ms" "$ours_ms" "$(echo "$ours_ms / $ffmpeg_ms" | bc -l)"
done

# Every shipped effect at 1080p against the same chain.
echo
printf '%-10s %14s %10s\n' effect "ours ms/fr" "x ffmpeg"
for key in mosaic blur hexagon crystal dots oilpaint crayon facecells fill; do
  ms=$(ours "$key" 1080p)
  printf '%-10s %14.2f %10.2f\n' "$key" "$ms" "$(echo "$ms / $ffmpeg_1080p" | bc -l)"
done
