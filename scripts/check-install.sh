#!/usr/bin/env bash
# Tries the library as a host developer would, from a built tree:
#   check-install.sh BUILD_DIR [WINDOWS_BUILD_DIR]
# installs BUILD_DIR into a scratch prefix; builds the example host against it
# through the CMake package and through pkg-config and runs both; runs the
# installed tool, which finds a face with its installed model; makes the Debian package, installs it with dpkg, runs the
# tool from it and removes it again. With a Windows build, makes its zip and
# runs the example host from the unpacked folder under Wine, where it must
# find the effects beside the DLLs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: check-install.sh BUILD_DIR [WINDOWS_BUILD_DIR]}
windows=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

# The example host lists the catalogue and reports what each effect changed.
# Wine's HLSL compiler takes none of the shipped shaders, so there the
# catalogue alone is checked.
check_host_output() {
  local what=$1 log=$2 rendered=${3:-rendered}
  grep -q '^10 effect(s) in the catalogue:' "$log" || { cat "$log"; fail "$what: not the ten shipped entries"; }
  if [ "$rendered" = rendered ]; then
    grep -Eq '^effect 1: [1-9][0-9]* of ' "$log" || { cat "$log"; fail "$what: the mosaic changed nothing"; }
  fi
  echo "check-install: $what: $(head -n 1 "$log")"
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

cmake -S tests/consumer -B "$scratch/cmake-host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-host" >/dev/null
"$scratch/cmake-host/example_host" >"$scratch/cmake-host.log" 2>/dev/null
check_host_output "find_package host" "$scratch/cmake-host.log"

libdir=$(dirname "$(find "$prefix" -name 'libfacemosaic.so' | head -n 1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -o "$scratch/pc-host" tools/example_host/example_host.c $(pkg-config --cflags --libs facemosaic)
LD_LIBRARY_PATH=$libdir "$scratch/pc-host" >"$scratch/pc-host.log" 2>/dev/null
check_host_output "pkg-config host" "$scratch/pc-host.log"

"$prefix/bin/facemosaic" list >"$scratch/list.log" 2>&1 || { cat "$scratch/list.log"; fail "installed tool"; }
grep -q mosaic "$scratch/list.log" || { cat "$scratch/list.log"; fail "installed tool lists no mosaic"; }
echo "check-install: installed tool lists the shipped effects"
# The installed tool finds its model: one face in a still of the astronaut.
ffmpeg -nostdin -v error -loop 1 -i media/photos/astronaut.png -frames:v 2 -f yuv4mpegpipe -pix_fmt yuv420p \
  "$scratch/still.y4m"
"$prefix/bin/facemosaic" detect -i "$scratch/still.y4m" -o "$scratch/still.jsonl" 2>"$scratch/detect.log" ||
  { cat "$scratch/detect.log"; fail "installed tool cannot find faces"; }
[ "$(grep -c '"faces":\[\[' "$scratch/still.jsonl")" = 2 ] ||
  { cat "$scratch/still.jsonl"; fail "installed tool found no face in the astronaut"; }
echo "check-install: installed tool finds the face in a photograph with its installed model"

# The GStreamer plugin, where GStreamer looks below the prefix, finds its
# model and effects there: both elements load and a face in a still is hidden.
plugin=$(find "$prefix" -path '*/gstreamer-1.0/libgstfacemosaic.so' | head -n 1)
[ -n "$plugin" ] || fail "no GStreamer plugin installed"
case $plugin in "$prefix"/lib/*/gstreamer-1.0/*) ;; *) fail "plugin not in lib/<triplet>/gstreamer-1.0: $plugin" ;; esac
ffmpeg -nostdin -v error -loop 1 -i media/photos/astronaut.png -frames:v 2 -c:v libx264 -pix_fmt yuv420p \
  "$scratch/still.mp4"
check_gst_pipeline() {
  local what=$1
  shift
  env "$@" gst-inspect-1.0 facemosaicdetect >"$scratch/inspect.log" 2>&1 || { cat "$scratch/inspect.log"; fail "$what: no facemosaicdetect"; }
  for run in plain hidden; do
    local elements="identity"
    [ $run = hidden ] && elements="facemosaicdetect lookahead=0 ! facemosaic"
    # shellcheck disable=SC2086
    env "$@" gst-launch-1.0 -q filesrc location="$scratch/still.mp4" ! decodebin ! videoconvert ! $elements \
      ! videoconvert ! y4menc ! filesink location="$scratch/$run.y4m" >"$scratch/launch.log" 2>&1 ||
      { cat "$scratch/launch.log"; fail "$what: the pipeline failed"; }
  done
  cmp -s "$scratch/plain.y4m" "$scratch/hidden.y4m" && fail "$what: the astronaut's face is not hidden"
  echo "check-install: $what: both elements load and hide the astronaut's face"
}
check_gst_pipeline "installed GStreamer plugin" GST_PLUGIN_PATH="$(dirname "$plugin")" GST_REGISTRY="$scratch/registry.bin"

(cd "$build" && cpack >/dev/null)
deb=$(ls "$build"/packages/facemosaic_*.deb | head -n 1)
[ -f "$deb" ] || fail "no Debian package"
dpkg -i "$deb" >/dev/null
trap 'dpkg -r facemosaic >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
/usr/bin/facemosaic list >"$scratch/deb-list.log" 2>&1 || { cat "$scratch/deb-list.log"; fail "tool from the package"; }
grep -q mosaic "$scratch/deb-list.log" || { cat "$scratch/deb-list.log"; fail "packaged tool lists no mosaic"; }
echo "check-install: $(basename "$deb") installs, its tool lists the shipped effects; depends: $(dpkg-deb -f "$deb" Depends)"
check_gst_pipeline "packaged GStreamer plugin" GST_REGISTRY="$scratch/deb-registry.bin"
dpkg -r facemosaic >/dev/null

if [ -n "$windows" ]; then
  (cd "$windows" && cpack >/dev/null)
  zip=$(realpath "$(ls "$windows"/packages/facemosaic-*-win64.zip | head -n 1)")
  [ -f "$zip" ] || fail "no Windows zip"
  (cd "$scratch" && cmake -E tar xf "$zip")
  host=$(find "$scratch" -path '*win64/bin/example_host.exe' | head -n 1)
  [ -n "$host" ] || fail "no example host in the zip"
  tests/windows/run-under-wine.sh "$windows/wine-prefix" "$host" >"$scratch/zip-host.log" 2>/dev/null
  check_host_output "$(basename "$zip") under Wine" "$scratch/zip-host.log" catalogue
fi
