#!/usr/bin/env bash
# The size check of the test command: a scratch repository with a tracked
# file of 6 MB fails, naming it and only it; without that file it passes.
set -euo pipefail
check=$(realpath "$1")
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q .
head -c 4096 /dev/zero >small.bin
head -c $((6 * 1024 * 1024)) /dev/zero >large.bin
head -c $((5 * 1024 * 1024)) /dev/zero >at_limit.bin
git add small.bin large.bin at_limit.bin
if "$check" "$repo" 2>err.txt; then echo "FAIL: a 6 MB tracked file passed"; exit 1; fi
grep -q 'large.bin (6 MB)' err.txt || { echo "FAIL: the large file is not named:"; cat err.txt; exit 1; }
! grep -q 'small.bin\|at_limit.bin' err.txt || { echo "FAIL: a file within the limit is named:"; cat err.txt; exit 1; }
git rm -q --cached large.bin
"$check" "$repo" || { echo "FAIL: the tree within the limit failed"; exit 1; }
