#!/usr/bin/env bash
# The shared library exports exactly the eleven functions, unmangled.
set -eu
expected="CreateVideoEffectProcess_ DestroyVideoEffectProcess_ GetVideoEffectCount_ GetVideoEffectID_
GetVideoEffectInfo_ GetVideoEffectParamInt_ ProcessVideoEffect_ SelectVideoEffectByID_
SelectVideoEffectByIndex_ SetVideoEffectEnable_ SetVideoEffectParamInt_"
actual=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sed 's/@.*//' | sort)
want=$(echo $expected | tr ' ' '\n' | sort)
if [ "$actual" != "$want" ]; then
  echo "exported functions differ:"; diff <(echo "$want") <(echo "$actual") 2>/dev/null || { echo "want: $want"; echo "got: $actual"; }
  exit 1
fi
echo "11 exports, as expected"
