#!/usr/bin/env bash
# The compiler module exports exactly one symbol, D3DCompile, unmangled.
set -eu
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sed 's/@.*//' | sort)
if [ "$actual" != "D3DCompile" ]; then
  echo "exported symbols differ: want D3DCompile, got:"; echo "$actual"
  exit 1
fi
echo "1 export, as expected"
