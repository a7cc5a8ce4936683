#!/usr/bin/env bash
# Fails, naming each one, when a file tracked by git is larger than the limit
# (5 MB): core dumps, build output and media stay out of the repository.
#   check-tracked-sizes.sh [CHECKOUT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
limit=$((5 * 1024 * 1024))
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-tracked-sizes: not a git checkout, nothing to check"
  exit 0
fi
large=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  size=$(stat -c %s -- "$f")
  [ "$size" -gt "$limit" ] && large+=("$f ($((size / 1048576)) MB)")
done < <(git ls-files -z)
if [ ${#large[@]} -gt 0 ]; then
  printf 'check-tracked-sizes: tracked file over 5 MB: %s\n' "${large[@]}" >&2
  exit 1
fi
