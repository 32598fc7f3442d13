#!/usr/bin/env bash
# EPUB books slow to read in the real application under a virtual X display:
# three crafted ones, each left at its crafted chapter: one large SVG named
# 5,000 times, a tall PNG (100 x 6,400) named 100,000 times, and twenty 1 x 1
# PNGs each padded with a 60 MB chunk of zeros. For each book the app starts
# with it alone on the local shelf, and the tour holds its read inside the
# app (the preloaded hold_open holds each open of the book's file while a
# gate file stands), as long as it likes: its tile tapped, the shelf shows
# that it reads, and a tap on 网络书架 meanwhile is answered: that shelf
# shows, and no reader comes up for the book left behind, also once its read
# is let go. Tapped again alone, the book opens at its crafted chapter with
# what that chapter shows on its page, the app stays alive, and the user
# leaves the book: a tap in the middle brings the reader's menus, and their
# back button the shelf. Screenshots are kept, named after each book.
#   slow_epub_xvfb_test.sh <pagewell> <artifacts dir> <EPUB writer> <hold_open library> [phone|tablet]
set -u
exe=$1 art=$2 epub_writer=$3 hold_open=$4
. "$(dirname "$0")/xvfb_support.sh"
use_size "${5:-phone}"
xvfb_start

# A first start makes the home and its database; the books are written once.
start_app "$exe" "${size_args[@]}"
stop_app
for kind in many-pictures tall-png padded; do
  "$epub_writer" "$data/Documents/$kind.epub" crafted=$kind || fail "cannot write the crafted book $kind"
done

gate="$work/hold-gate"
# The gate goes before the app is stopped, also when the tour fails: a read
# held on the main thread would hold the app's end too.
stop_app() {
  rm -f "$gate"
  [ -n "$apid" ] && kill "$apid" 2>/dev/null && wait "$apid" 2>/dev/null
  apid= app=
}
# The tabs' own grey where a tab is chosen, in the corner of 网络书架's
# (left) and 本地书架's (second) buttons, clear of their titles.
chosen() { probe count "$art/$1.png" $(($2 + 2)) $((H - 6)) $(($2 + 8)) $((H - 2)) 70 70 70 6 >/dev/null; }
alive() { kill -0 "$app" 2>/dev/null || fail "the app died with the book $book: $(cat "$work/app.log")"; }
read_time() { sql_value "select LastReadTime from book where FilePath = '$book.epub'"; }

# What each crafted chapter shows on its first page, below the status bar
# and above the status line.
page_shows() {
  local page="0 20 $W $((H - 20))"
  case "$book" in
    # The SVG's red squares.
    many-pictures) check "the chapter's pictures stand on the page" count "$1" $page 204 68 34 40 ;;
    # The tall PNG at its own 100 points' width, centred, from its top: blue
    # above its diagonal, red below it (see EpubPictures.cpp), the red a
    # wedge on the right that widens down the page.
    tall-png)
      check "the tall picture's blue stands on the page" count "$1" $page 38 76 204 30
      check "the tall picture's red stands on the page" count "$1" $page 200 40 40 30
      check "the tall picture's top is blue on its left" count "$1" $((W / 2 - 45)) 30 $((W / 2 - 35)) 50 38 76 204 30
      check "the tall picture's red wedge stands at its right foot" count "$1" \
        $((W / 2 + 45)) $((H - 75)) $((W / 2 + 49)) $((H - 65)) 200 40 40 30 ;;
    # Each picture is a pixel padded past what a page reads of a picture's
    # file: its alt text ("图") stands in its room at the left margin, the
    # first below the first paragraph ("第1幅。", indented), in the page's
    # top fifth, and the paragraphs between them stand on.
    padded)
      check "the first picture's alt text stands in its room" count "$1" 0 20 $((W / 10)) $((H / 5)) 77 60 39 30
      check "the words between the pictures stand on the page" count "$1" $((W / 10)) 20 $((W / 2)) $((H - 20)) 77 60 39 30 ;;
  esac
}

# held_then_alone <crafted kind> <title>: the book of that kind (written as
# <kind>.epub) alone on the shelf under its title, left at its second spine
# item (the crafted one), the agreement accepted and the reader's help sheet
# not yet put away; then its held read, and the book opened alone and left.
held_then_alone() {
  book=$1
  local title=$2
  sql "insert or replace into setting(Key, Value) values('rzxy', '1');" \
    "delete from setting where Key = 'Settings_Key_ShowReadHelpMenu';" \
    "delete from book;" \
    "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, LastReadTime,
       LastReadChapter, ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, ExtInt4, ExtInt5,
       ExtString1, ExtString2, ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3)
     values (-999, '$title', '', '$book.epub', 1, -1, 'EPUB', 0, 1700000000, '', 10, -1, '', -999, 0,
       -2, -2, -2, -2, -2, '', '', '', '', '', -2, -2, -2);"
  start_app env LD_PRELOAD="$hold_open" PW_HOLD_OPEN="$book.epub" PW_HOLD_GATE="$gate" "$exe" "${size_args[@]}"
  show_local_shelf
  shot "$book-local-shelf"
  chosen "$book-local-shelf" $((W / 4)) || fail "本地书架 is not the tab chosen"

  # The tile, the book's read held as it opens the file: the overlay's dark
  # box in the middle says that the book is read.
  rm -f "$gate.held"
  touch "$gate"
  click $tile
  wait_for '[ -f "$gate.held" ]' || fail "the file of the book $book was never opened"
  # Its spinner turns for as long as the read lasts: the screen never rests.
  # The box looked at lies left of the spinner, inside the overlay's.
  local box="$((W / 2 - 52)) $((H / 2 - 15)) $((W / 2 - 32)) $((H / 2 + 15))"
  catch_look "$book-reading" 60 dark $box 0.9 || fail "the shelf does not show that it reads the book $book"
  # 网络书架, tapped while the book is read, shows, and the overlay goes.
  tap $((W / 8)) $((H - 25))
  shot "$book-site-shelf"
  chosen "$book-site-shelf" 0 || fail "网络书架 did not show after the tap made while the book $book was read"
  ! chosen "$book-site-shelf" $((W / 4)) || fail "本地书架 is still the tab chosen"
  check "the overlay went with the book $book left behind" differ "$book-reading" "$book-site-shelf" $box
  # Its read let go: still no reader, and the book was not read.
  rm -f "$gate"
  settle
  shot "$book-site-shelf-after"
  chosen "$book-site-shelf-after" 0 || fail "the shelf gave way to the book $book left behind"
  [ "$(read_time)" = 1700000000 ] || fail "the book $book left behind was read: $(sql "select * from book")"
  alive

  # Tapped again alone, the book opens at its crafted chapter: the reader's
  # help sheet darkens the page, and under it, once put away ("不再提示"),
  # the chapter's page.
  show_local_shelf
  click $tile
  await_look 120 dark 10 10 150 $((H - 10)) 0.8 || fail "the book $book did not open"
  shot "$book-reader-help"
  click $((W / 2)) $((H - 25))
  settle
  shot "$book-reader-page"
  page_shows "$book-reader-page"
  [ "$(sql_value "select Position from book where FilePath = '$book.epub'")" = 1 ] ||
    fail "the book $book did not open at its crafted chapter: $(sql "select * from book")"
  [ "$(read_time)" != 1700000000 ] || fail "the book $book opened keeps no reading place"
  alive

  # Left: a tap in the middle brings the menus (their dark top bar; a second
  # tap should the first come while the page is still read), their back
  # button the local shelf.
  local try
  for try in 1 2 3; do
    tap $((W / 2)) $((H / 2))
    shot "$book-reader-menu"
    probe dark "$art/$book-reader-menu.png" 0 22 $W 62 0.6 >/dev/null && break
  done
  check "the menus of the book $book open" dark "$book-reader-menu" 0 22 $W 62 0.6
  # The menus' dark bar at the top gives way to the shelf's light one, its
  # dark tab bar below with 本地书架 chosen (the grey there also lies in the
  # menus' bottom bar: not enough alone).
  click 29 42
  await_look 60 differ "$art/$book-reader-menu.png" 0 22 $W 62 || fail "the menus of the book $book stayed"
  shot "$book-shelf-again"
  ! probe dark "$art/$book-shelf-again.png" 0 22 $W 62 0.6 >/dev/null || fail "the book $book left no shelf"
  check "the shelf's tab bar shows" dark "$book-shelf-again" 0 $((H - 45)) $W $H 0.6
  chosen "$book-shelf-again" $((W / 4)) || fail "the book $book was not left for the local shelf"
  alive
  stop_app
}
held_then_alone many-pictures 图
held_then_alone tall-png 长图
held_then_alone padded 垫图
echo "ok: screenshots in $art"
