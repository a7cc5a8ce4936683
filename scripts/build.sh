#!/usr/bin/env bash
# Configures and builds one tree: build.sh DIR [cmake options...] [-- targets...]
set -euo pipefail
dir=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja -DFACEMOSAIC_WERROR=ON "${options[@]}" >/dev/null
cmake --build "$dir" -j2 "${targets[@]}"
