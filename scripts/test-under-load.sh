#!/usr/bin/env bash
# Runs the README test command (scripts/test.sh) on a machine kept busy: beside
# the run, one process per core (or N per core) spins without pause, as a
# developer's machine may be busy with other work when CI runs. The spinners
# end with the run, also when it fails or is interrupted. No test may fail
# here that passes on an idle machine: a wait on the wall clock, a fixed sleep
# or a CPU allowance without a loaded machine's margin shows up as a failure.
#   bash scripts/test-under-load.sh [--per-core N] [command...]
# The command defaults to `bash scripts/test.sh`; its exit code is the
# script's. The load averages seen during the run are printed at its end.
set -euo pipefail
cd "$(dirname "$0")/.."

per_core=1
if [ "${1:-}" = --per-core ]; then
  per_core=${2:?"--per-core needs a number"}
  shift 2
fi
[[ "$per_core" =~ ^[0-9]+$ ]] || { echo "--per-core takes a whole number, not $per_core" >&2; exit 2; }
[ $# -gt 0 ] || set -- bash scripts/test.sh

spinners=()
run_pid=
watch_pid=
loads=$(mktemp /tmp/pw-load-XXXXXX)
finish() {
  local rc=$?
  trap - EXIT INT TERM
  # The run first (its whole session: ctest, the builds, the tours, in
  # whatever process groups ctest gave them), when it is still going: an
  # interrupted run leaves nothing behind.
  if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
    pkill -TERM -s "$run_pid" 2>/dev/null || :
    wait "$run_pid" 2>/dev/null || :
  fi
  [ -n "$watch_pid" ] && { kill "$watch_pid" 2>/dev/null; wait "$watch_pid" 2>/dev/null; }
  local p
  for p in "${spinners[@]}"; do kill "$p" 2>/dev/null || :; done
  for p in "${spinners[@]}"; do wait "$p" 2>/dev/null || :; done
  if [ -s "$loads" ]; then
    echo "under load: ${#spinners[@]} spinners; load average over a minute from $(sort -n "$loads" | head -1)" \
      "to $(sort -n "$loads" | tail -1); $SECONDS s; exit $rc"
  fi
  rm -f "$loads"
  exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cores=$(nproc)
for ((i = 0; i < cores * per_core; i++)); do
  # A spinner ends on the signal the script sends it, and with the script's
  # own shell gone it has no terminal to outlive: bash's loop, no syscalls.
  bash -c 'trap "exit 0" TERM; while :; do :; done' &
  spinners+=($!)
done
# The one-minute load average, every half minute.
bash -c 'trap "exit 0" TERM; while :; do cut -d" " -f1 /proc/loadavg >>"$0"; sleep 30 & wait $!; done' "$loads" &
watch_pid=$!
echo "under load: ${#spinners[@]} spinners beside: $*"

# The run in a session of its own, so that an interrupt ends all of it.
setsid "$@" &
run_pid=$!
rc=0
wait "$run_pid" || rc=$?
run_pid=
exit "$rc"
