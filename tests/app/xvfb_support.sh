# Shared by the scripts that drive the real application under a virtual X
# display: the display, the app in a fresh home, screenshots taken on SIGUSR1
# once the screen has settled (or at once, of a motion), taps that wait for
# the screen to settle, and questions about the pictures. A tour waits for
# what it checks (the app settled, a request in the stand-in's log, a row in
# the database), never for a fixed time: a loaded machine only makes it
# slower.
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
xpid= apid= app= win= shots=0
# poll_gap <seconds>: the pause between two looks of a wait for a condition.
# A tour looks thousands of times, and a busy two-core machine takes tens of
# milliseconds to start each process: this waits on a pipe that never speaks,
# inside the shell.
exec {nap_fd}<> <(:)
poll_gap() { read -rt "$1" -u "$nap_fd" || :; }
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
stop_app() {
  if [ -n "$apid" ]; then
    kill -TERM -- "-$apid" 2>/dev/null
    wait "$apid" 2>/dev/null
    # What did not end on its own within a while is ended.
    local _
    for _ in $(seq 100); do
      kill -0 -- "-$apid" 2>/dev/null || break
      poll_gap 0.1
    done
    kill -KILL -- "-$apid" 2>/dev/null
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
    grab "$art/at-failure.png" now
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
  local disp= i
  Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-800x1100x24}" -nolisten tcp -r -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 \
    {probe_w}>&- {probe_r}<&- &
  xpid=$!
  # The number comes as one line once the server is up; a server that ended
  # names none.
  for ((i = 0; i < 600; i++)); do
    read -r disp 2>/dev/null <"$work/display" && [ -n "$disp" ] && break
    disp=
    kill -0 "$xpid" 2>/dev/null || break
    poll_gap 0.1
  done
  [ -n "$disp" ] || { echo "SKIP: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
  export DISPLAY=":$disp"
  # A server that named its display answers once it runs; on a loaded
  # machine that may take long, so the wait ends early only if it ended.
  local until=$((SECONDS + 300))
  while [ "$SECONDS" -lt "$until" ]; do
    timeout 20 xdotool getmouselocation >/dev/null 2>&1 && return 0
    kill -0 "$xpid" 2>/dev/null || { echo "SKIP: Xvfb ended at its start"; cat "$work/xvfb.log"; exit 77; }
    poll_gap 0.1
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
  # The window and the database come as the app starts, which a loaded
  # machine may hold back for minutes: the waits end early only if the app
  # ended.
  local until=$((SECONDS + 300))
  win=
  while [ "$SECONDS" -lt "$until" ]; do
    win=$(timeout 20 xdotool search --name '^Pagewell$' 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 "$apid" 2>/dev/null || fail "no window: the app ended"
    poll_gap 0.1
  done
  [ -n "$win" ] || fail "no window in 300 s"
  while [ ! -f "$db" ] && [ "$SECONDS" -lt "$until" ]; do
    kill -0 "$apid" 2>/dev/null || fail "no main database: the app ended"
    poll_gap 0.1
  done
  [ -f "$db" ] || fail "no main database"
  # The app itself, also when a script started it.
  app=$(pgrep -P "$apid" -x pagewell | head -1)
  [ -n "$app" ] || app=$apid
  shots=0
  rm -f "$work"/shots/shot-* "$work/shots/request" "$work/shots/unsettled"
}

# A fresh home's first screen waits for the agreement: its light page comes
# up over the dark tab bar.
await_agreement() {
  local _
  for _ in $(seq 60); do
    peek now
    set -- $(pixel "$work/now.png" 10 $((H - 10)))
    [ "${1:-0}" -gt 150 ] && return 0
  done
  fail "the agreement did not come up"
}

# wait_for <tenths of a second> <shell condition>: waits for the condition.
wait_for() {
  local n=$1 i
  shift
  for ((i = 0; i < n; i++)); do eval "$*" && return 0; poll_gap 0.1; done
  eval "$*"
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
search_for() {
  local text=$1 url=$2 before=${3:-0} try i others
  for try in 1 2 3; do
    others=$(requests /api/SearchBooks.ashx)
    tap $((W - 100)) 86
    xdotool key --delay 60 --repeat 16 BackSpace
    settle
    type_text 100 86 "$text" 10 72 240 100
    xdotool key Return
    for ((i = 0; i < 300; i++)); do
      [ "$(requests "$url")" -gt "$before" ] && return 0
      [ "$(requests /api/SearchBooks.ashx)" -gt "$others" ] && break
      poll_gap 0.2
    done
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
  # The app's own limit is a minute; a machine that holds it back may take
  # as long again to let it answer. The probe waits for the request's removal
  # woken by the folder's changes: a look every 20 ms, for the whole of every
  # settling, had cost the tours more CPU than their checks.
  probe wait-gone "$work/shots/request" 120 >/dev/null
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
# the app's lock, up to `sql_wait_ms` (the app holds it for one statement; a
# loaded machine may hold that statement up, hence half a minute), and a read
# that cannot be made fails the tour with sqlite3's own words, never passing
# for an empty answer.
sql_wait_ms=30000
sql() {
  local err="$work/sql-$BASHPID.err" out="$work/sql-$BASHPID.out" rc
  [ -f "$db" ] || fail "no database at $db to ask: $1"
  sqlite3 -batch -cmd ".timeout $sql_wait_ms" "$db" "$@" >"$out" 2>"$err"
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

# await_look <tries> <op> [picture] <box...>: looks at the settled screen up
# to <tries> times until the probe's <op> answers yes for it (differ and same
# compare <picture> with the screen).
await_look() {
  local n=$1 op=$2 i
  shift 2
  for ((i = 0; i < n; i++)); do
    peek look
    case "$op" in
      differ|same) probe "$op" "$1" "$work/look.png" "${@:2}" >/dev/null && return 0 ;;
      *) probe "$op" "$work/look.png" "$@" >/dev/null && return 0 ;;
    esac
  done
  return 1
}

# catch_look <name> <tries> <op> [picture] <box...>: a passing state of the
# screen (a tip that goes after two seconds) caught while it shows: up to
# <tries> pictures taken at once, moving or not, until the probe's <op>
# answers yes for one (differ and same compare <picture> with it); the last
# picture is kept as <name>. A settled picture may come only after such a
# tip went: the screen of a loaded machine can take longer than the tip's
# life to come to rest.
catch_look() {
  local name=$1 n=$2 op=$3 i
  shift 3
  for ((i = 0; i < n; i++)); do
    glance_peek catch
    case "$op" in
      differ|same) probe "$op" "$1" "$work/catch.png" "${@:2}" >/dev/null && break ;;
      *) probe "$op" "$work/catch.png" "$@" >/dev/null && break ;;
    esac
  done
  cp "$work/catch.png" "$art/$name.png"
  [ "$i" -lt "$n" ]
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
    if printf '%s\n' "${PW_POINTS_WIDTH:-}" "$@" "" >&"$probe_w"; then
      while IFS= read -r -t 300 -u "$probe_r" line; do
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
# shelf's tab, at the bottom, until its first tile shows. Sets $tile to that
# tile's centre (75 points wide on the phone, 120 on a tablet).
show_local_shelf() {
  await_look 60 dark 0 $((H - 45)) $W $H 0.6 || fail "no tab bar"
  peek first
  if tablet; then tile="128 145"; else tile="53 160"; fi
  set -- $tile
  local box="$(($1 - 20)) $(($2 - 40)) $(($1 + 20)) $(($2 + 40))"
  for _ in 1 2 3; do
    click $((W / 8 + W / 4)) $((H - 25))
    await_look 10 differ "$work/first.png" $box && break
  done
}
