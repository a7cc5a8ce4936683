#!/usr/bin/env bash
# Everything CI checks, from a fresh Debian 12 machine:
#   the Windows cross-build, its export tables and its tests under Wine
#   (system Direct3D 11 device and HLSL compiler), short fuzzing runs of the
#   description-file scanner and of the image decoder, the unit tests under
#   AddressSanitizer with UndefinedBehaviorSanitizer and under
#   ThreadSanitizer, and last the plain release build's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests

# Full output only when something fails; else ctest's passed line.
quiet_ctest() {
  local log="$1/ctest.log"
  shift
  if "$@" >"$log" 2>&1; then grep -E '^[0-9]+% tests passed' "$log"; else cat "$log"; return 1; fi
}

echo "== Windows cross-build"
scripts/build.sh build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
scripts/check-windows-dlls.sh build/windows/bin

echo "== Windows tests under Wine"
quiet_ctest build/windows ctest --test-dir build/windows --output-on-failure
grep -h '^\[ shipped  \] [0-9]' build/windows/Testing/Temporary/LastTest.log || true

echo "== Fuzzing the scanner (${FUZZ_SECONDS:-30} s)"
CC=clang CXX=clang++ scripts/build.sh build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFACEMOSAIC_TESTS=OFF \
  -DFACEMOSAIC_FUZZ=ON -DFACEMOSAIC_SANITIZE=address,undefined -- conf_scanner_fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# New inputs go to a scratch folder; a crash leaves its input there and fails the run.
build/fuzz/bin/conf_scanner_fuzz -max_total_time="${FUZZ_SECONDS:-30}" -dict=fuzz/conf_scanner.dict \
  -artifact_prefix="$corpus/" "$corpus" fuzz/corpus/conf_scanner >"$corpus/fuzz.log" 2>&1 \
  || { cat "$corpus/fuzz.log"; exit 1; }
tail -n 1 "$corpus/fuzz.log"

echo "== Fuzzing the image decoder (${IMAGE_FUZZ_SECONDS:-20} s)"
CC=clang CXX=clang++ scripts/build.sh build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFACEMOSAIC_TESTS=OFF \
  -DFACEMOSAIC_FUZZ=ON -DFACEMOSAIC_SANITIZE=address,undefined -- image_decoder_fuzz
images=$(mktemp -d)
trap 'rm -rf "$corpus" "$images"' EXIT
build/fuzz/bin/image_decoder_fuzz -max_total_time="${IMAGE_FUZZ_SECONDS:-20}" \
  -artifact_prefix="$images/" "$images" fuzz/corpus/image_decoder >"$images/fuzz.log" 2>&1 \
  || { cat "$images/fuzz.log"; exit 1; }
tail -n 1 "$images/fuzz.log"

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFACEMOSAIC_SANITIZE=address,undefined
quiet_ctest build/asan ctest --test-dir build/asan -j2 --output-on-failure -LE gpu
# The Vulkan driver and layer leak a little of their own and are unloaded
# before the leak check, so it cannot tell their blocks from ours: the GPU
# tests run with every other check of both sanitizers, leaks aside.
ASAN_OPTIONS=detect_leaks=0 quiet_ctest build/asan ctest --test-dir build/asan -j2 --output-on-failure -L gpu

echo "== Tests under ThreadSanitizer"
scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFACEMOSAIC_SANITIZE=thread
# Without address-space randomisation: ThreadSanitizer needs its fixed layout.
# The GPU tests stay out: the validation layer's own threads are not
# instrumented and report races inside the layer.
quiet_ctest build/tsan setarch "$(uname -m)" -R ctest --test-dir build/tsan -j2 --output-on-failure -LE gpu

echo "== Release build and tests"
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DFACEMOSAIC_BENCH=ON
ctest --test-dir build/release -j2 --output-on-failure

echo "== Installed, packaged and built against as a host would"
scripts/check-install.sh build/release build/windows
