#!/usr/bin/env bash
# Checks the cross-built Windows DLLs: facemosaic.dll exports exactly the
# eleven functions by name, takes the log entries by ordinal, and needs no DLL
# but the system's; facemosaic_log.dll exports LogNotice and LogMessage as
# ordinals 1 and 2 without names.
set -euo pipefail
bin=${1:?usage: check-windows-dlls.sh BUILD_BIN_DIR}
objdump=x86_64-w64-mingw32-objdump
fail() { echo "check-windows-dlls: $*" >&2; exit 1; }

# Names listed in the export name table, one per line, sorted.
export_names() {
  "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && /\]/ {print $NF}' | sort
}
# Ordinals present in the export address table.
export_ordinals() {
  "$objdump" -p "$1" | sed -n '/Export Address Table -- Ordinal Base/,/^$/p' \
    | sed -n 's/.*+base\[ *\([0-9]*\)\].*/\1/p'
}

want=$(printf '%s\n' CreateVideoEffectProcess_ DestroyVideoEffectProcess_ GetVideoEffectCount_ \
  GetVideoEffectID_ GetVideoEffectInfo_ GetVideoEffectParamInt_ ProcessVideoEffect_ SelectVideoEffectByID_ \
  SelectVideoEffectByIndex_ SetVideoEffectEnable_ SetVideoEffectParamInt_ | sort)
got=$(export_names "$bin/facemosaic.dll")
[ "$got" = "$want" ] || fail "facemosaic.dll exports differ: $(echo $got)"

[ "$(export_names "$bin/facemosaic_log.dll" | tr '\n' ' ')" = "LogSetCallback LogSetFile " ] \
  || fail "facemosaic_log.dll must name only LogSetCallback and LogSetFile"
ordinals=$(export_ordinals "$bin/facemosaic_log.dll" | tr '\n' ' ')
[[ " $ordinals" == *" 1 2 "* ]] || fail "facemosaic_log.dll lacks ordinals 1 and 2 (has: $ordinals)"

# Imports from the log DLL are by ordinal only: a name column would follow the hint.
imports=$("$objdump" -p "$bin/facemosaic.dll" | sed -n '/DLL Name: facemosaic_log.dll/,/^$/p' | awk 'NR > 2 && NF')
[ -n "$imports" ] || fail "facemosaic.dll imports nothing from facemosaic_log.dll"
echo "$imports" | awk '$NF != "<none>" {exit 1}' || fail "facemosaic.dll imports log entries by name: $imports"

for dll in facemosaic.dll facemosaic_log.dll; do
  deps=$("$objdump" -p "$bin/$dll" | awk '/DLL Name:/ {print tolower($3)}' | grep -v -x -E 'kernel32.dll|msvcrt.dll|facemosaic_log.dll|d3d11.dll|ole32.dll|oleaut32.dll|windowscodecs.dll|user32.dll|advapi32.dll' || true)
  [ -z "$deps" ] || fail "$dll needs non-system DLLs: $deps"
done
echo "Windows DLLs: 11 named exports, log entries by ordinal, system DLLs only"
