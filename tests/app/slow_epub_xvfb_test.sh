#!/usr/bin/env bash
# An EPUB book slow to read in the real application under a virtual X
# display: a crafted one, left at its chapter that names one large SVG
# picture 5,000 times. The tour holds its read inside the app (the preloaded
# hold_open holds each open of the book's file while a gate file stands),
# as long as it likes: its tile tapped on the local shelf, the shelf shows
# that it reads, and a tap on 网络书架 meanwhile is answered: that shelf
# shows, and no reader comes up for the book left behind, also once its read
# is let go. Tapped again alone, the book opens at its crafted chapter, its
# pictures on the page. Screenshots are kept.
#   slow_epub_xvfb_test.sh <pagewell> <artifacts dir> <EPUB writer> <hold_open library> [phone|tablet]
set -u
exe=$1 art=$2 epub_writer=$3 hold_open=$4
. "$(dirname "$0")/xvfb_support.sh"
use_size "${5:-phone}"
xvfb_start

# A first start makes the home; the book then stands on the local shelf,
# left at its second spine item (the crafted one), and the agreement counts
# as accepted.
start_app "$exe" "${size_args[@]}"
stop_app
"$epub_writer" "$data/Documents/图.epub" crafted=many-pictures || fail "cannot write the crafted book"
sql "insert or replace into setting(Key, Value) values('rzxy', '1');" \
  "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, LastReadTime,
     LastReadChapter, ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, ExtInt4, ExtInt5,
     ExtString1, ExtString2, ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3)
   values (-999, '图', '', '图.epub', 1, -1, 'EPUB', 0, 1700000000, '', 10, -1, '', -999, 0,
     -2, -2, -2, -2, -2, '', '', '', '', '', -2, -2, -2);"
read_time() { sql_value "select LastReadTime from book where FilePath = '图.epub'"; }
gate="$work/hold-gate"
# The gate goes before the app is stopped, also when the tour fails: a read
# held on the main thread would hold the app's end too.
stop_app() {
  rm -f "$gate"
  [ -n "$apid" ] && kill "$apid" 2>/dev/null && wait "$apid" 2>/dev/null
  apid= app=
}

start_app env LD_PRELOAD="$hold_open" PW_HOLD_OPEN=图.epub PW_HOLD_GATE="$gate" "$exe" "${size_args[@]}"
show_local_shelf
shot local-shelf
# The tabs' own grey where a tab is chosen, in the corner of 网络书架's
# (left) and 本地书架's (second) buttons, clear of their titles.
chosen() { probe count "$art/$1.png" $(($2 + 2)) $((H - 6)) $(($2 + 8)) $((H - 2)) 70 70 70 6 >/dev/null; }
chosen local-shelf $((W / 4)) || fail "本地书架 is not the tab chosen"

# The tile, the book's read held as it opens the file: the overlay's dark
# box in the middle says that the book is read.
touch "$gate"
click $tile
wait_for 600 '[ -f "$gate.held" ]' || fail "the book's file was never opened"
# Its spinner turns for as long as the read lasts: the screen never rests.
# The box looked at lies left of the spinner, inside the overlay's.
box="$((W / 2 - 52)) $((H / 2 - 15)) $((W / 2 - 32)) $((H / 2 + 15))"
catch_look reading 60 dark $box 0.9 || fail "the shelf does not show that it reads the book"
# 网络书架, tapped while the book is read, shows, and the overlay goes.
tap $((W / 8)) $((H - 25))
shot site-shelf
chosen site-shelf 0 || fail "网络书架 did not show after the tap made while the book was read"
! chosen site-shelf $((W / 4)) || fail "本地书架 is still the tab chosen"
check "the overlay went with the book left behind" differ reading site-shelf $box
# Its read let go: still no reader, and the book was not read.
rm -f "$gate"
settle
shot site-shelf-after
chosen site-shelf-after 0 || fail "the shelf gave way to the book left behind"
[ "$(read_time)" = 1700000000 ] || fail "the book left behind was read: $(sql "select * from book")"
kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"

# Tapped again alone, the book opens at its crafted chapter: the reader's
# help sheet darkens the page, and under it, once put away ("不再提示"), the
# pictures' red squares stand on the page.
show_local_shelf
click $tile
await_look 120 dark 10 10 150 $((H - 10)) 0.8 || fail "the book did not open"
shot reader-help
click $((W / 2)) $((H - 25))
settle 0.5
shot reader-page
check "the chapter's pictures stand on the page" count reader-page 0 20 $W $((H - 20)) 204 68 34 40
[ "$(sql_value "select Position from book where FilePath = '图.epub'")" = 1 ] ||
  fail "the book did not open at its crafted chapter: $(sql "select * from book")"
[ "$(read_time)" != 1700000000 ] || fail "the book opened keeps no reading place"
kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"
echo "ok: screenshots in $art"
