#!/usr/bin/env bash
# Everything CI checks, from a fresh Debian 12 machine: first that no tracked
# file is over 5 MB, then
#   the Windows cross-build, its export tables and its tests under Wine
#   (system Direct3D 11 device and HLSL compiler), short fuzzing runs of the
#   description-file scanner, the image decoder, the exported functions and
#   the host's two input readers, the unit tests under
#   AddressSanitizer with UndefinedBehaviorSanitizer and under
#   ThreadSanitizer, and last the plain release build's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# Fuzzers, sanitizers and GPU tests may crash on purpose or by fault: their
# core dumps would land in the source tree.
ulimit -c 0
scripts/check-tracked-sizes.sh
scripts/setup.sh --tests

# Full output only when something fails; else ctest's passed line.
quiet_ctest() {
  local log="$1/ctest.log"
  shift
  if "$@" >"$log" 2>&1; then grep -E '^[0-9]+% tests passed' "$log" || tail -n 1 "$log"; else cat "$log"; return 1; fi
}

echo "== Windows cross-build"
scripts/build.sh build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
scripts/check-windows-dlls.sh build/windows/bin

echo "== Windows tests under Wine"
quiet_ctest build/windows ctest --test-dir build/windows --output-on-failure
grep -h '^\[ shipped  \] [0-9]' build/windows/Testing/Temporary/LastTest.log || true

# Fuzz targets share one instrumented tree. New inputs go to a scratch folder;
# a crash leaves its input there and fails the run.
fuzz_scratch=$(mktemp -d)
trap 'rm -rf "$fuzz_scratch"' EXIT
run_fuzzer() {
  local name=$1 seconds=$2 corpus=$3
  shift 3
  echo "== Fuzzing: $name ($seconds s)"
  CC=clang CXX=clang++ scripts/build.sh build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFACEMOSAIC_TESTS=OFF \
    -DFACEMOSAIC_FUZZ=ON -DFACEMOSAIC_SANITIZE=address,undefined -- "$name"
  local scratch="$fuzz_scratch/$name"
  mkdir -p "$scratch"
  build/fuzz/bin/"$name" -max_total_time="$seconds" -artifact_prefix="$scratch/" "$@" "$scratch" "$corpus" \
    >"$scratch/fuzz.log" 2>&1 || { cat "$scratch/fuzz.log"; exit 1; }
  tail -n 1 "$scratch/fuzz.log"
}
run_fuzzer conf_scanner_fuzz "${FUZZ_SECONDS:-20}" fuzz/corpus/conf_scanner -dict=fuzz/conf_scanner.dict
run_fuzzer image_decoder_fuzz "${IMAGE_FUZZ_SECONDS:-12}" fuzz/corpus/image_decoder
run_fuzzer api_fuzz "${API_FUZZ_SECONDS:-18}" fuzz/corpus/api
run_fuzzer y4m_reader_fuzz "${HOST_FUZZ_SECONDS:-10}" fuzz/corpus/y4m_reader
run_fuzzer faces_file_fuzz "${HOST_FUZZ_SECONDS:-10}" fuzz/corpus/faces_file

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# The GStreamer plugin is left to the release stage: its tests are mostly
# GStreamer's and the library's own code, which these stages already cover.
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFACEMOSAIC_SANITIZE=address,undefined \
  -DFACEMOSAIC_GSTREAMER=OFF
quiet_ctest build/asan ctest --test-dir build/asan -j2 --output-on-failure -LE gpu
# The Vulkan driver and layer leak a little of their own and are unloaded
# before the leak check, so it cannot tell their blocks from ours: the GPU
# tests run with every other check of both sanitizers, leaks aside.
ASAN_OPTIONS=detect_leaks=0 quiet_ctest build/asan ctest --test-dir build/asan -j2 --output-on-failure -L gpu

echo "== Tests under ThreadSanitizer"
scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFACEMOSAIC_SANITIZE=thread -DFACEMOSAIC_GSTREAMER=OFF
# Without address-space randomisation: ThreadSanitizer needs its fixed layout.
# The GPU tests stay out: the validation layer's own threads are not
# instrumented and report races inside the layer.
quiet_ctest build/tsan setarch "$(uname -m)" -R ctest --test-dir build/tsan -j2 --output-on-failure -LE gpu

echo "== Release build and tests"
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DFACEMOSAIC_BENCH=ON -DFACEMOSAIC_GSTREAMER=ON
ctest --test-dir build/release -j2 --output-on-failure

echo "== Installed, packaged and built against as a host would"
scripts/check-install.sh build/release build/windows
