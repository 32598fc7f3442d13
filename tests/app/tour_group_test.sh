#!/usr/bin/env bash
# The tours' test of a process group's end, on its own, with no app and no
# display: after SIGTERM a tour waits for the app's whole group to end
# (stop_app), as long as its deadline. A group whose one member has ended,
# though its parent has not reaped it yet (as a loaded machine leaves it),
# has ended; a group with a member that sleeps has not.
#   tour_group_test.sh <picture probe>
set -u
export PW_PNG_PROBE=$1
art=$(mktemp -d /tmp/pw-tour-group-XXXXXX)
. "$(dirname "$0")/xvfb_support.sh"
trap 'rc=$?; kill "${parent:-}" "${sleeper:-}" 2>/dev/null; rm -rf "$art"; (exit $rc); xvfb_cleanup' EXIT

# A parent that makes a group of one child, lets the child end and never
# reaps it.
exec {said}< <(python3 -c "
import os, time
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os._exit(0)
os.setpgid(pid, pid)
print(pid, flush=True)
time.sleep(600)")
parent=$!
read -r zombie <&"$said" || fail "the parent named no child"
wait_for '[[ $(ps -o stat= -p "$zombie") == Z* ]]' || fail "the child did not end"
# A group of one sleeping process.
setsid sleep 600 &
sleeper=$!
wait_for '[ "$(ps -o pgid= -p "$sleeper" | tr -d " ")" = "$sleeper" ]' || fail "the sleeper has no group of its own"

group_alive "$zombie" && fail "a group whose one member ended, unreaped, counts as alive"
group_alive "$sleeper" || fail "a group with a sleeping member counts as ended"
echo PASS
