# Sourced by the set-up and main-job scripts: runs a long step with its
# output in a log, saying on a terminal every few seconds that it is still
# going, and on failure showing the log's last lines and where it is.

# step "what it is doing" LOG command...
step() {
  local what=$1 log=$2
  shift 2
  echo "$what"
  "$@" >"$log" 2>&1 &
  local pid=$! start=$SECONDS
  if [ -t 1 ]; then
    while kill -0 "$pid" 2>/dev/null; do
      sleep 1
      printf '\r  %d s' $((SECONDS - start))
    done
    printf '\r'
  fi
  if ! wait "$pid"; then
    tail -n 20 "$log" >&2
    echo "failed: $what (the whole log: $log)" >&2
    return 1
  fi
}
