#!/usr/bin/env bash
# A store book's details in the real application under a virtual X display,
# with the stand-in site: the book found by the search, its details show its
# cover at 96 x 119 points, and the cover the store kept for it is no smaller
# than that at the screen's scale (the stand-in's cover is 120 x 160 pixels,
# so kept at exactly the place's size), on the phone as on the tablet: the
# details draw it pixel for pixel, never a smaller picture drawn up, blurred
# and blocky. Turned to landscape and back, the details show their cover as
# before. Screenshots of each are kept.
#   store_cover_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
set -u
bin=$1 art=$2 src=$3
. "$(dirname "$0")/xvfb_support.sh"
. "$(dirname "$0")/rotation_support.sh"
use_size "${4:-phone}"
set_orient P
xvfb_start

start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"
. "$(dirname "$0")/rotation_store_support.sh"

await_agreement
tap $((W / 4)) $((H - 33))

# The details of 论语 (book 1002), from the search.
main_tab 2
await_more /BookStoreAPI/CoverRecommend.ashx 0
store_tab 3
await_more /BookStoreAPI/GetSearchTops.ashx 0
search_for "论语" "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1"
settle
tap_asking $((W / 2)) 125 "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002"
kept="$data/Library/Caches/Store/1002.jpg"
wait_for '[ -s "$kept" ]' || fail "the details kept no cover for the book"
settle

# kept_size <file>: the pixels a JPEG holds, "width height", from its frame header.
kept_size() {
  python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
i = 2
while i + 9 <= len(b) and b[i] == 0xFF:
    m, n = b[i + 1], struct.unpack(">H", b[i + 2:i + 4])[0]
    if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC):
        h, w = struct.unpack(">HH", b[i + 5:i + 9])
        print(w, h)
        break
    i += 2 + n
PY
}
set -- $(kept_size "$kept")
echo "the details' cover is kept at ${1:-?} x ${2:-?} pixels"
# The window is drawn at scale 1: the details' 96 x 119 points are as many
# pixels, and the stand-in's cover is larger than that.
[ "${1:-0}" -ge 96 ] && [ "${2:-0}" -ge 119 ] ||
  fail "the details draw their cover at 96 x 119 but it is kept at ${1:-?} x ${2:-?}"

# colourful_at <shot> <x> <y>: the window's point in the shot is in colour
# (the cover, not the grey placeholder), and prints it.
colourful_at() {
  local hi lo c
  set -- $(pixel "$art/$1.png" "$2" "$3")
  hi=$1 lo=$1
  for c in "$2" "$3"; do [ "$c" -gt "$hi" ] && hi=$c; [ "$c" -lt "$lo" ] && lo=$c; done
  echo "$*"
  [ $((hi - lo)) -gt 25 ]
}
# The cover stands at (20, 10) under the 64 points of the bars.
shot store-cover-details
c=$(colourful_at store-cover-details 60 130) || fail "the details show no cover ($c)"

# Turned to either landscape (Ctrl+Right, Ctrl+Left), the details show the
# cover at the same place of the interface; back upright, as before.
for turn in "Right L Left" "Left R Right"; do
  set -- $turn
  press "$1"
  set_orient "$2"
  shot "store-cover-details-$(side)"
  ix2w 60 130
  c=$(colourful_at "store-cover-details-$(side)" "$wx" "$wy") || fail "the details turned $(side) show no cover ($c)"
  press "$3"
  set_orient P
  shot "store-cover-details-back-$2"
  alike "the details turned and back" store-cover-details "store-cover-details-back-$2"
done
set -- $(kept_size "$kept")
[ "${1:-0}" -ge 96 ] && [ "${2:-0}" -ge 119 ] || fail "the cover kept again smaller: ${1:-?} x ${2:-?}"
tour_done
