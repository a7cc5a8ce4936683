#!/usr/bin/env bash
# Builds the library and runs the example host over the shipped effects.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
build/release/bin/example_host
