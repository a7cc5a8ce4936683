#!/usr/bin/env bash
# Places the freely licensed photographs that the sample clip and the face
# detection tests use in media/photos/, taken from the Debian packages that
# ship them (unpacked only, not installed: neither package's dependencies are
# needed): astronaut.png (NASA, public domain) and camera.png (CC0) from
# python3-skimage, grace_hopper.jpg (US Navy, public domain) from
# python-matplotlib-data.
set -euo pipefail
cd "$(dirname "$0")/.."
target=media/photos
[ -f $target/astronaut.png ] && [ -f $target/camera.png ] && [ -f $target/grace_hopper.jpg ] && exit 0

echo "setup: fetching the sample photographs (python3-skimage, python-matplotlib-data)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
download() { (cd "$scratch" && apt-get download -qq python3-skimage python-matplotlib-data >/dev/null 2>&1); }
download || { [ "$(id -u)" -eq 0 ] && apt-get update -qq && download; } ||
  { echo "setup: cannot download python3-skimage and python-matplotlib-data" >&2; exit 1; }
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$scratch/tree"; done
mkdir -p $target
cp "$scratch"/tree/usr/lib/python3/dist-packages/skimage/data/{astronaut.png,camera.png} $target/
cp "$scratch"/tree/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg $target/
