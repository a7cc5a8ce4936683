#!/usr/bin/env bash
# The main job: builds everything, makes the sample clip (three photographs
# moving and zooming over a plain background, with a tone as its sound),
# lists the catalogue and runs facemosaic over the clip with the shipped
# mosaic effect, finding the faces itself. Writes out/sample_mosaic.mp4, with
# the sound copied, and out/sample_snapshot.png (frame 75, before and after
# side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
bin=build/release/bin
mkdir -p out
python3 tools/sample/make_photo_clip.py media/photos out/sample.mp4 out/sample_truth.jsonl
"$bin/facemosaic" list
"$bin/facemosaic" run -i out/sample.mp4 -o out/sample_mosaic.mp4 \
  --effect mosaic --snapshot 75:out/sample_snapshot.png --log out/facemosaic.log
echo "wrote out/sample_mosaic.mp4 and out/sample_snapshot.png"
