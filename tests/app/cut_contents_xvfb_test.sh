#!/usr/bin/env bash
# An EPUB book whose contents are past what a list keeps (a million rows
# naming its two chapters in turn, cut to their first 65,536) read in the
# real application under a virtual X display: named on the command line it
# opens in its first chapter, and 目录 opens at that chapter's row, the
# list's first, not scrolled down to one of the many rows below that name the
# same chapter again; the list says it holds the first chapters only.
# Screenshots are kept. The tour runs in the phone's window or the tablet's
# (the default window), its taps placed from that window's size.
#   cut_contents_xvfb_test.sh <pagewell> <artifacts dir> <EPUB writer> [phone|tablet]
set -u
exe=$1 art=$2 epub_writer=$3
. "$(dirname "$0")/xvfb_support.sh"
use_size "${4:-phone}"
xvfb_start

# A first start makes the home; the agreement then counts as accepted.
start_app "$exe" "${size_args[@]}"
stop_app
sql "insert or replace into setting(Key, Value) values('rzxy', '1');" || fail "cannot accept the agreement"
book="$work/目录.epub"
"$epub_writer" "$book" crafted=million-rows || fail "cannot write the book of a million contents rows"

# Named on the command line, the book opens: the reader's help sheet darkens
# its page; "不再提示" at its foot.
start_app "$exe" "${size_args[@]}" "$book"
await_look 120 dark 10 10 150 $((H - 10)) 0.8 || fail "the book named did not open"
tap $((W / 2)) $((H - 25))
shot reader-page
[ "$(sql_value "select Position from book where FilePath = '目录.epub'")" = 0 ] ||
  fail "the book did not open in its first chapter"

# The menus, then the side button of the contents: below the top bar on the
# phone, halfway down on a tablet.
opened=
for _ in 1 2 3; do
  tap $((W / 2)) $((H / 2))
  peek menu-open
  probe dark "$work/menu-open.png" 0 22 $W 62 0.6 >/dev/null && { opened=1; break; }
done
[ -n "$opened" ] || fail "the menus do not open"
tap 30 $(tablet && echo 540 || echo 120)
# Rows of 60 points below the bar: "第0", the chapter read, marked, then
# "第1", "第2"... each a name of two to four characters. A list opened at a
# row tens of thousands down shows names of six characters ("第65534").
letters() { probe count "$art/$1.png" "$2" "$3" "$4" "$5" 0 0 0 90 >/dev/null; }
row() { echo $((64 + $1 * 60 + 8)) $((64 + $1 * 60 + 28)); }
await_look 60 count 8 72 40 92 0 0 0 90 || fail "the contents list nothing where their first row stands"
shot contents
letters contents 8 $(row 0 | cut -d' ' -f1) 40 $(row 0 | cut -d' ' -f2) || fail "no name in the first row"
for r in 0 1 2; do
  letters contents 50 $(row $r | cut -d' ' -f1) $((W - 60)) $(row $r | cut -d' ' -f2) &&
    fail "row $r names a chapter far down the list: the contents did not open at their top"
done
# The marked row, grey, is the first: the row under it is not.
first=$(pixel "$art/contents.png" $((W - 130)) 80)
second=$(pixel "$art/contents.png" $((W - 130)) 140)
[ "$first" != "$second" ] || fail "the first row is not marked (its colour $first is the second's)"
kill -0 "$apid" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"
echo "ok: screenshots in $art"
