#!/usr/bin/env bash
# An EPUB book of short chapters (a heading and eight paragraphs each, a
# little more than a tablet's page) read in the real application under a
# virtual X display: turned from its first page into its fifth chapter and
# back to its first page, each page turned back to is the page turned
# forward to there (the place the app keeps, and the page's pixels), also
# each chapter's last page, entered going back: its text shows once, its
# last lines on the page they ended on going forward. Then the device
# turned to landscape, forward into the second chapter and back again, and
# upright again. Then, at the phone's size, a UMD book of short chapters
# forward and back the same way. The app runs with its repaint check on;
# screenshots are kept.
#   back_pages_xvfb_test.sh <pagewell> <artifacts dir> <EPUB writer> [phone|tablet]
set -u
exe=$1 art=$2 epub_writer=$3
. "$(dirname "$0")/xvfb_support.sh"
. "$(dirname "$0")/rotation_support.sh"
use_size "${4:-phone}"
set_orient P
xvfb_start

# A first start makes the home; the agreement then counts as accepted.
start_app "$exe" "${size_args[@]}"
stop_app
sql "insert or replace into setting(Key, Value) values('rzxy', '1');" || fail "cannot accept the agreement"
book="$work/短章.epub"
"$epub_writer" "$book" crafted=paragraph-chapters || fail "cannot write the book"

# Named on the command line, the book opens at its first page: the help
# sheet darkens it; "不再提示" at its foot.
start_app "$exe" "${size_args[@]}" "$book"
await_look 120 dark 10 10 150 $((H - 10)) 0.8 || fail "the book named did not open"
tap $((W / 2)) $((H - 25))
# The place the app keeps: the chapter and where its page begins.
book_file=短章.epub
place() { sql_value "select Position || ' ' || Position2 from book where FilePath = '$book_file'"; }
wait_for '[ "$(place)" = "0 0" ]' || fail "the book did not open at its first page but at $(place)"

# turn_page <next|back> <shot name>: a tap on the page's right or left; the
# turn is done once the app keeps the new place (a chapter still being read
# is waited for), and the screen settled.
turn_page() {
  local before
  before=$(place)
  if [ "$1" = next ]; then itap $((IW - 30)) $((IH * 5 / 8)); else itap 30 $((IH * 5 / 8)); fi
  wait_for '[ "$(place)" != "$before" ]' || fail "a turn ($1) from $before did not turn"
  settle
  shot "$2"
}
# The page without the status bar above it and the status line below it.
page_box() {
  case $orient in
    P) echo "0 20 $W $((H - 45))" ;;
    L) echo "45 0 $((W - 20)) $H" ;;
  esac
}

# through <name> <last chapter>: forward from the page shown to the first
# page of the chapter, then back page by page to where it began: each page
# back is the one forward at the same place, pixel for pixel.
through() {
  local name=$1 last=$2 i n
  local places=("$(place)")
  shot "$name-forward-0"
  for ((n = 1; n < 200; n++)); do
    turn_page next "$name-forward-$n"
    places+=("$(place)")
    check "a turn forward shows another page" differ "$name-forward-$((n - 1))" "$name-forward-$n" $(page_box)
    [ "$(place)" = "$last 0" ] && break
  done
  [ "$(place)" = "$last 0" ] || fail "$name: never reached the first page of chapter $last"
  for ((i = n - 1; i >= 0; i--)); do
    turn_page back "$name-back-$i"
    [ "$(place)" = "${places[$i]}" ] ||
      fail "$name: turned back to $(place), where the page turned forward to was ${places[$i]}"
    check "$name: the page turned back to at ${places[$i]} is the one turned forward to" \
      same "$name-forward-$i" "$name-back-$i" $(page_box)
  done
}

through portrait 4
check "the first page shows letters" ink portrait-back-0 $(page_box)

# Landscape: the page laid out again at the new width, then forward into
# the second chapter and back.
press Right
set_orient L
wait_for '[ "$(place)" = "0 0" ]' || fail "turned, the first page moved to $(place)"
through landscape 1
press Left
set_orient P
shot portrait-again
[ "$(place)" = "0 0" ] || fail "upright again, the first page moved to $(place)"
check "upright again, the first page" same portrait-back-0 portrait-again $(page_box)
kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"

# At the phone's size, a UMD book of short chapters (half a page to three
# pages), named on the command line: forward from its first page into its
# fifth chapter and back, each page turned back to is the page turned
# forward to, each chapter's last page too.
if ! tablet; then
  stop_app
  umd="$work/短章.umd"
  # The fifth chapter's content offset: the place its first page is kept at.
  last=$(python3 - "$(dirname "$0")/make_umd.py" "$umd" <<'EOF'
import subprocess, sys
def paragraph(c, p):
    return "\u3000\u3000" + "".join(chr(0x4E00 + (c * 997 + p * 61 + k) % 20000) for k in range(48)) + "\n"
args, offset = [], 0
for c, paragraphs in enumerate([2, 6, 11, 3, 4]):
    text = "".join(paragraph(c, p) for p in range(paragraphs))
    if c == 4:
        print(offset)
    offset += 2 * len(text)
    args += ["第%d章" % (c + 1), text]
subprocess.run([sys.executable, sys.argv[1], sys.argv[2], "短章"] + args, check=True)
EOF
  ) || fail "cannot write the UMD book"
  book_file=短章.umd
  start_app "$exe" "${size_args[@]}" "$umd"
  # The book's row is written once the app has taken the file in.
  on_shelf() { [ "$(sql_value "select count(*) from book where FilePath = '$book_file'")" = 1 ]; }
  wait_for on_shelf || fail "the UMD book named did not come onto the shelf"
  wait_for '[ "$(place)" = "0 0" ]' || fail "the UMD book did not open at its first page but at $(place)"
  settle
  through umd "$last"
  check "the UMD book's first page shows letters" ink umd-back-0 $(page_box)
  kill -0 "$app" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"
fi
echo "ok: screenshots in $art"
