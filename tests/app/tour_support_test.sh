#!/usr/bin/env bash
# The tours' readers of what the app leaves behind (its database, the
# stand-in's log, the screenshots), tried on their own, with no app and no
# display: a read made while another process holds the database's lock waits
# for it and gets the value; a read that cannot be made ends the tour with
# the reason, also from inside $(...) or a wait's condition, and never passes
# for an empty answer; a statement that must find a row and finds none ends
# it too. A wait ends on its condition, however long that takes, and gives
# up only at the tour's deadline, saying so, or once the app it waits on
# has ended; the app's record of its tips is read by number and words.
#   tour_support_test.sh <picture probe>
set -u
export PW_PNG_PROBE=$1
# Its own limit (CTest's, which it is told), which its waits keep within;
# the tours it runs are given theirs (some below their own).
deadline=$((${PW_TOUR_SECONDS:-600} - 60))
export PW_TOUR_SECONDS=600
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
scratch=$(mktemp -d /tmp/pw-tour-support-XXXXXX)
holder= failures=0
cleanup() {
  [ -n "$holder" ] && { exec 7>&-; wait "$holder"; }
  rm -rf "$scratch"
}
trap cleanup EXIT
db="$scratch/main.rz"
sqlite3 "$db" "create table setting(Key text primary key, Value text);
  insert into setting values('vemoToken', 'vt-1000001'), ('blank', '');" || exit 1
echo "GET /api/SearchBooks.ashx?key=a -> 200" >"$scratch/site.log"

# tour <body>: the body run as a tour's, after the support script, against
# the scratch database and log; "went on" once the body has ended. Run from
# a script's file, as ctest runs a tour: bash parses a file command by
# command, and some of its faults (see fail) show only so.
tour() {
  local script
  script=$(mktemp "$scratch/tour-XXXXXX.sh")
  printf '%s\n' '. "$1/xvfb_support.sh"; db=$2; site_log=$3' "$1" 'echo "went on"' >"$script"
  art="$scratch/art" bash "$script" "$here" "$db" "${log:-$scratch/site.log}" 2>&1
}
# expect <exit> <words> <body>: the tour's body ends with that exit code and
# says the words; one that fails must fail at the read, before the body's
# next command ("took ..." or "went on"), unless went_on=1: then it may fail
# at its end.
expect() {
  local want_rc=$1 words=$2 body=$3 out rc
  out=$(tour "$body")
  rc=$?
  if [ "$rc" != "$want_rc" ] || ! grep -q -F -- "$words" <<<"$out" ||
    { [ "$want_rc" != 0 ] && [ -z "${went_on:-}" ] && grep -q -e '^took' -e '^went on' <<<"$out"; }; then
    echo "FAIL: [$body] ended $rc (want $want_rc, saying \"$words\"):"
    sed 's/^/  | /' <<<"$out"
    failures=$((failures + 1))
  else
    echo "ok: [$body] ended $rc: $(grep -m1 -F -- "$words" <<<"$out")"
  fi
}

# ---- reads that work, and reads that cannot be made
expect 0 "took vt-1000001" 'echo "took $(setting vemoToken)"'
# A key the app has stored nothing under reads as unset.
expect 0 "took []" 'echo "took [$(setting user_nickName)]"'
expect 0 "took []" 'echo "took [$(sql_value "select Value from setting where Key = '"'blank'"'")]"'
expect 0 "took 1 none" 'echo "took $(requests /api/SearchBooks.ashx) $(asked /api/Other || echo none)"'
expect 1 "no such table: nowhere" 'x=$(sql "select Value from nowhere"); echo "took \"$x\""'
expect 1 "no such table: nowhere" 'wait_for "[ -n \"\$(sql \"select Value from nowhere\")\" ]"; echo "took a wait"'
expect 1 "found 0 rows" 'x=$(sql_value "select Value from setting where Key = '"'absent'"'"); echo "took \"$x\""'
expect 1 "no database" 'db=$db.gone; x=$(setting vemoToken); echo "took \"$x\""'
# A failed read followed by another $(...) in one command: bash may drop the
# command as it stood (see fail); the tour still fails, with the read's
# words, at its end or at a later failure, which says them first.
went_on=1 expect 1 "FAIL (below a command that went on): sqlite3 could not answer \"select Value from nowhere\"" \
  '[ "$(sql "select Value from nowhere")" = "$(setting vemoToken)" ] && echo same; echo "compared"'
went_on=1 expect 1 "FAIL (below a command that went on): sqlite3 could not answer \"select Value from nowhere\"" \
  '[ "$(sql "select Value from nowhere")" = "$(setting vemoToken)" ] && echo same
fail "a later check"'
log=$scratch/gone.log expect 1 "cannot read $scratch/gone.log" 'n=$(requests /api/x); echo "took \"$n\""'
log=$scratch/gone.log expect 1 "no stand-in log" 'site_log_lines | grep -q x; echo "took a log"'
expect 1 "could not answer" 'probe same "$work/none.png" "$work/none.png" 0 0 9 9; echo "took a picture"'
# `over` compares as numbers, whole ones in the shell and the rest as awk
# does (an empty or unnumbered word is 0).
expect 0 "took yes no no yes no yes no yes no yes" 'r=; for p in "61 60" "60 61" "60 60" "-1 -2" "08 9" "3.5 3" \
  "3 3.5" "1 " "x 1" "1e3 999"; do set -- $p; over "$1" "${2:-}" && r="$r yes" || r="$r no"; done; echo "took$r"'

# ---- waits: on their condition, however long it holds off; at the
# deadline (here half of a 4 s limit) they give up and say so; a wait on an
# app that ended ends at once.
expect 0 "took a wait of" 'wait_for "[ \$SECONDS -ge 2 ]" && echo "took a wait of $SECONDS s"'
PW_TOUR_SECONDS=4 expect 1 "s of its 4: false" 'wait_for false || fail "the wait gave up"; echo "took a wait"'
PW_TOUR_SECONDS=4 expect 0 "took []" 'sleep 0.1 & app=$!; wait $app
  wait_for false 2>"$work/said"; echo "took [$(cat "$work/said")]"'
# An app that ended but that its parent has not reaped yet (kill -0 still
# reaches it) has ended: the wait for its end ends at once, well before the
# deadline counted from the moment it ended.
PW_TOUR_SECONDS=4 expect 0 "took the end of an unreaped app" 'exec {z}< <(python3 -c "
import os, time
pid = os.fork()
if pid == 0:
    os._exit(0)
print(pid, flush=True)
time.sleep(30)"); py=$!
  read -r app <&"$z"; until [[ $(ps -o stat= -p "$app") == Z* ]]; do poll_gap; done
  SECONDS=0; wait_for "ended \"\$app\"" && echo "took the end of an unreaped app"; kill "$py"'
# ---- the app's tips, by number: the first after a count that holds the
# words, with its picture.
expect 0 "took tip 3 of 3, 2 saying 好, none after 3" 'mkdir -p "$work/shots"
  printf "1\t好的\n2\t已到达末尾\n3\t好\n" >"$tips_file"; : >"$work/shots/tip-3.png"
  await_tip found 好 1 && n=$(tip_saying 好 3)
  echo "took tip $tip_n of $(tips_shown), $(tips_saying 好) saying 好, ${n:-none} after 3"'
expect 0 "took 0 tips" 'echo "took $(tips_shown) tips"'

# ---- the database's lock, held by another process as the app holds it while
# it writes
mkfifo "$scratch/holder"
sqlite3 "$db" <"$scratch/holder" >"$scratch/holder.out" 2>&1 &
holder=$!
exec 7>"$scratch/holder"
echo "begin exclusive; select 'held';" >&7
until grep -q held "$scratch/holder.out" || [ "$SECONDS" -ge "$deadline" ]; do read -rt 0.1 <> <(:) || :; done
grep -q held "$scratch/holder.out" || { echo "FAIL: the lock was not taken: $(cat "$scratch/holder.out")"; exit 1; }

# Held for longer than a read waits: the tour ends saying so.
expect 1 "database is locked" 'sql_wait_ms=300; x=$(setting vemoToken); echo "took \"$x\""'

# Let go while a read waits for it: the read gets the value. The read waits
# once its sqlite3 sleeps between two tries for the lock.
tour 'echo "took $(setting vemoToken)"' >"$scratch/waiting.out" &
reader=$!
descendants() {
  local p
  for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done
}
# (A read that does not wait ends at once, and is then looked at.)
waiting=
while [ -z "$waiting" ] && [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$reader" 2>/dev/null || break
  for p in $(descendants "$reader"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = sqlite3 ] && grep -q nanosleep "/proc/$p/wchan" 2>/dev/null && waiting=1
  done
  read -rt 0.1 <> <(:) || :
done
echo "commit;" >&7
exec 7>&-
wait "$holder"
holder=
wait "$reader"
rc=$?
if [ "$rc" != 0 ] || ! grep -q "^took vt-1000001$" "$scratch/waiting.out"; then
  echo "FAIL: a read made while the lock was held ended $rc:"; sed 's/^/  | /' "$scratch/waiting.out"; failures=$((failures + 1))
elif [ -z "$waiting" ]; then
  echo "FAIL: the read never waited for the lock"; failures=$((failures + 1))
else
  echo "ok: a read that waited for the lock took the value"
fi

[ "$failures" = 0 ] || { echo "FAIL: $failures of the cases above"; exit 1; }
echo PASS
