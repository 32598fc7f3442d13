# Shared by the scripts that drive the real application under a virtual X
# display: the display, the app in a fresh home, screenshots taken on SIGUSR1
# once the screen has settled (or at once, of a motion), taps that wait for
# the screen to settle, and questions about the pictures. A tour waits for
# what it checks (the app settled, a request in the stand-in's log, a row in
# the database, a tip in the app's record), never for a fixed time: a loaded
# machine only makes it slower. Each wait gives up only at the tour's
# deadline (see tour_deadline), or at once when the app it waits on ended.
# A script sets `art` (where kept screenshots go) and sources this file; it
# then calls xvfb_start for a display of its own.
# The app runs with its repaint check on: a frame drawn in part that differs
# from a full redraw ends it with "repaint mismatch: ..." and fails the test.
for tool in Xvfb xdotool sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
xvfb_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/pw-xvfb-XXXXXX)
mkdir -p "$art" "$work/shots"
# The compiled picture probe the tests are given (see png_probe.cpp).
[ -x "${PW_PNG_PROBE:-}" ] || { echo "FAIL: PW_PNG_PROBE names no picture probe"; exit 1; }
# One probe serves the whole tour over two pipes (see `probe` below): a tour
# asks thousands of questions and waits for hundreds of shots, and a process
# started for each cost more CPU than the app it drove. The processes the
# tour starts in the background (the display, the app) are not given the
# pipes, so the probe ends with the tour's shell.
mkfifo "$work/probe.in" "$work/probe.out"
"$PW_PNG_PROBE" serve <"$work/probe.in" >"$work/probe.out" &
probe_pid=$!
exec {probe_w}>"$work/probe.in" {probe_r}<"$work/probe.out"
data="$work/.local/share/pagewell"
db="$data/Documents/torvane/main/main.rz"
# The app's record of the tips it showed (see tips_shown).
tips_file="$work/shots/tips"
xpid= apid= app= win= shots=0
# The tour's own limit: CTest ends it after PW_TOUR_SECONDS (its TIMEOUT,
# which tests/app/CMakeLists.txt hands it; 1800 when it runs by hand). Its
# waits give up at the deadline, a margin before that, so that one that
# fails says what it waited for, with the screen and the app's log, before
# the tour is killed unnamed; none gives up sooner on a busy machine.
tour_seconds=${PW_TOUR_SECONDS:-1800}
[[ $tour_seconds =~ ^[1-9][0-9]*$ ]] || { echo "FAIL: PW_TOUR_SECONDS is not a number of seconds: $tour_seconds"; exit 1; }
tour_deadline=$((tour_seconds - 120 - tour_seconds / 20))
((tour_deadline >= tour_seconds / 2)) || tour_deadline=$((tour_seconds / 2))
# due_by: the seconds left to the deadline (at least one), in $due (no
# subshell: the tours ask thousands of times).
due_by() { due=$((tour_deadline > SECONDS ? tour_deadline - SECONDS : 1)); }
# gave_up <what>: the deadline passed: says so and which wait it was.
gave_up() {
  if [ "$SECONDS" -ge "$tour_deadline" ]; then
    echo "gave up waiting at the tour's deadline, after $SECONDS s of its $tour_seconds: $*" >&2
    return 0
  fi
  return 1
}
# ended <pid>: the process has ended: gone, or ended and not yet reaped by
# its parent, which kill -0 still reaches (a loaded machine has left the
# tour's own child unreaped for as long as the tour waited).
ended() {
  local stat
  { read -r stat </proc/"$1"/stat; } 2>/dev/null || return 0
  stat=${stat##*) }
  [[ ${stat%% *} == [ZX] ]]
}
# group_alive <pgid>: some process of the group has not ended (as above).
group_alive() { pgrep -g "$1" -r D,I,R,S,T,t,W >/dev/null 2>&1; }
# app_ended: the app the tour drives has ended (nothing more will come of it).
app_ended() { [ -n "$app" ] && ended "$app"; }
# poll_gap: the pause between two looks of a wait for a condition, on a pipe
# that never speaks, inside the shell. A wait starts with `local gap_ms=50`
# and each pause is half as long again as the one before, up to a second: a
# look mostly starts processes (sqlite3, xdotool), which a busy two-core
# machine takes tens of milliseconds of CPU to start, and eight tours looking
# ten times a second for as long as that machine held their apps back had
# cost more CPU than the apps. What is quick is still seen within 50 ms.
exec {nap_fd}<> <(:)
gap_ms=50
poll_gap() {
  local nap
  printf -v nap '%d.%03d' $((gap_ms / 1000)) $((gap_ms % 1000))
  read -rt "$nap" -u "$nap_fd" || :
  gap_ms=$((gap_ms * 3 / 2 > 1000 ? 1000 : gap_ms * 3 / 2))
}
# The window in points; the phone's unless a script chose a size.
W=320 H=480 size=phone size_args=(--phone)

# use_size <phone|tablet>: the window a script's tour runs in (the phone's
# 320 x 480 with --phone, or the default 768 x 1024 tablet window); taps and
# pictures are then read in that window's points.
use_size() {
  case "$1" in
    phone) W=320 H=480 size=phone size_args=(--phone) ;;
    tablet) W=768 H=1024 size=tablet size_args=() ;;
    *) echo "unknown size $1"; exit 2 ;;
  esac
  export PW_POINTS_WIDTH=$W
}
tablet() { [ "$size" = tablet ]; }

# The app runs in a process group of its own (see start_app): the group goes
# whole, the app and, when a script started it, the script and its stand-in
# site; ending the script alone would leave the app it waits for running.
# The group is given until the tour's deadline to end on the signal (a
# loaded machine takes its time to end an app and a stand-in), and ten
# seconds once the tour itself ends; what is left then is killed.
stop_app() {
  if [ -n "$apid" ]; then
    kill -TERM -- "-$apid" 2>/dev/null
    local until=$tour_deadline gap_ms=50
    [ -n "${tour_ending:-}" ] && until=$((SECONDS + 10))
    while group_alive "$apid" && [ "$SECONDS" -lt "$until" ]; do poll_gap; done
    group_alive "$apid" && echo "the app's processes did not end on SIGTERM: killed" >&2
    kill -KILL -- "-$apid" 2>/dev/null
    wait "$apid" 2>/dev/null
  fi
  apid= app=
}
# The first frame that differed from a full redraw, with both pictures kept.
repaint_mismatch() {
  [ -f "$work/app.log" ] || return 1
  local line
  line=$(grep -m1 '^repaint mismatch:' "$work/app.log") || return 1
  echo "$line"
  cp "$work"/shots/repaint-mismatch-*.png "$art/" 2>/dev/null
  return 0
}
xvfb_cleanup() {
  local rc=$?
  tour_ending=1
  stop_app
  if [ "$rc" = 0 ] && repaint_mismatch >/dev/null; then
    echo "FAIL: $(repaint_mismatch)"
    rc=1
  fi
  # A failure inside $(...) that the tour's shell did not end on (see fail)
  # still fails the tour here, at its end.
  if [ "$rc" = 0 ] && [ -s "$work/failed-below" ]; then
    echo "FAIL (below a command that went on): $(<"$work/failed-below")"
    rc=1
  fi
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  # The probe ends once its questions do.
  exec {probe_w}>&- {probe_r}<&-
  wait "$probe_pid" 2>/dev/null
  rm -rf "$work"
  exit "$rc"
}
trap xvfb_cleanup EXIT
# A tour ended from outside (ctest's limit, an interrupted run) still ends
# its app, the stand-in and its display.
trap 'exit 143' TERM
trap 'exit 130' INT
# The app's whole log stays beside the screenshots for a failure's reader.
# A read made inside $(...) or a pipe runs in a subshell, where an exit
# would end only the subshell and leave the tour to take its empty answer
# for a value: there the failure is handed to the tour's own shell, which
# fails with it as soon as the command in hand returns. Not always: when the
# signal comes while bash is expanding a later $(...) of the same command,
# its trap is parsed in the middle of that one, both fail to parse and the
# command is dropped as if it had passed (bash 5.2). The failure's words
# stay in failed-below, and the tour's end (xvfb_cleanup) fails on them; a
# later failure says them first, since the tour went wrong there.
fail() {
  if [ "$BASHPID" != "$$" ]; then
    [ -s "$work/failed-below" ] || echo "$*" >"$work/failed-below"
    kill -USR2 $$
    exit 1
  fi
  if [ -s "$work/failed-below" ] && [ "$(<"$work/failed-below")" != "$*" ]; then
    echo "FAIL (below a command that went on): $(<"$work/failed-below")"
  fi
  echo "FAIL: $*"
  # What the screen showed, and where the window and the pointer were, when
  # the tour gave up (once: a failing screenshot must not recurse).
  if [ -z "${failing:-}" ] && [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then
    failing=1
    grab_seconds=30 grab "$art/at-failure.png" now
    echo "windows named Pagewell: $(xdotool search --name '^Pagewell$' | tr '\n' ' ') (driving $win)"
    xdotool getwindowgeometry "$win"
    xdotool getmouselocation
  fi
  repaint_mismatch
  [ -f "$work/app.log" ] && { tail -20 "$work/app.log"; cp "$work/app.log" "$art/app.log"; }
  exit 1
}
trap 'fail "$(cat "$work/failed-below")"' USR2

# xvfb_start: a screen on a display of the tour's own, large enough for the
# tablet's 768 x 1024 window. The server picks a free display itself and names
# it once it listens: tours that start at the same moment (side by side, or
# from several checkouts on one machine) cannot pick the same one, where the
# later server would fail and both tours would drive the first one's windows.
# Its keys do not repeat: a loaded machine may hold xdotool back between a
# key's press and its release for longer than the repeat delay, and one
# press of the turn key would turn the device many times.
# Nor does it start afresh when its last client goes (an X server's default):
# a tour ends the app and starts it again, and an app connecting while the
# server was starting afresh found no display and ran on without a window.
xvfb_start() {
  local disp= i gap_ms=50
  Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-800x1100x24}" -nolisten tcp -r -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 \
    {probe_w}>&- {probe_r}<&- &
  xpid=$!
  # The number comes as one line once the server is up; a server that ended
  # names none.
  until read -r disp 2>/dev/null <"$work/display" && [ -n "$disp" ]; do
    disp=
    kill -0 "$xpid" 2>/dev/null || break
    gave_up "Xvfb to name its display" && break
    poll_gap
  done
  [ -n "$disp" ] || { echo "SKIP: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
  export DISPLAY=":$disp"
  gap_ms=50
  # A server that named its display answers once it runs; on a loaded
  # machine that may take long, so the wait ends early only if it ended.
  # (Each look is cut off after a while and made again.)
  until gave_up "Xvfb on display $disp to answer"; do
    timeout 20 xdotool getmouselocation >/dev/null 2>&1 && return 0
    kill -0 "$xpid" 2>/dev/null || { echo "SKIP: Xvfb ended at its start"; cat "$work/xvfb.log"; exit 77; }
    poll_gap
  done
  echo "FAIL: Xvfb named display $disp but never answered"
  exit 1
}

# start_app <command...>: the app (or the script that starts it with the
# stand-in site) in the fresh home, up to its window and main database.
start_app() {
  # A process group of its own (job control on for the start), in the tour's
  # session still, so that an interrupted run's end of that session ends it.
  set -m
  HOME="$work" PAGEWELL_SCREENSHOT_ON_SIGNAL="$work/shots" PAGEWELL_VERIFY_REPAINT=1 LSAN_OPTIONS=detect_leaks=0 \
    "$@" >>"$work/app.log" 2>&1 {probe_w}>&- {probe_r}<&- &
  apid=$!
  set +m
  local gap_ms=50
  # The window and the database come as the app starts, which a loaded
  # machine may hold back for minutes: the waits end early only if the app
  # ended. (Each look for the window is cut off after a while and made again.)
  win=
  until gave_up "the app's window"; do
    win=$(timeout 20 xdotool search --name '^Pagewell$' 2>/dev/null | head -1)
    [ -n "$win" ] && break
    ended "$apid" && fail "no window: the app ended"
    poll_gap
  done
  [ -n "$win" ] || fail "no window by the tour's deadline"
  gap_ms=50
  until [ -f "$db" ] || gave_up "the app's main database"; do
    ended "$apid" && fail "no main database: the app ended"
    poll_gap
  done
  [ -f "$db" ] || fail "no main database"
  # The app itself, also when a script started it.
  app=$(pgrep -P "$apid" -x pagewell | head -1)
  [ -n "$app" ] || app=$apid
  shots=0
  # The app numbers its tips from 1 again.
  rm -f "$work"/shots/shot-* "$work/shots/request" "$work/shots/unsettled" "$work"/shots/tip-* "$tips_file"
}

# A fresh home's first screen waits for the agreement: its light page comes
# up over the dark tab bar.
await_agreement() {
  until gave_up "the agreement"; do
    peek now
    set -- $(pixel "$work/now.png" 10 $((H - 10)))
    [ "${1:-0}" -gt 150 ] && return 0
  done
  fail "the agreement did not come up"
}

# wait_for <shell condition>: waits for the condition, looking again after
# each poll_gap. No count of the wall clock bounds it (such a bound fails on a loaded
# machine): the wait ends when the condition holds, when the app the tour
# drives has ended (the condition then looked at once more: nothing more comes
# of the app), or at the tour's deadline; false unless the condition held. A
# wait to see that something does NOT happen cannot end on its condition: it
# waits for a later event that shows it (a record, a request after it), not
# for a while.
wait_for() {
  local gap_ms=50
  until eval "$*"; do
    if app_ended || gave_up "$*"; then
      eval "$*"
      return
    fi
    poll_gap
  done
}

# Fills the login screen's two fields with the stand-in's reader.
fill_login() {
  tap $((W / 2)) 100
  xdotool type --delay 50 "reader"
  tap $((W / 2)) 150
  xdotool type --delay 50 "shijing305"
  settle
}

# bind_keys <text>: every character of the text the keyboard map lacks gets
# a spare key of its own for the rest of the tour (see xkeys.py). Left to
# itself xdotool lends such a character a key for a moment and takes it back
# at once; an app a busy machine holds back reads the key after that, and the
# character never arrives.
bind_keys() {
  local why
  why=$(python3 "$xvfb_dir/xkeys.py" "$1" 2>&1) || fail "cannot bind keys for \"$1\": $why"
}

# type_text <x> <y> <text> <x0> <y0> <x1> <y1>: taps a text field and types
# into it until its box (in points) shows a change. A try that shows nothing
# (the tap landed while the screen was still moving) is cleared and typed
# again.
type_text() {
  local x=$1 y=$2 text=$3 try
  shift 3
  bind_keys "$text"
  for try in 1 2 3; do
    tap "$x" "$y"
    peek typed-before
    xdotool type --delay 80 "$text"
    peek typed-after
    probe differ "$work/typed-before.png" "$work/typed-after.png" "$@" >/dev/null && return 0
    # A lost try's two pictures stay for whoever reads a failure.
    cp "$work/typed-before.png" "$art/typing-lost-$try-before.png"
    cp "$work/typed-after.png" "$art/typing-lost-$try-after.png"
    xdotool key --repeat 12 BackSpace
  done
  fail "typing \"$text\" never showed in the field"
}

# The stand-in site's log of the requests it was sent: scripts/start-app.sh
# makes it before the app starts, so a tour that started the app through that
# script reads it from then on, and a log that cannot be read fails the tour
# (it never counts as a site asked for nothing).
site_log="$data/tmp/standin-site.log"
# site_log_lines: the whole log.
site_log_lines() {
  [ -r "$site_log" ] || fail "no stand-in log to read at $site_log"
  cat "$site_log"
}
# count_in <file> <text>: how many of the file's lines hold the text.
count_in() {
  local n
  n=$(grep -c -F -- "$2" "$1")
  [ $? -le 1 ] || fail "cannot read $1 (for \"$2\")"
  echo "$n"
}
# requests <text>: how many requests to the stand-in held the text.
requests() { count_in "$site_log" "$1"; }
# asked <text>: the stand-in was asked for an address holding the text.
asked() { [ "$(requests "$1")" -gt 0 ]; }

# search_for <text> <url> [<count>]: types a search into the store's search
# bar (its field at 100,86, its box 10,72-240,100) and sends it with Return
# until the app asks the stand-in (its $site_log) for <url>, or,
# given the count of such requests before, asks for it once more. A search
# that went out for anything else (the field did not hold the whole text)
# pushed its own results over the search screen: their back button (30,42)
# returns to it before the field is emptied from its end and typed again.
# Each try waits for one search or the other to go out.
search_for() {
  local text=$1 url=$2 before=${3:-0} try i others
  for try in 1 2 3; do
    others=$(requests /api/SearchBooks.ashx)
    tap $((W - 100)) 86
    xdotool key --delay 60 --repeat 16 BackSpace
    settle
    type_text 100 86 "$text" 10 72 240 100
    xdotool key Return
    wait_for '[ "$(requests "$url")" -gt "$before" ] || [ "$(requests /api/SearchBooks.ashx)" -gt "$others" ]'
    [ "$(requests "$url")" -gt "$before" ] && return 0
    if [ "$(requests /api/SearchBooks.ashx)" -gt "$others" ]; then
      echo "search_for: try $try searched for something other than \"$text\"; back to the search screen"
      shot "search-went-astray-$try"
      tap 30 42
    fi
  done
  fail "the app did not ask for $url"
}

# A screenshot kept under the artefacts as <name>.png, or (peek) one only
# looked at, kept in the work folder. The app writes the picture to the path
# asked for in shots/request and then removes the request: once it is gone,
# the picture is whole (it was written beside and renamed).
#
# The app takes it once the screen has settled: no animation, nothing drawn,
# no input read and no request on the network for a quiet stretch after the
# request came (see src/app/ShotRequest.h), so a shot after a tap shows what
# the tap led to however long a loaded machine takes. `glance` takes one at
# once instead, of a motion. A screen that never settles (a spinner that
# turns for ever) is shot after a minute of the app's clock and fails the
# tour, unless the caller set `unsettled_ok`. A view drawn again as it was
# (the reader's status line, redrawn every second) changes no pixel and does
# not count as drawing.
#   grab <path or -> [now | settled [quiet seconds [limit]]]
grab() {
  local i why
  [ "$1" = - ] || shots=$((shots + 1))
  printf '%s\n%s\n' "$1" "${2:-settled} ${3:-}" >"$work/shots/request"
  kill -USR1 "$app" 2>/dev/null || fail "the app is gone (asked for $1)"
  # The app's own limit is a minute of its clock; a machine that holds it
  # back may take far longer to let it answer: the wait lasts to the tour's
  # deadline (a failing tour's last picture, half a minute). The probe waits
  # for the request's removal woken by the folder's changes: a look every
  # 20 ms, for the whole of every settling, had cost the tours more CPU than
  # their checks.
  due_by
  probe wait-gone "$work/shots/request" "${grab_seconds:-$due}" >/dev/null
  [ ! -e "$work/shots/request" ] || fail "no screenshot $1"
  if [ -e "$work/shots/unsettled" ]; then
    why=$(cat "$work/shots/unsettled")
    rm -f "$work/shots/unsettled"
    [ -n "${unsettled_ok:-}" ] || fail "the screen never settled: $why"
  fi
  return 0
}
shot() { grab "$art/$1.png"; }
peek() { grab "$work/$1.png"; }
# glance <name>: a kept picture of the screen as it is now, moving or not
# (once the app has read what was sent before).
glance() { grab "$art/$1.png" now; }
glance_peek() { grab "$work/$1.png" now; }
# shot_after <name> <seconds>: a kept picture of a screen that never comes
# to rest (a page scrolling by itself), taken once that long has passed on
# the app's clock: every motion shorter than that, started by what was sent
# before, has ended.
shot_after() { unsettled_ok=1 grab "$art/$1.png" settled "1000 $2"; }
# settle [quiet seconds]: waits until the screen has settled, without a picture.
settle() { grab - settled "${1:-}"; }
same() { cmp -s "$work/$1.png" "$work/$2.png"; }
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
# sql <statement...>: the statements run on the app's database, their rows
# printed one a line. The app writes while a tour reads: each read waits for
# the app's lock (the app holds it for one statement, which a loaded machine
# may hold up for long) up to the tour's deadline, or `sql_wait_ms` when
# set, and a read that cannot be made fails the tour with sqlite3's own
# words, never passing for an empty answer.
sql() {
  local err="$work/sql-$BASHPID.err" out="$work/sql-$BASHPID.out" rc
  [ -f "$db" ] || fail "no database at $db to ask: $1"
  due_by
  sqlite3 -batch -cmd ".timeout ${sql_wait_ms:-$((due * 1000))}" "$db" "$@" >"$out" 2>"$err"
  rc=$?
  if [ "$rc" != 0 ] || [ -s "$err" ]; then
    fail "sqlite3 could not answer \"$*\" (exit $rc): $(cat "$err")"
  fi
  # Read in the shell: a helper process per read cost more than the read.
  local rows
  mapfile -t rows <"$out"
  sql_rows=${#rows[@]}
  [ "$sql_rows" = 0 ] || printf '%s\n' "${rows[@]}"
}
# sql_value <statement>: the value of the one row the statement must find;
# no row fails the tour (an empty value is a row).
sql_value() {
  local value
  value=$(sql "$1"; echo "rows=$sql_rows")
  [ "${value##*rows=}" = 1 ] || fail "\"$1\" found ${value##*rows=} rows, not one"
  value=${value%rows=*}
  printf '%s' "${value%$'\n'}"
}
# setting <key>: the app's stored setting, empty while the app has stored
# none under that key.
setting() { sql "select Value from setting where Key='$1'"; }

# A tap, then the wait for the screen to settle after it.
tap() {
  click "$1" "$2"
  settle
}

# drag_window <x0> <y0> <x1> <y1> [steps] [hold]: a finger's drag across the
# window, moved in steps; with "hold" the finger stays down at the end (the
# caller lifts it with `lift`), else it stops and is lifted.
drag_window() {
  local x0=$1 y0=$2 x1=$3 y1=$4 n=${5:-10} i
  xdotool mousemove --window "$win" "$x0" "$y0" mousedown 1
  for ((i = 1; i <= n; i++)); do
    xdotool mousemove --window "$win" $((x0 + (x1 - x0) * i / n)) $((y0 + (y1 - y0) * i / n))
  done
  # The finger rests at its end before it lifts: a drag, not a flick.
  settle
  [ "${6:-}" = hold ] && return 0
  lift
}
# lift: the finger resting on the window lifts. The app reads a drag's speed
# from the moves of its last tenth of a second, with no regard to a rest
# after them: a last move of a point, after the rest, tells it the finger
# stood still.
lift() {
  local X Y
  eval "$(xdotool getmouselocation --shell | grep -E '^(X|Y)=')"
  xdotool mousemove $((X + 1)) "$Y" mouseup 1
  settle
}

# looks_so <picture> <op> [picture] <box...>: whether the probe's <op>
# answers yes for the picture (differ and same compare the other picture
# with it).
looks_so() {
  local at=$1 op=$2
  shift 2
  case "$op" in
    differ|same) probe "$op" "$1" "$at" "${@:2}" >/dev/null ;;
    *) probe "$op" "$at" "$@" >/dev/null ;;
  esac
}
# await_look <tries> <op> [picture] <box...>: looks at the settled screen
# until the probe's <op> answers yes for it, or the tour's deadline passes
# (the first word once bounded the looks and is now ignored).
await_look() {
  shift
  until gave_up "the screen to answer \"$*\""; do
    peek look
    looks_so "$work/look.png" "$@" && return 0
  done
  return 1
}
# look_for <tries> <op> [picture] <box...>: await_look for a try that may
# have been lost (a tap a busy machine's app read while the screen still
# moved): up to <tries> looks at the settled screen, which shows what the
# try led to once it was read; the caller tries again, and after its last
# try waits on its condition (await_look) or fails.
look_for() {
  local n=$1 i
  shift
  for ((i = 0; i < n; i++)); do
    peek look
    looks_so "$work/look.png" "$@" && return 0
  done
  return 1
}
# await_gone <op> [picture] <box...>: looks at the settled screen until the
# probe's <op> answers no for it (a tip gone by itself), or the deadline.
await_gone() {
  until gave_up "the screen to stop answering \"$*\""; do
    peek look
    looks_so "$work/look.png" "$@" || return 0
  done
  return 1
}

# catch_look <name> <tries> <op> [picture] <box...>: a state of the screen
# that never comes to rest (a spinner over a read the tour holds) caught
# while it shows: pictures taken at once, moving or not, until the probe's
# <op> answers yes for one (differ and same compare <picture> with it), or
# the deadline (the tries are ignored); the last picture is kept as <name>.
# A state that goes by itself on the app's clock (a tip) may go before any
# picture comes: see await_tip.
catch_look() {
  local name=$1 ok=1
  shift 2
  until gave_up "a picture answering \"$*\""; do
    glance_peek catch
    looks_so "$work/catch.png" "$@" && { ok=0; break; }
  done
  cp "$work/catch.png" "$art/$name.png"
  return "$ok"
}

# The app's record of its tips (app/FrontEnd, kept while the tour drives
# it): each panel of words that came over a screen, as "<n>\t<words>" (n
# from 1 at the app's start), with the picture of the first frame drawn with
# it in shots/tip-<n>.png. A tip stays two seconds of the app's clock,
# which a loaded machine may spend before a picture the tour asks for comes:
# the record is where a tour sees it, and where it sees that one never came.
# tips_shown: how many tips the app has shown since it started.
tips_shown() {
  [ -e "$tips_file" ] || { echo 0; return 0; }
  local n
  n=$(wc -l <"$tips_file") || fail "cannot read the app's tips at $tips_file"
  echo $((n))
}
# tips_saying <text>: how many of them held the text.
tips_saying() {
  [ -e "$tips_file" ] || { echo 0; return 0; }
  count_in "$tips_file" "$1"
}
# tip_saying <text> <count before>: the number of the first tip that held
# the text among those after the first <count before>; nothing if none.
tip_saying() {
  [ -e "$tips_file" ] || return 0
  awk -F '\t' -v text="$1" -v after="$2" '$1 > after && index($0, text) { print $1; exit }' "$tips_file" ||
    fail "cannot read the app's tips at $tips_file"
}
# await_tip <name> <text> <count before>: waits for a tip holding the text
# after the first <count before> (tips_shown before what brings it) and
# keeps its picture as <name>, its number in $tip_n; false if none came by
# the deadline or before the app ended. A tip comes into the record once
# its panel stands: a settled screen has recorded every tip shown before.
tip_n=
await_tip() {
  local name=$1 text=$2 after=$3
  tip_n=
  wait_for 'tip_n=$(tip_saying "$text" "$after"); [ -n "$tip_n" ]' || return 1
  cp "$work/shots/tip-$tip_n.png" "$art/$name.png" || fail "no picture of the tip $tip_n"
}
# had_tip <name> <text> <count before>: await_tip without the wait, once
# something that comes after the tip has come and the screen has settled:
# the record holds the tip by then, or it never came.
had_tip() {
  local name=$1 text=$2 after=$3
  tip_n=$(tip_saying "$text" "$after")
  [ -n "$tip_n" ] || return 1
  cp "$work/shots/tip-$tip_n.png" "$art/$name.png" || fail "no picture of the tip $tip_n"
}

# Pictures named by path: see png_probe.cpp. Its answer is yes (0) or no
# (1); a picture it cannot read or a question it cannot answer (2) fails the
# tour, so that no missing answer reads as "no change" or 0%.
# The tour's one probe is asked over its pipes: the question's words one a
# line, the answer's lines, then one of \x1f and the exit code. A probe that
# is gone or does not answer within its bound fails the tour. (`points`, whose
# answer is binary, runs a probe of its own.)
probe() {
  local rc= line
  if [ "$1" = points ]; then
    "$PW_PNG_PROBE" "$@"
    rc=$?
  else
    # (A write to a probe that ended would end the shell unheard.)
    kill -0 "$probe_pid" 2>/dev/null || fail "the picture probe is gone (asked \"$*\")"
    # A question is answered in milliseconds, a wait for a picture within
    # its own bound; a probe that says nothing a minute past the deadline
    # is stuck.
    due_by
    local bound=$((due + 60))
    if printf '%s\n' "${PW_POINTS_WIDTH:-}" "$@" "" >&"$probe_w"; then
      while IFS= read -r -t "$bound" -u "$probe_r" line; do
        [ "${line:0:1}" = $'\x1f' ] && { rc=${line:1}; break; }
        printf '%s\n' "$line"
      done
    fi
    [ -n "$rc" ] || fail "the picture probe did not answer \"$*\""
  fi
  [ "$rc" -le 1 ] || fail "the picture probe could not answer \"$*\" (exit $rc)"
  return "$rc"
}
differs() { probe diff "$@"; }
pixel() { probe pixel "$@"; }
# over <a> <b>: whether a > b; whole numbers (most: the probe's counts) in
# the shell, where a check in a loop had started a process each time.
over() {
  local whole="^-?(0|[1-9][0-9]{0,14})$"
  if [[ $1 =~ $whole && $2 =~ $whole ]]; then
    (($1 > $2))
  else
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 > b + 0) }'
  fi
}
# check <what> <op> <kept screenshot names and numbers...>: fails the test
# with what was seen when the kept pictures do not answer yes.
check() {
  local what=$1 op=$2 a
  shift 2
  local args=()
  for a in "$@"; do
    if [ -f "$art/$a.png" ]; then args+=("$art/$a.png"); else args+=("$a"); fi
  done
  probe "$op" "${args[@]}" >/dev/null || fail "$what ($op $*: $(probe "$op" "${args[@]}"))"
}

# A first start makes the database; then a long GB18030 TXT book (made from
# the chinese-poetry classics by the book writer) goes on the local shelf as
# the import screen would put it there, named $2, and the agreement counts as
# accepted.
seed_local_book() {
  local writer=$1 name=$2
  start_app "$exe" "${size_args[@]}"
  stop_app
  "$writer" "$data/Documents/book.txt" GB18030 long || fail "cannot write the book"
  sql "insert or replace into setting(Key, Value) values('rzxy', '1');" \
    "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, LastReadTime,
       LastReadChapter, ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, ExtInt4, ExtInt5,
       ExtString1, ExtString2, ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3)
     values (-999, '$name', '', 'book.txt', -1, -1, 'TXT', 0, strftime('%s', 'now'), '', 0, -1, '', -999, 0,
       -2, -2, -2, -2, -2, '', '', '', '', '', -2, -2, -2);"
}

# Once the first screen is up (its dark tab bar), switches to the local
# shelf's tab, at the bottom, until its first tile shows (the tab switches
# within the turn that reads the tap; a screen that came up on that tab
# shows no change). Sets $tile to that tile's centre (75 points wide on the
# phone, 120 on a tablet).
show_local_shelf() {
  await_look 60 dark 0 $((H - 45)) $W $H 0.6 || fail "no tab bar"
  peek first
  if tablet; then tile="128 145"; else tile="53 160"; fi
  set -- $tile
  local box="$(($1 - 20)) $(($2 - 40)) $(($1 + 20)) $(($2 + 40))"
  for _ in 1 2 3; do
    click $((W / 8 + W / 4)) $((H - 25))
    look_for 10 differ "$work/first.png" $box && break
  done
}

# import_tap <y>: a tap on a row of the import screen's list at y (the middle
# of the window's width): false, with no tap, where the settled screen shows
# no row there (its white cell). The row's book goes on the local shelf, at
# once or once reading workers have read it (the row turns a wheel
# meanwhile), or, on the shelf already, goes off it and is then put back;
# either is waited for, to the tour's deadline, so that no later tap comes
# while a book is on its way (a tap then would take it off once it came).
local_books() { sql_value "select count(*) from book where RZBookId = -999"; }
import_tap() {
  local y=$1 before
  peek import-before
  set -- $(pixel "$work/import-before.png" $((W / 2)) "$y")
  [ "${1:-0}" -gt 245 ] && [ "${2:-0}" -gt 245 ] && [ "${3:-0}" -gt 245 ] || return 1
  before=$(local_books)
  tap $((W / 2)) "$y"
  wait_for '[ "$(local_books)" != "$before" ]' || fail "a tap on the import row at y $y put no book on the shelf, nor took one off"
  if [ "$(local_books)" -lt "$before" ]; then
    tap $((W / 2)) "$y"
    wait_for '[ "$(local_books)" = "$before" ]' || fail "the book the import row at y $y took off did not come back"
  fi
  return 0
}
