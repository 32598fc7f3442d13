#!/usr/bin/env bash
# The running app told to end while it reads, under a virtual X display: an
# EPUB book's read is held inside the app (the preloaded hold_open holds each
# open of the book's file while a gate file stands) as its tile is tapped,
# and the app, told to end, by SIGTERM and by its window's close button (the
# window manager's delete request), ends while its read is still held (an
# app that waited for the read would never end), and cleanly (no repaint
# mismatch); what it keeps is kept: the book's reading place, stored as its
# pages were turned, is where it was on the next start.
#   quit_xvfb_test.sh <pagewell> <artifacts dir> <EPUB writer> <hold_open library> [phone|tablet]
set -u
exe=$1 art=$2 epub_writer=$3 hold_open=$4
. "$(dirname "$0")/xvfb_support.sh"
use_size "${5:-phone}"
xvfb_start

# A first start makes the home and its database.
start_app "$exe" "${size_args[@]}"
stop_app
"$epub_writer" "$data/Documents/book.epub" || fail "cannot write the book"
sql "insert or replace into setting(Key, Value) values('rzxy', '1');" \
  "insert or replace into setting(Key, Value) values('Settings_Key_ShowReadHelpMenu', 'off');" \
  "delete from book;" \
  "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, LastReadTime,
     LastReadChapter, ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, ExtInt4, ExtInt5,
     ExtString1, ExtString2, ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3)
   values (-999, '诗', '', 'book.epub', -1, -1, 'EPUB', 0, 1700000000, '', 0, -1, '', -999, 0,
     -2, -2, -2, -2, -2, '', '', '', '', '', -2, -2, -2);"

gate="$work/hold-gate"
# The gate goes before the app is stopped by the tour's end, also when it
# fails: the held read must not outlive the tour.
stop_app() {
  rm -f "$gate"
  [ -n "$apid" ] && kill "$apid" 2>/dev/null && wait "$apid" 2>/dev/null
  apid= app=
}
start_held() {
  start_app env LD_PRELOAD="$hold_open" PW_HOLD_OPEN=book.epub PW_HOLD_GATE="$gate" "$exe" "${size_args[@]}"
  show_local_shelf
}
place() { sql_value "select Position || ' ' || LastReadChapter from book where FilePath = 'book.epub'"; }

# The book opened and turned a few pages on: its place is stored at each turn.
start_held
click $tile
await_look 120 differ "$work/first.png" 0 20 $W $((H - 20)) || fail "the book did not open"
settle
for _ in 1 2 3; do tap $((W - 20)) $((H / 2)); done
shot reader-turned
kept=$(place)
[ "$(sql_value "select LastReadTime from book where FilePath = 'book.epub'")" != 1700000000 ] ||
  fail "the turned book stored no place"
# Back on the shelf by the menus' back button.
tap $((W / 2)) $((H / 2))
click 29 42
show_local_shelf

# told_to_end <how> <command...>: the tile tapped with the book's read held,
# the app told to end by the command: it ends, its read still held, and
# cleanly.
told_to_end() {
  local how=$1 status
  shift
  rm -f "$gate.held"
  touch "$gate"
  click $tile
  wait_for '[ -f "$gate.held" ]' || fail "the book's file was never opened"
  glance "reading-before-$how"
  "$@" || fail "could not tell the app to end by $how"
  # The read stays held until the gate goes: an app that waited for it
  # would never end.
  wait_for 'ended "$app"' || fail "the app did not end on $how while its read was held"
  [ -f "$gate" ] || fail "the read was let go before the app ended"
  wait "$apid"
  status=$?
  apid= app=
  [ "$status" = 0 ] || fail "the app ended by $how with status $status: $(tail -5 "$work/app.log")"
  rm -f "$gate"
}
told_to_end SIGTERM kill -TERM "$app"

# Started again, the book's place is the one its last turn stored.
start_held
[ "$(place)" = "$kept" ] || fail "the place stored before the end was $kept, now $(place)"
told_to_end "the window's close button" python3 "$xvfb_dir/xclose.py" "$win"
echo "ok: screenshots in $art"
