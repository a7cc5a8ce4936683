#!/usr/bin/env bash
# Runs one Windows program under Wine: run-under-wine.sh PREFIX PROGRAM.exe [ARGS...]
#
# PREFIX is the Wine prefix to use, made with "wineboot -i" the first time.
# The program gets a virtual X display of its own (the Direct3D device needs
# one), which goes away with it. Programs in the same prefix wait for each
# other: the prefix's processes are ended when the program returns.
set -euo pipefail
prefix=${1:?usage: run-under-wine.sh PREFIX PROGRAM.exe [ARGS...]}
program=${2:?usage: run-under-wine.sh PREFIX PROGRAM.exe [ARGS...]}
shift 2

mkdir -p "$(dirname "$prefix")"
export WINEPREFIX
WINEPREFIX=$(realpath -m "$prefix")
export WINEARCH=win64 WINEDEBUG=-all
# Wine names Unix files in the locale's encoding; under the C locale a file
# name outside ASCII cannot be made at all. C.UTF-8 is always there on Debian.
export LC_ALL=C.UTF-8
# No .NET or browser engine: nothing here needs them, and asking for them
# would offer to download their installers.
export WINEDLLOVERRIDES="mscoree,mshtml="

scratch=$(mktemp -d)
locked=
xvfb_pid=
cleanup() {
  # The prefix's own processes first, while their display still exists.
  if [ -n "$locked" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# One program at a time in the prefix, so that ending its processes ends only ours.
exec 9>"$WINEPREFIX.lock"
flock 9
locked=1

# A display number the X server finds free itself, under a cookie of our own.
export XAUTHORITY=$scratch/xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 640x480x24 3>"$scratch/display" \
  >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; echo "run-under-wine: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$scratch/display" ] || { echo "run-under-wine: Xvfb gave no display number" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$scratch/display")
export DISPLAY
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

# The prefix, once; a run that stopped half-way leaves no mark and is redone.
if [ ! -f "$WINEPREFIX/.made" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log" >&2; exit 1; }
  wineserver -w
  touch "$WINEPREFIX/.made"
fi

status=0
wine "$program" "$@" || status=$?
exit "$status"
