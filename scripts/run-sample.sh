#!/usr/bin/env bash
# The main job: builds everything, generates the sample clip (an MP4 with a
# sound track) with its faces file, lists the catalogue and runs facemosaic
# over the clip with the shipped mosaic effect. Writes out/sample_mosaic.mp4,
# with the sound copied, and out/sample_snapshot.png (frame 24, before and
# after side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
bin=build/release/bin
mkdir -p out
python3 tools/sample/make_sample.py out
"$bin/facemosaic" list
"$bin/facemosaic" run -i out/sample.mp4 -o out/sample_mosaic.mp4 --faces out/sample_faces.jsonl \
  --effect mosaic --snapshot 24:out/sample_snapshot.png --log out/facemosaic.log
echo "wrote out/sample_mosaic.mp4 and out/sample_snapshot.png"
