#!/usr/bin/env bash
# The vertical push turn in the real application under a virtual X display,
# driven with xdotool: a TXT book opens from the local shelf, the settings
# panel picks "上下滑动", and a finger held half-way through an upward drag
# shows the two pages pushed along together, the split line between them and
# the status line drawn over the incoming page; let go, the turn settles on
# the next page. The tour runs in the phone's window or the tablet's (the
# default window), its taps placed from that window's size.
#   push_xvfb_test.sh <pagewell> <artifacts dir> <book writer> [phone|tablet]
set -u
exe=$1 art=$2 writer=$3
. "$(dirname "$0")/xvfb_support.sh"
use_size "${4:-phone}"
xvfb_start

seed_local_book "$writer" '诗书'

start_app "$exe" "${size_args[@]}"
show_local_shelf
click $tile
await_look 60 dark 10 10 150 $((H - 10)) 0.8 || fail "the book did not open"
# "不再提示" at the foot of the help sheet.
tap $((W / 2)) $((H - 25))
shot push-page
page="0 0 $W $((H - 40))"
check "the page shows letters on paper" ink push-page $page

# The menus, the settings panel, and its turn row (under the panel's 20-point
# status bar, the row starts 190 points down). On the phone the row's strip
# is narrower than its six buttons: it is dragged left to its end first.
tap $((W / 2)) $((H / 2))
tap $((W - 40)) 42
row=229
if ! tablet; then
  drag_window 300 $row 100 $row 5
  drag_window 300 $row 100 $row 5
fi
shot push-settings
# The sixth button, "上下滑动", 88 points after the fifth in the strip that
# starts 75 points in: its middle on the tablet, the strip's right end on the
# phone once dragged.
if tablet; then tap $((75 + 5 * 88 + 40)) $row; else tap $((W - 40)) $row; fi
shot push-chosen
check "the settings panel is gone" same push-page push-chosen $page

# A finger held on its way up: the next page follows it from below.
drag_window $((W / 2)) $((H - 80)) $((W / 2)) $((H / 2)) $(((H / 2 - 80) / 20)) hold
shot push-held
check "the pages move up with the finger" differ push-page push-held $page
lift
shot push-turned
check "let go, the next page stays" differ push-page push-turned $page
check "the turned page shows letters" ink push-turned $page
echo "PASS: $shots screenshots in $art"
