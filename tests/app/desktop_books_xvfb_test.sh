#!/usr/bin/env bash
# Book files named on the command line of the real application under a
# virtual X display: an EPUB book, a PDF and a TXT book are named; the two
# books are copied into Documents and go on the local shelf (the EPUB book
# with its package's title, author and cover), the PDF is refused, and the
# TXT book, named last, opens in the reader. Back on the shelf both stand on
# the local shelf, in the grid and in the list with their type icons, turned
# to either landscape and back. Named
# again at the next start the TXT book is not copied twice and opens again;
# another file of the same name is kept beside it. Files dropped on the window
# (through the X drag-and-drop protocol, xdnd_drop.py) come in the same way.
# Named alone at a last start, the EPUB book opens at its cover.
# Screenshots are kept.
#   desktop_books_xvfb_test.sh <pagewell> <artifacts dir> <book writer> <EPUB writer> [phone|tablet]
set -u
exe=$1 art=$2 writer=$3 epub_writer=$4
. "$(dirname "$0")/xvfb_support.sh"
. "$(dirname "$0")/rotation_support.sh"
use_size "${5:-phone}"
xvfb_start

# A first start makes the home; the agreement then counts as accepted.
start_app "$exe" "${size_args[@]}"
stop_app
sql "insert or replace into setting(Key, Value) values('rzxy', '1');" || fail "cannot accept the agreement"

books="$work/books"
mkdir -p "$books"
"$writer" "$books/诗经.txt" GB18030 long || fail "cannot write the TXT book"
"$epub_writer" "$books/论语.epub" cover cover-page nested chapters=12 || fail "cannot write the EPUB book"
printf '%%PDF-1.4\n' >"$books/notes.pdf"
docs="$data/Documents"
start_app "$exe" "${size_args[@]}" "$books/论语.epub" "$books/notes.pdf" "$books/诗经.txt"
# The TXT book, named last, opens: the reader's help sheet darkens its page.
await_look 60 dark 10 10 150 $((H - 10)) 0.8 || fail "the last book named did not open"
shot reader-help
[ "$(sql "select count(*) from book where RZBookId = -999")" = 2 ] || fail "not two books on the local shelf"
[ "$(sql "select Type || '|' || BookName || '|' || Author from book where FilePath = '论语.epub'")" = "EPUB|论语·孟子|孔子" ] ||
  fail "the EPUB book's row: $(sql "select * from book where FilePath = '论语.epub'")"
[ "$(sql "select Type || '|' || BookName from book where FilePath = '诗经.txt'")" = "TXT|诗经" ] ||
  fail "the TXT book's row: $(sql "select * from book where FilePath = '诗经.txt'")"
cmp -s "$books/诗经.txt" "$docs/诗经.txt" || fail "the TXT book was not copied whole"
cmp -s "$books/论语.epub" "$docs/论语.epub" || fail "the EPUB book was not copied whole"
[ -f "$docs/local/cover/epub/论语.jpg" ] || fail "no cover for the EPUB book"
[ ! -e "$docs/notes.pdf" ] || fail "the PDF was copied"

# "不再提示" at the foot of the help sheet, then back to the shelf by "书架".
click $((W / 2)) $((H - 25))
settle
shot reader-page
check "the page shows letters on paper" ink reader-page 0 0 $W $((H - 40))
click $((W / 2)) $((H / 2))
settle
click 29 42
await_look 30 dark 0 $((H - 45)) $W $H 0.6 || fail "the shelf did not come back"
settle
# Two covers on the shelf's first row, the EPUB book's own and the TXT book's
# default one, each with its type; the list shows each with its type's icon.
# Both turn to either landscape and back.
turn_screen local-grid
tap 36 42
turn_screen local-list
check "the list differs from the grid" differ local-grid local-list 0 90 $W $((H - 80))
tap 36 42

# The next start names the TXT book again, and another book of that name.
stop_app
mkdir -p "$books/other"
"$writer" "$books/other/诗经.txt" UTF-8 short || fail "cannot write the second TXT book"
start_app "$exe" "${size_args[@]}" "$books/诗经.txt"
await_look 60 ink 0 0 $W $((H - 40)) || fail "the book named again did not open"
settle
shot reader-again
[ "$(sql "select count(*) from book where RZBookId = -999")" = 2 ] || fail "the same book went on the shelf twice"
[ "$(find "$docs" -maxdepth 1 -type f | wc -l)" = 2 ] || fail "the same book was copied twice: $(ls "$docs")"
stop_app
start_app "$exe" "${size_args[@]}" "$books/other/诗经.txt"
await_look 60 ink 0 0 $W $((H - 40)) || fail "the second book of that name did not open"
[ "$(sql "select count(*) from book where FilePath = '诗经 (2).txt'")" = 1 ] ||
  fail "the second book of that name is not on the shelf as 诗经 (2).txt: $(ls "$docs")"
cmp -s "$books/诗经.txt" "$docs/诗经.txt" || fail "the first book of that name was overwritten"
cmp -s "$books/other/诗经.txt" "$docs/诗经 (2).txt" || fail "the second book of that name was not copied whole"

# Files dropped on the window while that book is read, as a file manager
# drops them: the PDF is refused, and the TXT book goes on the shelf and opens
# in place of the book read (its reading place is then kept).
mkdir -p "$books/drop"
"$writer" "$books/drop/楚辞 九歌.txt" UTF-16LE || fail "cannot write the dropped book"
dropped_opened() {
  local at
  at=$(sql "select Position2 from book where FilePath = '楚辞 九歌.txt'")
  [ -n "$at" ] && [ "$at" -ge 0 ]
}
eval "$(xdotool getwindowgeometry --shell "$win")"
due_by
PW_WAIT_SECONDS=$due python3 "$xvfb_dir/xdnd_drop.py" "$win" $((X + W / 2)) $((Y + H / 2)) "$books/notes.pdf" "$books/drop/楚辞 九歌.txt" ||
  fail "the window did not take the drop"
wait_for dropped_opened || fail "the dropped book did not open: $(sql "select * from book")"
settle
shot reader-dropped
check "the dropped book's page" ink reader-dropped 0 0 $W $((H - 40))
[ "$(sql "select count(*) from book where RZBookId = -999")" = 4 ] || fail "not four books on the shelf after the drop"
[ ! -e "$docs/notes.pdf" ] || fail "the dropped PDF was copied"
kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"

# The next start names the EPUB book alone: already on the shelf, it is not
# copied again and opens at its cover page, whose picture (blue over red)
# fills the page.
stop_app
start_app "$exe" "${size_args[@]}" "$books/论语.epub"
await_look 60 blue $((W / 3)) $((H / 3)) || fail "the EPUB book named did not open at its cover"
shot reader-epub
[ "$(sql "select count(*) from book where RZBookId = -999")" = 4 ] || fail "the EPUB book went on the shelf twice"
[ ! -e "$docs/论语 (2).epub" ] || fail "the EPUB book was copied twice: $(ls "$docs")"
kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"
echo "ok: screenshots in $art"
