#!/usr/bin/env bash
# A TXT book in English read in the real application under a virtual X
# display: its narrow letters hold about twice as many to a line as Chinese,
# its typographic quotes and apostrophes ("DON’T", “It’ll turn”) are as narrow
# as the letters around them, and each page, at the smallest letters too, is
# still full to its foot, turned forward and back (the page turned back to is
# the page that was turned from, never the book's first), also with the
# device turned to landscape. Screenshots are kept.
#   latin_pages_xvfb_test.sh <pagewell> <artifacts dir> [phone|tablet]
set -u
exe=$1 art=$2
. "$(dirname "$0")/xvfb_support.sh"
. "$(dirname "$0")/rotation_support.sh"
use_size "${3:-phone}"
xvfb_start

start_app "$exe" "${size_args[@]}"
stop_app
sql "insert or replace into setting(Key, Value) values('rzxy', '1');" || fail "cannot accept the agreement"

# A story of our own: long paragraphs of plain English prose, one a line,
# with quotes and apostrophes; before it, two short lines alike but for the
# apostrophe's kind, the typographic one and the typewriter's.
book="$work/books/The Harbour.txt"
mkdir -p "$work/books"
{
  printf 'DON’T, DON’T, DON’T\n'
  printf "DON'T, DON'T, DON'T\n"
  for ((i = 1; i <= 40; i++)); do
    printf 'Chapter %d. ' "$i"
    for ((j = 1; j <= 6; j++)); do
      printf 'The boat came in on the evening tide, low in the water and slow, and the people on the quay watched it come without a word. '
      printf '“It’ll turn before morning,” somebody said; somebody else said it always did, and didn’t look up from the nets. '
      printf 'By the time the lamps were lit the wind had risen, and the rain came across the harbour’s mouth in long grey sheets. '
    done
    printf '\n'
  done
} >"$book"

start_app "$exe" "${size_args[@]}" "$book"
await_look 60 dark 10 10 150 $((H - 10)) 0.8 || fail "the book named did not open"
# "不再提示" at the foot of the help sheet.
click $((W / 2)) $((H - 25))
settle
# The page's lowest quarter above the status line: letters there when the
# page is full, paper when the page holds half its lines.
foot=(0 $((H * 3 / 4)) $W $((H - 45)))
shot page-default
check "the first page is full to its foot" dark page-default "${foot[@]}" 0.004
# The right ends of the first two lines' letters (the ink's colour, down
# their rows): the three typographic apostrophes take about the room of the
# typewriter's, where three quotes an em wide would push the line out by
# more than two ems.
line_ends() {
  local y runs end line=-1 ends=()
  for ((y = 0; y < H / 3 && ${#ends[@]} < 2; y++)); do
    runs=$(probe runs "$art/$1.png" "$y" 0 "$W" 85 67 43 60)
    if [ -n "$runs" ]; then
      end=${runs##*-}
      [ "$end" -gt "$line" ] && line=$end
    elif [ "$line" -ge 0 ]; then
      ends+=("$line")
      line=-1
    fi
  done
  echo "${ends[@]}"
}
set -- $(line_ends page-default)
[ $# = 2 ] || fail "the first page's first two lines were not found (ends: $*)"
[ $(($1 - $2)) -le 4 ] && [ $(($2 - $1)) -le 6 ] ||
  fail "the typographic apostrophes are not as narrow as the typewriter's: the lines end at $1 and $2"
# The smallest letters, where a page holds the most: the menus, the settings
# panel, "减小字体" until the size goes no lower, and a tap beside the panels.
click $((W / 2)) $((H / 2))
settle
click $((W - 40)) 42
settle
for ((i = 0; i < 12; i++)); do tap $(tablet && echo 257 || echo $((W - 66))) 85; done
click $((W - 30)) $((H * 5 / 6))
settle
shot page-1
check "the smallest letters' first page is full to its foot" dark page-1 "${foot[@]}" 0.004
click $((W - 30)) $((H * 5 / 8))
settle
shot page-2
check "a tap on the right turns the page" differ page-1 page-2 0 0 $W $((H - 45))
check "the second page is full to its foot" dark page-2 "${foot[@]}" 0.004
click $((W - 30)) $((H * 5 / 8))
settle
shot page-3
check "the third page is full to its foot" dark page-3 "${foot[@]}" 0.004
click 30 $((H * 5 / 8))
settle
shot page-2-again
check "a tap on the left shows the page turned from" same page-2 page-2-again 0 0 $W $((H - 45))
click 30 $((H * 5 / 8))
settle
shot page-1-again
check "turned back again, the first page" same page-1 page-1-again 0 0 $W $((H - 45))

# Turned to landscape, the page is laid out again at the new width and is
# full to its foot (the interface's foot is the window's left side), and so
# is the page after it.
click $((W - 30)) $((H * 5 / 8))
settle
press Right
set_orient L
shot landscape
ix2w 0 $((IH - 45))
lfoot=($wx 0 $((W - IH * 3 / 4)) $H)
check "the landscape page is full to its foot" dark landscape "${lfoot[@]}" 0.004
itap $((IW - 30)) $((IH * 5 / 8))
settle
shot landscape-turned
check "a tap on the right turns the landscape page" differ landscape landscape-turned 0 0 $W $H
check "the landscape page after is full to its foot" dark landscape-turned "${lfoot[@]}" 0.004
itap $((IW - 30)) $((IH * 5 / 8))
settle
itap 30 $((IH * 5 / 8))
settle
shot landscape-turned-again
check "a tap on the left in landscape shows the page turned from" same landscape-turned landscape-turned-again \
  "${lfoot[0]}" 0 $W $H
press Left
set_orient P
shot portrait-again
check "back upright, a full page" dark portrait-again "${foot[@]}" 0.004
kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"
echo "ok: screenshots in $art"
