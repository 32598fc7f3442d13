#!/usr/bin/env bash
# An EPUB book's reading worker lost while its pages turn, in the real
# application under a virtual X display: a book of forty one-page chapters
# ("第N章") opened at its third, and turned on a page at a time while the
# tour kills the book's worker (kill -9, as a user or the kernel's
# out-of-memory killer does) or stops it (kill -STOP) between turns. Each
# turn lands on the chapter after the one shown, never past it, with that
# chapter's page and no word of a failed read; a stopped worker holds a turn
# a few seconds at most. Then a turn back after a kill, to the chapter
# before. Then every worker stopped at once (the book's and every spare) and
# a jump in 目录: the chapter jumped to shows, and a turn on from it lands on
# the chapter after. The app runs with its repaint check on; screenshots are
# kept.
#   lost_worker_xvfb_test.sh <pagewell> <artifacts dir> <EPUB writer> [phone|tablet]
set -u
exe=$1 art=$2 epub_writer=$3
. "$(dirname "$0")/xvfb_support.sh"
use_size "${4:-phone}"
xvfb_start

# A first start makes the home and its database; the book is written once.
start_app "$exe" "${size_args[@]}"
stop_app
"$epub_writer" "$data/Documents/短章.epub" crafted=short-chapters || fail "cannot write the book"
sql "insert or replace into setting(Key, Value) values('rzxy', '1');" \
  "insert or replace into setting(Key, Value) values('Settings_Key_ShowReadHelpMenu', 'off');" \
  "delete from book;" \
  "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, LastReadTime,
     LastReadChapter, ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, ExtInt4, ExtInt5,
     ExtString1, ExtString2, ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3)
   values (-999, '短章', '', '短章.epub', 2, -1, 'EPUB', 0, 1700000000, '', 5, -1, '', -999, 0,
     -2, -2, -2, -2, -2, '', '', '', '', '', -2, -2, -2);"

# Workers the tour stopped are let go at its end, whatever became of them.
stopped=
stop_app() {
  local p
  for p in $stopped; do kill -KILL "$p" 2>/dev/null; done
  [ -n "$apid" ] && kill "$apid" 2>/dev/null && wait "$apid" 2>/dev/null
  apid= app=
}
chapter() { sql_value "select Position from book where FilePath = '短章.epub'"; }
alive() { kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"; }
# book_worker: the app's reading worker that holds the book's file (the
# book's reads; its spares hold none, and the chapters have no pictures).
book_worker() {
  local p
  for p in $(ps -o pid= --ppid "$app"); do
    ls -l "/proc/$p/fd" 2>/dev/null | grep -q '短章.epub' && { echo "$p"; return 0; }
  done
  return 1
}
# The page below the status bar, its heading and verse at its top;
# the word of a failed read is a dark box in the middle of the page.
page="0 20 $W $((H - 20))"
if tablet; then verse="30 30 560 180"; else verse="0 20 $W 180"; fi
word_box="$((W / 2 - 30)) $((H / 2 - 8)) $((W / 2 + 30)) $((H / 2 + 8))"
settle_quiet=0.5

start_app "$exe" "${size_args[@]}"
show_local_shelf
click $tile
await_look 120 ink $verse || fail "the book did not open"
settle
shot opened
[ "$(chapter)" = 2 ] || fail "the book opened at chapter $(chapter), not its third"
alive

# lose <how> <name>: the book's worker killed or stopped as it stands, then
# a turn on: it lands on the next chapter, its page shown, no word over it.
lose_and_turn() {
  local how=$1 name=$2 before worker words
  before=$(chapter)
  words=$(tips_saying 读取章节失败)
  # The worker found may be ended by the app before the signal reaches it
  # (a read ahead no longer wanted ends its worker): the book's worker as
  # it then stands is looked for again.
  wait_for 'worker=$(book_worker) && kill "-$how" "$worker" 2>/dev/null' ||
    fail "the book has no reading worker to $how before $name"
  [ "$how" = STOP ] && stopped="$stopped $worker"
  tap $((W - 20)) $((H / 2))
  # A stopped worker is found stuck within seconds and a fresh one reads
  # the chapter: the turn waits on "正在读取章节" for that long at most.
  wait_for '[ "$(chapter)" != "$before" ]' ||
    fail "after the worker's $how the turn from chapter $before never landed"
  settle
  shot "$name"
  [ "$(chapter)" = $((before + 1)) ] ||
    fail "after the worker's $how the turn from chapter $before landed on $(chapter): one passed over"
  check "the chapter after is shown" ink "$name" $verse
  probe dark "$art/$name.png" $word_box 0.5 >/dev/null && fail "a word of a failed read stands over $name"
  # The word would come with the page, and the screen settled since: the
  # app's record holds it then, also once it went by itself.
  [ "$(tips_saying 读取章节失败)" = "$words" ] || fail "a word of a failed read came with $name"
  alive
}
lose_and_turn KILL killed-1
lose_and_turn KILL killed-2
lose_and_turn STOP stopped-1
lose_and_turn KILL killed-3
lose_and_turn STOP stopped-2
# Each landed page differs from the one before it: a page per chapter.
check "the turns show new pages" differ opened killed-1 $page
check "the turns show new pages" differ killed-1 killed-2 $page
check "the turns show new pages" differ killed-2 stopped-1 $page

# Killed, then a turn back: the chapter before.
before=$(chapter)
wait_for 'worker=$(book_worker) && kill -KILL "$worker" 2>/dev/null' ||
  fail "the book has no reading worker to kill before the turn back"
tap 20 $((H / 2))
wait_for '[ "$(chapter)" != "$before" ]' || fail "the turn back after a kill never landed"
settle
shot killed-back
[ "$(chapter)" = $((before - 1)) ] || fail "the turn back from chapter $before landed on $(chapter)"
check "the turn back shows another page" differ stopped-2 killed-back $page
alive

# Every reading worker stopped at once (the book's and every spare, as a
# kill -STOP on them all does), then a jump in 目录 to another chapter: read
# by a worker that answers, never by a stopped spare, its page shown with no
# word of a failed read; and a turn on from it lands on the chapter after.
all_workers() { ps -o pid=,comm= --ppid "$app" | awk '$2 ~ /^pagewell-readin/ { print $1 }'; }
workers=$(all_workers)
[ -n "$workers" ] || fail "the app has no reading worker to stop"
for p in $workers; do kill -STOP "$p" 2>/dev/null && stopped="$stopped $p"; done
before=$(chapter)
opened_menu=
for _ in 1 2 3; do
  tap $((W / 2)) $((H / 2))
  peek menu-open
  probe dark "$work/menu-open.png" 0 22 $W 62 0.6 >/dev/null && { opened_menu=1; break; }
done
[ -n "$opened_menu" ] || fail "the menus do not open"
tap 30 $(tablet && echo 540 || echo 120)
await_look 40 count 20 100 $((W - 60)) $((H - 60)) 0 0 0 90 || fail "the contents list nothing"
shot all-stopped-contents
# A row near the list's foot: a chapter other than the one read.
jumped_at=$SECONDS
tap $((W / 2)) $((H - 90))
wait_for '[ "$(chapter)" != "$before" ]' || fail "the jump with every worker stopped never landed"
settle
shot all-stopped-jumped
echo "the jump from chapter $before landed on $(chapter) in $((SECONDS - jumped_at)) s, every worker stopped"
check "the chapter jumped to is shown" ink all-stopped-jumped $verse
probe dark "$art/all-stopped-jumped.png" $word_box 0.5 >/dev/null && fail "a word of a failed read stands over the jump"
alive
jumped=$(chapter)
tap $((W - 20)) $((H / 2))
wait_for '[ "$(chapter)" != "$jumped" ]' || fail "the turn on from the chapter jumped to never landed"
settle
shot all-stopped-turned
[ "$(chapter)" = $((jumped + 1)) ] || fail "the turn on from chapter $jumped landed on $(chapter)"
check "the chapter after is shown" ink all-stopped-turned $verse
probe dark "$art/all-stopped-turned.png" $word_box 0.5 >/dev/null && fail "a word of a failed read stands over the turn"
alive
echo "ok: screenshots in $art"
