#!/usr/bin/env bash
# The main job: installs what is missing (scripts/setup.sh, no test tools),
# builds the library, the compiler module, the tool and the effects only (in
# build/sample, apart from the test trees), makes the sample clip (three
# photographs moving and zooming over a plain background, with a tone as its
# sound), lists the catalogue and runs facemosaic over the clip with the
# shipped mosaic effect, finding the faces itself in the same pass. Writes out/sample_mosaic.mp4,
# with the sound copied, and out/sample_snapshot.png (frame 75, before and
# after side by side).
set -euo pipefail
ulimit -c 0  # a crash leaves no core dump in the tree
cd "$(dirname "$0")/.."
# shellcheck source=progress.sh
. scripts/progress.sh
scripts/setup.sh
mkdir -p out

tree=build/sample
targets=(facemosaic_cli d3dcompiler_47 effects face_model facemosaic_sample_clip)
step "configuring $tree" out/configure.log \
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFACEMOSAIC_TESTS=OFF -DFACEMOSAIC_BENCH=OFF
steps=$(ninja -C "$tree" -n "${targets[@]}" | grep -c '^\[' || true)
if [ -t 1 ]; then
  echo "building the library and the tool ($steps steps)"
  ninja -C "$tree" -j2 "${targets[@]}"
else
  step "building the library and the tool ($steps steps)" out/build.log ninja -C "$tree" -j2 "${targets[@]}"
fi

step "making the sample clip out/sample.mp4" out/sample.log \
  "$tree/bin/facemosaic_sample_clip" media/photos out/sample.mp4 out/sample_truth.jsonl
"$tree/bin/facemosaic" list
echo "hiding the faces of out/sample.mp4 with the face mosaic, finding them as it goes"
"$tree/bin/facemosaic" run -i out/sample.mp4 -o out/sample_mosaic.mp4 \
  --snapshot 75:out/sample_snapshot.png --log out/facemosaic.log
echo "wrote out/sample_mosaic.mp4 and out/sample_snapshot.png"
