#!/usr/bin/env bash
# An EPUB book whose first chapter holds a picture eight times as tall as it
# is wide (a strip: blue above a diagonal, red below), read in the real
# application under a virtual X display: the picture is shown at the page's
# width (never enlarged) from the top of each page, over several pages, the
# diagonal going on from the foot of one page to the top of the next; turned
# back, each page is the page turned from. Screenshots are kept.
#   tall_picture_xvfb_test.sh <pagewell> <artifacts dir> <EPUB writer> [phone|tablet]
set -u
exe=$1 art=$2 epub_writer=$3
. "$(dirname "$0")/xvfb_support.sh"
use_size "${4:-phone}"
xvfb_start

start_app "$exe" "${size_args[@]}"
stop_app
sql "insert or replace into setting(Key, Value) values('rzxy', '1');" || fail "cannot accept the agreement"
mkdir -p "$work/books"
book="$work/books/长图.epub"
"$epub_writer" "$book" tall-picture chapters=2 || fail "cannot write the EPUB book"

# The strip is 600 x 4800 pixels. The phone's text is 300 points wide: the
# picture shrinks to it. The tablet's is 698: the picture keeps its 600,
# centred.
if tablet; then pic_x=89 pic_w=600; else pic_x=10 pic_w=300; fi
foot=$((H - 25)) # above the status line

start_app "$exe" "${size_args[@]}" "$book"
await_look 60 dark 10 10 150 $((H - 10)) 0.8 || fail "the book named did not open"
# "不再提示" at the foot of the help sheet.
click $((W / 2)) $((H - 25))
settle
shot page-1

# picture_row <shot> <y>: "left right boundary" of the picture on that row
# (where its blue ends and its red begins), or nothing where it is not.
picture_row() {
  local blue red left right boundary
  blue=$(probe runs "$art/$1.png" "$2" 0 "$W" 38 77 204 40)
  red=$(probe runs "$art/$1.png" "$2" 0 "$W" 200 40 40 40)
  [ -n "$blue$red" ] || return 0
  if [ -n "$blue" ]; then left=${blue%%-*} boundary=${blue##*-}; else left=${red%%-*} boundary=$left; fi
  if [ -n "$red" ]; then right=${red##*-}; else right=$boundary; fi
  echo "$left $right $boundary"
}
# The picture's rows on a page: its points of either colour down its left edge.
band_rows() {
  local b r
  b=$(probe count "$art/$1.png" $((pic_x + 1)) 0 $((pic_x + 2)) "$foot" 38 77 204 40)
  r=$(probe count "$art/$1.png" $((pic_x + 1)) 0 $((pic_x + 2)) "$foot" 200 40 40 40)
  echo $((b + r))
}
near() { [ $(($1 - $2)) -le "$3" ] && [ $(($2 - $1)) -le "$3" ]; }
next_page() { click $((W - 30)) $((H * 5 / 8)); settle; }
prev_page() { click 30 $((H * 5 / 8)); settle; }

# On to the picture: it starts a page of its own after the chapter's first
# paragraphs.
first=
for ((i = 2; i <= 8; i++)); do
  next_page
  shot "page-$i"
  if [ -n "$(picture_row "page-$i" 1)" ]; then first=$i; break; fi
done
[ -n "$first" ] || fail "no page begins with the picture"
set -- $(picture_row "page-$first" 1)
near "$1" "$pic_x" 1 && near "$2" $((pic_x + pic_w)) 1 ||
  fail "the picture's first page shows it from $1 to $2, not at the page's width ($pic_x to $((pic_x + pic_w)))"
near "$3" "$2" 3 || fail "the picture's first page does not start at its top (the diagonal at $3)"

# Page by page: the picture from each page's top at the page's width, the
# diagonal at the top of each page where the page before left it (it moves
# an eighth of a point left for each point down).
pages=("page-$first")
boundary=$3
rows=$(band_rows "page-$first")
over "$rows" $((foot * 3 / 4)) || fail "the picture's first page shows only $rows of its rows"
for ((i = first + 1; i <= first + 12; i++)); do
  next_page
  shot "page-$i"
  row=$(picture_row "page-$i" 1)
  [ -n "$row" ] || break
  set -- $row
  near "$1" "$pic_x" 1 && near "$2" $((pic_x + pic_w)) 1 ||
    fail "page $i shows the picture from $1 to $2, not at the page's width"
  want=$((boundary - rows / 8))
  near "$3" "$want" 3 || fail "page $i takes the picture up at the diagonal's $3, not where the page before left it ($want)"
  boundary=$3
  rows=$(band_rows "page-$i")
  pages+=("page-$i")
done
[ "${#pages[@]}" -ge 4 ] || fail "the picture took ${#pages[@]} pages, not four or more"
# Past it, the chapter's text goes on.
check "the page after the picture shows text" dark "page-$i" 10 10 150 "$foot" 0.002

# Turned back through it, each page is the page turned from.
for ((k = ${#pages[@]} - 1; k >= 0; k--)); do
  prev_page
  shot "back-${pages[k]}"
  check "turned back, ${pages[k]} again" same "${pages[k]}" "back-${pages[k]}" 0 0 $W "$foot"
done
kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"
echo "ok: the picture over ${#pages[@]} pages; screenshots in $art"
