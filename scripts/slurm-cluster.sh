#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for trying `facemosaic batch
# --slurm` and for its tests. Everything (munge key and socket, state, spool,
# logs, pid files) lives in one folder; the daemons run as the current user
# on free ports, with no cgroup plugins.
#   slurm-cluster.sh start DIR        start; prints the line to export SLURM_CONF
#   slurm-cluster.sh stop DIR         stop what start started, and remove DIR
#   slurm-cluster.sh run -- CMD...    start in a fresh folder, run CMD with
#                                     SLURM_CONF set, stop again however CMD ends
# Exits with 77 (skipped, as CTest counts it) when Slurm or munge is missing.
set -euo pipefail

need() {
  local missing=()
  for p in munged mungekey slurmctld slurmd sbatch squeue scontrol; do
    command -v "$p" >/dev/null || [ -x "/usr/sbin/$p" ] || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "slurm-cluster: ${missing[*]} not installed (Debian: apt-get install slurm-wlm munge); skipped" >&2
    exit 77
  fi
  # Slurm 22.05's node daemon will not start without control groups, even
  # with no plugin that uses them (a chroot or a container may have none).
  if [ -z "$(ls -A /sys/fs/cgroup 2>/dev/null)" ]; then
    echo "slurm-cluster: no control groups under /sys/fs/cgroup, which slurmd needs; skipped" >&2
    exit 77
  fi
}

export PATH="$PATH:/usr/sbin"

free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 20000))
    # Nothing answers there (bash's own connect, so no tool is needed).
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  echo "slurm-cluster: no free port found" >&2
  return 1
}

write_conf() {
  local dir=$1 user cpus memory ctld_port slurmd_port
  user=$(id -un)
  ctld_port=$(free_port)
  slurmd_port=$(free_port)
  while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(free_port); done
  cpus=$(nproc)
  memory=$(awk '/MemTotal/ {print int($2 / 1024 * 0.9)}' /proc/meminfo)
  cat >"$dir/slurm.conf" <<CONF
ClusterName=facemosaic-local
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge.socket
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
# A task ending starts the next one at once, not at the next 3-second round.
SchedulerParameters=batch_sched_delay=0
MpiDefault=none
ReturnToService=2
KillWait=5
NodeName=facemosaic-node NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=local Nodes=facemosaic-node Default=YES MaxTime=INFINITE State=UP
CONF
}

wait_for() {
  local what=$1 dir=$2
  shift 2
  for _ in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "slurm-cluster: $what did not come up; its log:" >&2
  tail -n 20 "$dir"/*.log >&2 || true
  return 1
}

node_idle() { sinfo -h -n facemosaic-node -o %T | grep -q idle; }

start() {
  local dir=$1
  need
  mkdir -p "$dir/ctld" "$dir/spool"
  chmod 700 "$dir"
  mungekey --create --keyfile="$dir/munge.key" --bits=1024 2>/dev/null || dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none
  chmod 600 "$dir/munge.key"
  munged --key-file="$dir/munge.key" --socket="$dir/munge.socket" --pid-file="$dir/munged.pid" \
    --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" --force
  write_conf "$dir"
  export SLURM_CONF=$dir/slurm.conf
  slurmctld -f "$SLURM_CONF"
  wait_for slurmctld "$dir" scontrol ping
  slurmd -f "$SLURM_CONF" -N facemosaic-node
  wait_for slurmd "$dir" node_idle
  echo "export SLURM_CONF=$SLURM_CONF"
}

stop_daemon() {
  local pidfile=$1 pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

stop() {
  local dir=$1
  [ -f "$dir/slurm.conf" ] || [ -f "$dir/munged.pid" ] || { echo "slurm-cluster: $dir holds no cluster" >&2; return 1; }
  # Tasks still running go with slurmd; its pid file names it alone.
  stop_daemon "$dir/slurmd.pid"
  stop_daemon "$dir/slurmctld.pid"
  stop_daemon "$dir/munged.pid"
  rm -rf "$dir"
}

case "${1:-}" in
  start)
    [ $# -eq 2 ] || { echo "usage: slurm-cluster.sh start DIR" >&2; exit 2; }
    dir=$(realpath -m "$2")
    trap 'stop "$dir" 2>/dev/null' ERR
    start "$dir"
    ;;
  stop)
    [ $# -eq 2 ] || { echo "usage: slurm-cluster.sh stop DIR" >&2; exit 2; }
    stop "$(realpath -m "$2")"
    ;;
  run)
    shift
    [ "${1:-}" = -- ] && shift
    [ $# -gt 0 ] || { echo "usage: slurm-cluster.sh run -- COMMAND..." >&2; exit 2; }
    need
    dir=$(mktemp -d -t facemosaic-slurm.XXXXXX)
    trap 'stop "$dir" 2>/dev/null || true' EXIT
    trap 'exit 143' INT TERM
    start "$dir" >/dev/null
    SLURM_CONF=$dir/slurm.conf "$@"
    ;;
  *)
    echo "usage: slurm-cluster.sh start DIR | stop DIR | run -- COMMAND..." >&2
    exit 2
    ;;
esac
