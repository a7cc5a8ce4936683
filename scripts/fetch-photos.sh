#!/usr/bin/env bash
# Places the freely licensed photographs that the sample clip, the face
# detection tests and the face scenes use in media/photos/, taken from the
# Debian packages that ship them (unpacked only, not installed: none of their
# dependencies are needed). tools/facemosaic/tests/photos.json lists every
# photograph with its package, its licence and its faces:
#   python3-skimage         astronaut.png (NASA, public domain), camera.png,
#                           brick.png, grass.png, gravel.png (CC0)
#   python-matplotlib-data  grace_hopper.jpg (US Navy, public domain)
#   xemacs21-support        xemacs/*.png, portraits of XEmacs's developers (GPL-2+)
#   visp-images-data        solvay_1927.jpg, the 1927 Solvay conference group
#                           photograph (public domain), 1280x881
#   kphotoalbum             kphotoalbum/*.jpg, the snapshots of its demonstration
#                           album: people in bars, on beaches, by pool tables;
#                           pets and places without a face (GPL-2+)
# The sample clip needs the first two packages only; --tests fetches all five.
#   fetch-photos.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."
target=media/photos
wanted=(astronaut.png camera.png grace_hopper.jpg)
packages=(python3-skimage python-matplotlib-data)
if [ "${1:-}" = --tests ]; then
  wanted+=(brick.png grass.png gravel.png xemacs/youngs.png solvay_1927.jpg kphotoalbum/bar55.jpg)
  packages+=(xemacs21-support visp-images-data kphotoalbum)
fi
missing=0
for f in "${wanted[@]}"; do [ -f "$target/$f" ] || missing=1; done
[ $missing -eq 0 ] && exit 0

echo "setup: fetching the photographs (${packages[*]})"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
download() { (cd "$scratch" && apt-get download -qq "${packages[@]}" >/dev/null 2>&1); }
download || { [ "$(id -u)" -eq 0 ] && apt-get update -qq && download; } ||
  { echo "setup: cannot download ${packages[*]}" >&2; exit 1; }
# Only the files wanted are unpacked: the ViSP images alone unpack to over 200 MB.
for deb in "$scratch"/*.deb; do
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch" --wildcards \
    './usr/lib/python3/dist-packages/skimage/data/*.png' \
    './usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg' \
    './usr/share/xemacs-*/etc/photos/*.png' \
    './usr/share/visp-images-data/ViSP-images/Solvay/Solvay_conference_1927_Version2_1280x881.jpg' \
    './usr/share/kphotoalbum/demo/*.jpg' 2>/dev/null || true
done
mkdir -p $target
skimage=$scratch/usr/lib/python3/dist-packages/skimage/data
cp "$skimage"/{astronaut.png,camera.png} "$scratch"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg $target/
[ "${1:-}" = --tests ] || exit 0
mkdir -p $target/xemacs
cp "$skimage"/{brick.png,grass.png,gravel.png} $target/
cp "$scratch"/usr/share/xemacs-*/etc/photos/*.png $target/xemacs/
cp "$scratch"/usr/share/visp-images-data/ViSP-images/Solvay/Solvay_conference_1927_Version2_1280x881.jpg \
  $target/solvay_1927.jpg
mkdir -p $target/kphotoalbum
cp "$scratch"/usr/share/kphotoalbum/demo/*.jpg $target/kphotoalbum/
