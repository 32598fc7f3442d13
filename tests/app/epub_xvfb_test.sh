#!/usr/bin/env bash
# An EPUB book read in the real application under a virtual X display, driven
# with xdotool: uploaded from Chromium through the Wi-Fi screen's page, put on
# the shelf from the import screen and opened at its cover page; its pages
# turned by taps (the default swipe) and by a finger (the page curl), its
# contents with nested entries, a pick of an anchored paragraph, a percent
# jump, a bookmark, a turn of the device while a finger holds a page
# half-curled, back to the shelf and opened again on the page it was left
# at. Then a book that lacks chapters, named on the command line: its
# contents keep the lacking chapter's row, and a tap on it, like a turn back
# onto it, opens that chapter in its place (the damage note) with
# "读取章节失败" over the page; a turn on goes past it.
# Screenshots are kept. The tour runs in the phone's window or the tablet's
# (the default window), its taps placed from that window's size.
#   epub_xvfb_test.sh <pagewell> <artifacts dir> <EPUB writer> <upload script> <node modules> [phone|tablet]
set -u
exe=$1 art=$2 epub_writer=$3 upload=$4 modules=$5
for tool in node ss; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/xvfb_support.sh"
. "$(dirname "$0")/rotation_support.sh"
use_size "${6:-phone}"
set_orient P
xvfb_start

# A first start makes the home; the agreement then counts as accepted.
start_app "$exe" "${size_args[@]}"
stop_app
sql "insert or replace into setting(Key, Value) values('rzxy', '1');" || fail "cannot accept the agreement"
book="$work/论语.epub"
"$epub_writer" "$book" nested anchors pictures cover cover-page chapters=12 || fail "cannot write the EPUB book"
# Its spine names an item the book does not list (the second) and its third
# chapter, whose entry the zip does not hold.
lacking="$work/缺章.epub"
"$epub_writer" "$lacking" damage=missing-spine-items chapters=6 || fail "cannot write the book that lacks chapters"

start_app "$exe" "${size_args[@]}"
listening_port() {
  local sockets
  sockets=$(ss -ltnpH) || fail "cannot list the listening sockets"
  grep "pid=$app," <<<"$sockets" | awk '{print $4}' | sed 's/.*://' | head -1
}
place() { sql_value "select Position || ' ' || Position2 from book where FilePath = '论语.epub'"; }

# ---- In through the Wi-Fi page ------------------------------------------------
# The empty local shelf's guide leads to the import screen, its right bar
# button to the Wi-Fi screen, whose switch (found by trying along its row)
# starts the server.
await_look 60 dark 0 $((H - 45)) $W $H 0.6 || fail "no tab bar"
tap $((W / 8 + W / 4)) $((H - 25))
tap $((W / 2)) $((H / 2 + 10))
tap $((W - 42)) 42
port=
peek switch-before
for y in 90 100 110 120 130 140 150 160 170 180; do
  tap $((W - 70)) "$y"
  peek switch-after
  if probe differ "$work/switch-before.png" "$work/switch-after.png" 0 64 $W $H >/dev/null; then
    wait_for 'port=$(listening_port); [ -n "$port" ]'
    break
  fi
done
if [ -z "$port" ]; then
  ip -4 -o addr 2>/dev/null | grep -v ' lo ' | grep -q inet ||
    { echo "SKIP: this machine has no IPv4 address besides loopback, so no server can start"; exit 77; }
  fail "the switch did not start the server"
fi
shot wifi-on
# Chromium picks the book on the upload page and sends it; the page lists it.
# Its waits give up only at the tour's deadline.
due_by
PUPPETEER_SKIP_DOWNLOAD=1 PW_BROWSER_SECONDS=$due NODE_PATH="$modules" node "$upload" "http://127.0.0.1:$port" "$book" \
  "$art/upload-page.png" >"$work/browser.log" 2>&1
rc=$?
cat "$work/browser.log"
[ "$rc" = 77 ] && { echo "SKIP: $(grep SKIP "$work/browser.log")"; exit 77; }
[ "$rc" = 0 ] || fail "the browser's upload failed"
cmp -s "$book" "$data/Documents/论语.epub" || fail "the uploaded book's bytes differ"
# Back to the import screen, which lists the folder afresh; its row put on
# the shelf, and back to the shelf.
tap 30 42
shot import
# The book's package and cover are read off the main thread: its row turns
# a wheel until the book is on the shelf.
for y in 90 100 110 120 130 140; do
  import_tap "$y" && break
done
[ "$(sql "select count(*) from book where FilePath = '论语.epub' and Type = 'EPUB'")" = 1 ] ||
  fail "a tap on the import screen did not put the book on the shelf"
shot import-added
tap 30 42

# ---- Opened from the shelf ----------------------------------------------------
show_local_shelf
shot shelf
click $tile
await_look 60 dark 10 10 150 $((H - 10)) 0.8 || fail "the book did not open"
# "不再提示" at the foot of the help sheet.
tap $((W / 2)) $((H - 25))
shot reader-cover
page="0 20 $W $((H - 20))"
# The cover picture (blue and red halves) fills the page.
check "the cover page shows its picture" blue reader-cover $((W / 3)) $((H / 3))
[ "$(place)" = "0 0" ] || fail "a new book opens at its cover page, not at $(place)"

# Page turns by a tap at the page's right (the stored effect, the swipe).
inext() { itap $((IW - 30)) $((IH * 5 / 8)); }
inext
shot reader-chapter-one
check "a tap turns from the cover into the first chapter" differ reader-cover reader-chapter-one $page
inext
shot reader-swiped
check "a tap turns the page" differ reader-chapter-one reader-swiped $page
set -- $(place)
[ "$1" = 1 ] && [ "$2" -gt 0 ] || fail "the place kept after two turns is $(place)"

# The settings panel's "仿真翻页" (on the phone its strip drawn back to its
# start first), then a finger curls pages over.
iopen_menu() {
  for _ in 1 2 3; do
    itap $((IW / 2)) $((IH / 2))
    peek menu-open
    probe dark "$work/menu-open.png" 0 22 $W 62 0.6 >/dev/null && return 0
  done
  fail "the menus do not open"
}
iaside() { itap $((IW - 30)) $((IH * 5 / 6)); }
bar_button() { tap $((W / 2 + ($1 - 2) * $(tablet && echo 88 || echo 58))) $((H - 27)); }
iopen_menu
tap $((W - 40)) 42
if ! tablet; then
  drag_window 100 229 300 229 5
  drag_window 100 229 300 229 5
fi
tap 203 229
peek after-effect
probe dark "$work/after-effect.png" 0 22 $W 62 0.6 >/dev/null && iaside
shot reader-curl-chosen
before=$(place)
drag_window $((W - 20)) $((H - 40)) 40 $((H / 2)) 10
shot reader-curled
check "a finger curls the page over" differ reader-curl-chosen reader-curled $page
[ "$(place)" != "$before" ] || fail "the curl did not move the place on"

# ---- The contents -------------------------------------------------------------
# The side button: below the top bar on the phone, halfway down on a tablet.
iopen_menu
tap 30 $(tablet && echo 540 || echo 120)
# The list opens with the entry being read, the paragraph before the page,
# marked in its middle; drawn down to its top, its rows of 60 points below
# the bar are the cover, the part "卷1" (level 0), its first chapter (level 1)
# and that chapter's third paragraph (level 2), whose names stand further in
# by their levels: 8, 24 and 40 points.
letters() { probe count "$art/$1.png" "$2" "$3" "$4" "$5" 0 0 0 90 >/dev/null; }
await_look 40 count 20 100 $((W - 60)) $((H - 60)) 0 0 0 90 || fail "the contents list nothing"
shot reader-contents-marked
drag_window $((W / 2)) 120 $((W / 2)) $((H - 60)) 6
drag_window $((W / 2)) 120 $((W / 2)) $((H - 60)) 6
shot reader-contents
row() { echo $((64 + $1 * 60 + 8)) $((64 + $1 * 60 + 28)); }
letters reader-contents 6 $(row 1 | cut -d' ' -f1) 20 $(row 1 | cut -d' ' -f2) || fail "the part's name does not start at the left"
letters reader-contents 6 $(row 2 | cut -d' ' -f1) 22 $(row 2 | cut -d' ' -f2) && fail "the chapter's name does not stand in"
letters reader-contents 22 $(row 2 | cut -d' ' -f1) 36 $(row 2 | cut -d' ' -f2) || fail "the chapter's name is not one level in"
letters reader-contents 6 $(row 3 | cut -d' ' -f1) 38 $(row 3 | cut -d' ' -f2) && fail "the paragraph's name does not stand in"
letters reader-contents 38 $(row 3 | cut -d' ' -f1) 80 $(row 3 | cut -d' ' -f2) || fail "the paragraph's name is not two levels in"
tap 120 $((64 + 3 * 60 + 30))
shot reader-anchor
set -- $(place)
[ "$1" = 1 ] && [ "$2" -gt 0 ] || fail "the anchored paragraph's page is not kept: $(place)"
check "the paragraph's page shows" ink reader-anchor $page

# ---- A percent jump -----------------------------------------------------------
# The slider's knob, found where the page's percent puts it, let go at 60%.
iopen_menu
bar_button 3
shot reader-slider
x0=$(((W - 300) / 2)) y=$((H - 90))
percent=$(sql_value "select cast(ReadPercent as integer) from book where FilePath = '论语.epub'")
drag_window $((x0 + 70 + 160 * percent / 100)) $y $((x0 + 70 + 160 * 60 / 100)) $y 8
shot reader-jumped-panel
itap $((W / 2)) $((IH / 4))
shot reader-jumped
jumped=$(sql_value "select ReadPercent from book where FilePath = '论语.epub'")
over "$jumped" 57 && ! over "$jumped" 70 || fail "a jump to about 60% kept the percent $jumped"
check "the jump shows another page" differ reader-anchor reader-jumped $page

# ---- A bookmark ---------------------------------------------------------------
iopen_menu
bar_button 0
[ "$(sql "select count(*) from bookmark")" = 1 ] || fail "加书签 kept no bookmark"
[ "$(sql "select Position || ' ' || Position2 from bookmark")" = "$(place)" ] ||
  fail "the bookmark $(sql "select Position || ' ' || Position2 from bookmark") is not the page $(place)"

# ---- The device turned while a finger holds a page half-curled ---------------
shot reader-before-turn
turn_mid_drag reader-curl-turned $((W - 20)) $((H - 40)) $((W / 2)) $((H / 2))
check "the turned page shows letters" dark reader-curl-turned 20 0 $((W - 20)) $H 0.01
press Left
set_orient P
shot reader-turned-back
check "the page turned back shows" ink reader-turned-back $page
kept=$(place)

# ---- Back to the shelf and the book again -------------------------------------
iopen_menu
tap 29 42
await_look 30 dark 0 $((H - 45)) $W $H 0.6 || fail "the shelf did not come back"
[ "$(place)" = "$kept" ] || fail "leaving moved the place from $kept to $(place)"
click $tile
await_look 60 ink $page || fail "the book did not open again"
settle
shot reader-reopened
[ "$(place)" = "$kept" ] || fail "opened again at $(place), not at $kept"
check "the book opens again on the page it was left at" same reader-turned-back reader-reopened 0 20 $W $((H - 20))
kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"

# ---- A chapter the book lacks -------------------------------------------------
# Named on the command line, the book opens at its first chapter (item 0).
lacking_place() { sql_value "select Position || ' ' || Position2 from book where FilePath = '缺章.epub'"; }
stop_app
start_app "$exe" "${size_args[@]}" "$lacking"
await_look 60 ink $page || fail "the book that lacks chapters did not open"
settle
shot lacking-opened
set -- $(lacking_place)
[ "$1" = 0 ] || fail "the book that lacks chapters opened at $(lacking_place), not its first chapter"
# Its contents, six rows of 60 points below the bar: the third chapter's
# row stays, though the book lacks the chapter.
iopen_menu
tap 30 $(tablet && echo 540 || echo 120)
await_look 40 count 20 100 $((W - 60)) $((H - 60)) 0 0 0 90 || fail "the contents of the book that lacks chapters list nothing"
shot lacking-contents
letters lacking-contents 6 $(row 5 | cut -d' ' -f1) $((W - 60)) $(row 5 | cut -d' ' -f2) ||
  fail "the contents lost a row: the sixth chapter's row is empty"
# A tap on the lacking chapter's row opens that chapter (item 3) in its
# place, its page the damage note, with the word over the page, caught as it
# shows; it goes by itself.
word_box="$((W / 2 - 30)) $((H / 2 - 8)) $((W / 2 + 30)) $((H / 2 + 8))"
# await_word_gone <what>: the settled screen without the word's dark box.
await_word_gone() { await_gone dark $word_box 0.5 || fail "the word over the page never went $1"; }
# The chapter is read off the main thread: the word comes with its page (in
# the app's record of its tips, with the first frame drawn with it), on that
# page and not over the one left.
tips=$(tips_shown)
click $((W / 2)) $((64 + 2 * 60 + 30))
await_tip lacking-row-word "读取章节失败" "$tips" || fail "no word over the page after the lacking chapter's row"
check "the word stands in its dark box" dark lacking-row-word $word_box 0.5
check "the word stands over the chapter opened" differ lacking-opened lacking-row-word 0 20 $W 120
await_word_gone "after the lacking chapter's row"
shot lacking-row-gone
set -- $(lacking_place)
[ "$1" = 3 ] || fail "the lacking chapter's row opened $(lacking_place), not that chapter"
# A turn on goes past it to the chapter after it, without a word; a turn
# back lands on it again and says so again, as after the row.
tips=$(tips_shown)
inext
shot lacking-past
set -- $(lacking_place)
[ "$1" = 4 ] || fail "the turn on from the lacking chapter reached $(lacking_place), not the chapter after it"
probe dark "$art/lacking-past.png" $word_box 0.5 >/dev/null && fail "a word stands over the chapter after the lacking one"
[ "$(tips_shown)" = "$tips" ] || fail "the turn on from the lacking chapter said: $(tail -n +$((tips + 1)) "$tips_file")"
ix2w 30 $((IH * 5 / 8))
click "$wx" "$wy"
await_tip lacking-seam-word "读取章节失败" "$tips" || fail "no word over the page after a turn back onto the lacking chapter"
[ "$tip_n" = $((tips + 1)) ] || fail "a word came before the turn back: $(tail -n +$((tips + 1)) "$tips_file")"
await_word_gone "after the turn back"
set -- $(lacking_place)
[ "$1" = 3 ] || fail "the turn back onto the lacking chapter reached $(lacking_place), not that chapter"
kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"
echo "ok: screenshots in $art"
