#!/usr/bin/env bash
# Installs, from Debian 12's packages, what building and running the library
# and the tool needs; with --tests, also what the tests add, and the face
# recogniser's npm packages (tests/recogniser/, as its lock file pins them).
# Then fetches the sample photographs (the face detection model is in
# models/). Root (or sudo) is needed only to install what is missing; without
# either it prints the command to run as root and exits with status 1.
#   setup.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=progress.sh
. scripts/progress.sh

runtime=(
  g++ cmake ninja-build pkg-config
  libvulkan-dev mesa-vulkan-drivers libshaderc-dev glslang-dev spirv-tools
  libpng-dev libjpeg62-turbo-dev nlohmann-json3-dev libcli11-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-dnn-dev
)
tests=(
  googletest libgtest-dev libbenchmark-dev libyuv-dev clang libclang-rt-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb xauth libgl1-mesa-dri
  vulkan-validationlayers dpkg-dev file ffmpeg slurm-wlm munge
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
  gstreamer1.0-opencv opencv-data chromium
)
wanted=("${runtime[@]}")
if [ "${1:-}" = --tests ]; then
  wanted+=("${tests[@]}")
  # Node.js runs the face recogniser of the identity test; one already on
  # the PATH (a newer one, say) serves as well as Debian's.
  command -v node >/dev/null && command -v npm >/dev/null || wanted+=(nodejs npm)
fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  if [ "$(id -u)" -ne 0 ]; then
    # sudo asks for its password here, before the output goes to a log.
    if command -v sudo >/dev/null && sudo -v; then
      apt=(sudo "${apt[@]}")
    else
      echo "setup: ${#missing[@]} packages are missing; as root, run: apt-get update && apt-get install -y" \
        "--no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
  # The downloaded packages are not kept once installed: hundreds of
  # megabytes that the machine has no further use for.
  install_missing() {
    "${apt[@]}" update -q &&
      "${apt[@]}" install -y -q --no-install-recommends -o APT::Keep-Downloaded-Packages=false "${missing[@]}"
  }
  log=$(mktemp -t facemosaic-setup.XXXXXX)
  step "setup: installing ${#missing[@]} packages: ${missing[*]}" "$log" install_missing
  rm -f "$log"
fi
scripts/fetch-photos.sh "${1:-}"

# The recogniser's packages, again only when its lock file has changed since
# they were installed: npm ci starts from nothing, about 300 MB.
if [ "${1:-}" = --tests ]; then
  recogniser=tests/recogniser
  stamp=$recogniser/node_modules/.installed-lock
  if ! cmp -s "$recogniser/package-lock.json" "$stamp"; then
    log=$(mktemp -t facemosaic-setup.XXXXXX)
    step "setup: installing the face recogniser's npm packages" "$log" \
      npm ci --prefix "$recogniser" --ignore-scripts --no-audit --no-fund
    cp "$recogniser/package-lock.json" "$stamp"
    rm -f "$log"
  fi
fi
