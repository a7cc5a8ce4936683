#!/usr/bin/env bash
# Runs a command on the committed files of the repository in a fresh minimal
# Debian 12 root, the way a new machine would see them: nothing installed
# beyond `debootstrap --variant=minbase`, nothing untracked, no environment
# from the caller. Catches a package that the set-up forgot because the
# developer's own machine happened to have it.
#
#   fresh-root.sh [--ref REF] [--keep-failed] [--no-host-ca] COMMAND [ARG]...
#
# The root is made once and cached (FRESH_ROOT_CACHE, by default
# ${XDG_CACHE_HOME:-$HOME/.cache}/facemosaic); each run works in a copy of
# it that is removed afterwards (kept on failure with --keep-failed). The
# files of REF (FRESH_ROOT_REF, by default HEAD) are in /root/facemosaic,
# where COMMAND runs as root with only PATH, HOME, LANG and TERM=dumb set.
# The copy gets this machine's apt sources and download settings, and the
# CA certificates that this machine added to its own trust store
# (/usr/local/share/ca-certificates), which Debian's ca-certificates package
# takes in when the set-up installs it: where https goes through a proxy
# that signs with a local CA, nothing inside would verify without them.
# --no-host-ca leaves them out. Needs root: it mounts and chroots.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${FRESH_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/facemosaic}
ref=${FRESH_ROOT_REF:-HEAD}
keep_failed=false
host_ca=true
suite=bookworm

usage() { sed -n 's/^#   //p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --ref) [ $# -ge 2 ] || usage; ref=$2; shift 2 ;;
    --keep-failed) keep_failed=true; shift ;;
    --no-host-ca) host_ca=false; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-root: needs root (it mounts /proc, /dev and /sys into the copy and chroots): run it with sudo" >&2
  exit 1
fi
commit=$(git -C "$repo" rev-parse --verify "$ref^{commit}")

# The first mirror of this machine's own sources that serves the suite.
host_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      /^[ \t]*$/ { if (uri != "" && hit) print uri; uri = ""; hit = 0; next }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) hit = 1 }
      END { if (uri != "" && hit) print uri }' "$f"
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v suite="$suite" '$1 == "deb" { for (i = 2; i < NF; i++) if ($(i + 1) == suite && $i ~ /^[a-z]+:/) print $i }'
}

make_root() {
  local root=$1 mirror
  if ! command -v debootstrap >/dev/null; then
    echo "fresh-root: installing debootstrap"
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
  fi
  mirror=$( (host_mirror || true) | head -n 1)
  mirror=${mirror:-http://deb.debian.org/debian}
  echo "fresh-root: making the cached $suite minbase root from $mirror (a few minutes, once)"
  rm -rf --one-file-system "$root.partial"
  debootstrap --variant=minbase "$suite" "$root.partial" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; echo "fresh-root: debootstrap failed (log: $cache/debootstrap.log)" >&2; exit 1; }
  # The package cache is all that debootstrap leaves that a new machine lacks.
  rm -f "$root.partial"/var/cache/apt/archives/*.deb
  mv "$root.partial" "$root"
}

# This machine's apt sources, the keyrings they name and its download
# settings (apt.conf.d files that set nothing but Acquire options, such as
# a mirror's date checks), so that apt inside reaches what apt outside does.
copy_apt_setup() {
  local root=$1 f key
  rm -f "$root/etc/apt/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    cp "$f" "$root$f"
    for key in $(sed -n 's/^Signed-By:[ \t]*\(\/[^ \t]*\)/\1/p; s/.*signed-by=\(\/[^] \t]*\).*/\1/p' "$f"); do
      [ -e "$root$key" ] || { [ -f "$key" ] && mkdir -p "$(dirname "$root$key")" && cp "$key" "$root$key"; }
    done
  done
  for f in /etc/apt/apt.conf.d/*; do
    [ -f "$f" ] && ! grep -qvE '^[[:space:]]*(//.*|#.*|Acquire(::|[[:space:]]).*)?$' "$f" && cp "$f" "$root$f"
  done
  cat /etc/resolv.conf >"$root/etc/resolv.conf"
  cat /etc/hosts >"$root/etc/hosts"
}

copy_host_ca() {
  local root=$1 f
  for f in /usr/local/share/ca-certificates/*.crt; do
    [ -f "$f" ] && mkdir -p "$root/usr/local/share/ca-certificates" && cp "$f" "$root/usr/local/share/ca-certificates/"
  done
  return 0
}

mounted=()
mount_into() {
  mount "$@"
  mounted+=("${*: -1}")
}

# Processes left behind inside the copy (a server that outlives its test)
# would keep its mounts busy.
stop_leftovers() {
  local p pids=() i
  for i in 1 2 3 4 5 6; do
    pids=()
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$copy" ] && pids+=("${p#/proc/}")
    done
    [ ${#pids[@]} -eq 0 ] && return 0
    if [ "$i" -lt 6 ]; then kill -TERM "${pids[@]}" 2>/dev/null || true; else kill -KILL "${pids[@]}" 2>/dev/null || true; fi
    sleep 1
  done
}

unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
}

copy=""
status=1
cleanup() {
  [ -n "$copy" ] || return 0
  stop_leftovers
  unmount_all
  if [ "$status" -ne 0 ] && $keep_failed; then
    echo "fresh-root: kept the copy in $copy"
  elif grep -q " $copy/" /proc/self/mountinfo; then
    # Never delete through a mount that is still there: it would reach the host's /dev.
    echo "fresh-root: something is still mounted in $copy; left it in place" >&2
  else
    rm -rf --one-file-system "$copy"
  fi
}
trap cleanup EXIT
trap 'status=130; exit 130' INT
trap 'status=143; exit 143' TERM
trap 'status=129; exit 129' HUP

mkdir -p "$cache"
root=$cache/$suite-minbase
(
  flock 9
  [ -d "$root" ] || make_root "$root"
) 9>"$cache/lock"

copy=$(mktemp -d "$cache/run.XXXXXX")
cp -a --reflink=auto "$root/." "$copy/"
chmod 755 "$copy"
copy_apt_setup "$copy"
$host_ca && copy_host_ca "$copy"
mkdir -p "$copy/root/facemosaic"
git -C "$repo" archive --format=tar "$commit" | tar -x -C "$copy/root/facemosaic"

mount_into -t proc proc "$copy/proc"
mount_into --bind /dev "$copy/dev"
mount_into --bind /dev/pts "$copy/dev/pts"
mount_into -t tmpfs -o mode=1777,nosuid,nodev shm "$copy/dev/shm"
# With its submounts: a machine has its control groups under /sys/fs/cgroup,
# and Slurm's node daemon will not start without them.
mount_into --rbind /sys "$copy/sys"

before=$(du -sxm "$copy" | cut -f1)
echo "fresh-root: $commit ($ref) in $copy: $*"
start=$(date +%s)
# In the background so that a signal reaches the trap at once; stdin is
# passed on explicitly, as a background job would get /dev/null.
env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb \
  chroot "$copy" /bin/sh -c 'cd /root/facemosaic && exec "$@"' fresh-root "$@" <&0 &
wait $! && status=0 || status=$?
seconds=$(($(date +%s) - start))
after=$(du -sxm "$copy" | cut -f1)
printf 'fresh-root: exit status %d, wall time %dm%02ds, disk growth of the copy %d MiB (%d MiB before, %d MiB after)\n' \
  "$status" $((seconds / 60)) $((seconds % 60)) $((after - before)) "$before" "$after"
exit "$status"
