#!/usr/bin/env bash
# The reading screen in the real application under a virtual X display,
# driven with xdotool: a TXT book opens from the local shelf, its help sheet
# goes for good, a tap turns the page, a tap in the middle opens the menus, the
# settings panel makes the letters bigger and the colour box paints the page,
# the contents jump to a chapter, and the book reopens from the shelf on the
# page it was left at. Then the settings screen's full-screen switch shows on
# return, the side button stays below the top bar when full screen is
# switched from the open panel, a reset there brings the default colours back
# to letters and paper at once, and the percent slider let go past either end
# of its track jumps there. Screenshots
# are kept and checked where their pixels carry the behaviour. The tour runs
# in the phone's window or the tablet's (the default window), its taps placed
# from that window's size.
#   reader_xvfb_test.sh <pagewell> <artifacts dir> <book writer> [phone|tablet]
set -u
exe=$1 art=$2 writer=$3
. "$(dirname "$0")/xvfb_support.sh"
use_size "${4:-phone}"
xvfb_start

seed_local_book "$writer" 'hongloumeng-gb2312'

start_app "$exe" "${size_args[@]}"
# A book opens a little after its tap.
show_local_shelf
shot shelf
click $tile
# The help sheet darkens the page when the book is open.
await_look 60 dark 10 10 150 $((H - 10)) 0.8 || fail "the book did not open"
settle
shot reader-help
if probe same "$art/shelf.png" "$art/reader-help.png" 0 0 $W $H >/dev/null; then
  fail "a tap on the book left the shelf as it was"
fi
check "the help sheet darkens the page" dark reader-help 10 10 150 $((H - 10)) 0.8
# "不再提示" at the foot of the sheet: gone now and at every later opening.
click $((W / 2)) $((H - 25))
settle
shot reader-page
# The status line under the page is drawn again every second, mostly as it
# was: that is no change, so the page settles for a stretch longer than a
# second too (within 10 s of the app's clock, not its minute).
grab - settled 1.5 10
page="0 0 $W $((H - 40))"
check "the page shows letters on paper" ink reader-page $page
click $((W - 30)) $((H * 5 / 8))
settle
shot reader-turned
check "a tap on the right turns the page" differ reader-page reader-turned $page
click $((W / 2)) $((H / 2))
settle
shot reader-menu
check "the top bar" dark reader-menu 0 22 $W 62 0.6
check "the bottom bar" dark reader-menu 0 $((H - 55)) $W $((H - 2)) 0.5
check "the status bar (clock, battery) over the page" count reader-menu 0 0 $W 19 255 255 255 40
click $((W - 40)) 42
settle
shot reader-settings
check "the settings panel" dark reader-settings 0 70 $W 290 0.5
tap 119 85
tap 119 85
shot reader-font
check "bigger letters lay the page out again" differ reader-settings reader-font 0 310 $W $((H - 40))
click 90 178
settle
shot reader-colour-picker
check "the colour box's hue strip starts red" red reader-colour-picker $((W - 30)) 33
# A drag across the colour box, which spans the window's width but for the
# hue strip.
drag_window $((140 * W / 320)) 190 $((170 * W / 320)) 190 6
tap 212 258
shot reader-colours
check "the picked colour paints the page" blue reader-colours 4 400
# The contents from the menu's side button: the book's chapters, parsed from
# the file at this first opening; a tap on one closes the list and the page
# moves to that chapter. A tap beside the panel closes the menus first.
# A tap beside the panels: low on the page's right.
aside="$((W - 30)) $((H * 5 / 6))"
click $aside
settle
# The bottom bar's jump button shows the slider over the page; a tap beside
# it closes it.
bar_button() { tap $((W / 2 + ($1 - 2) * $(tablet && echo 88 || echo 58))) $((H - 27)); }
tap $((W / 2)) $((H / 2))
bar_button 3
shot reader-slider
check "the jump slider shows" differ reader-colours reader-slider $((W / 2 - 100)) $((H - 90)) $((W / 2 + 100)) $((H - 10))
tap $((W / 2)) $((H / 4))
# The bottom bar's settings button opens the settings screen; "完成" closes it.
tap $((W / 2)) $((H / 2))
bar_button 4
shot reader-settings-screen
check "the settings screen covers the page" differ reader-colours reader-settings-screen 0 64 $W $((H - 40))
tap $((W - 36)) 42
settle
# The menus open again (a tap in the middle closes them if they stayed).
for _ in 1 2 3; do
  tap $((W / 2)) $((H / 2))
  shot reader-menu-again
  probe dark "$art/reader-menu-again.png" 0 22 $W 62 0.6 >/dev/null && break
done
# The chapter button at the left: below the top bar on the phone, halfway
# down on a tablet.
tap 30 $(tablet && echo 540 || echo 120)
await_look 40 ink 10 150 250 $((H - 10)) || fail "the contents show no chapters"
shot reader-contents
check "the contents list the chapters" ink reader-contents 10 150 250 $((H - 10))
# Opened the first time, each row shows its own line alone: the table's
# light grey separator, drawn while the list loaded, is gone from the rows.
probe count "$art/reader-contents.png" 200 66 201 $((H - 60)) 225 225 225 3 >/dev/null &&
  fail "the contents rows show the table's separator beside their own line"
# Its second tab, the bookmarks, and back to the chapters.
tap $((3 * W / 4)) $((H - 25))
shot reader-bookmarks
check "the bookmarks tab replaces the chapters" differ reader-contents reader-bookmarks 0 64 $W $((H - 50))
tap $((W / 4)) $((H - 25))
tap 120 310
settle
shot reader-jumped
check "a chapter picked in the contents moves the page" differ reader-colours reader-jumped $page
check "the picked chapter shows as a page" ink reader-jumped $page
# Closing the menus, back to the shelf by "书架", and the book again.
# The turn is left to settle whole: the page kept is the one to come back to.
tap $aside
shot reader-left
click $((W / 2)) $((H / 2))
settle
click 29 42
await_look 30 dark 0 $((H - 45)) $W $H 0.6 || fail "the shelf did not come back"
settle
shot shelf-again
click $tile
await_look 30 same "$art/reader-left.png" $page || fail "the book did not open again on the page it was left at"
settle
shot reader-reopened
check "the book reopens on the page it was left at" same reader-left reader-reopened $page
check "no help sheet any more" ink reader-reopened $page

# The settings screen's "全屏幕阅读" switch, and "完成": the page comes back
# below the status bar, its lines 20 points lower, and full screen again
# with the whole screen.
# The menus open by a tap in the middle (a second tap, should the first come
# while a closing menu still takes it).
open_menu() {
  for _ in 1 2 3; do
    tap $((W / 2)) $((H / 2))
    peek menu-open
    probe dark "$work/menu-open.png" 0 22 $W 62 0.6 >/dev/null && return 0
  done
  fail "the menus do not open"
}
settings_screen() { open_menu; bar_button 4; }
full_switch() { tap $((W - 55)) 293; }
done_button() { tap $((W - 36)) 42; settle; }
settings_screen
full_switch
shot reader-full-switched-off
done_button
shot reader-below-bar
check "the status bar shows over no page" count reader-below-bar $((W / 2 - 30)) 0 $((W / 2 + 30)) 19 255 255 255 40
check "the page comes back 20 points lower" same reader-reopened reader-below-bar 0 30 $W $((H / 2)) 20
settings_screen
full_switch
done_button
shot reader-full-again
check "full screen again, the page has the whole screen" same reader-reopened reader-full-again 0 0 $W $((H - 40))

# Full screen switched from the open reading settings panel: the side button
# hangs below the shut top bar when the menu opens again, whichever way.
if tablet; then side="2 505 55 575"; side_off="2 525 55 595"; else side="2 84 55 154"; side_off=$side; fi
for way in off on; do
  open_menu
  tap $((W - 40)) 42
  shot reader-panel-$way
  if tablet; then tap 247 270; else tap $((W - 79)) 270; fi
  open_menu
  shot reader-side-button-$way
  if [ $way = off ]; then
    check "the side button below the shut bar (full screen off)" dark reader-side-button-$way $side_off 0.6
  else
    check "the side button below the shut bar (full screen on)" dark reader-side-button-$way $side 0.6
  fi
  tap $aside
done

# The letters take a colour of their own (red, from the top of the hue
# strip); the settings screen's "重置阅读设置" then shows the page in the
# default colours at once, letters and paper alike.
open_menu
tap $((W - 40)) 42
tap 143 178
drag_window $((W - 30)) 60 $((W - 30)) 32 5
drag_window $((140 * W / 320)) 190 $((170 * W / 320)) 190 6
shot reader-red-picked
tap 212 258
tap $aside
shot reader-red-letters
check "the letters are red" count reader-red-letters 0 40 $W $((H - 40)) 207 72 72 30
settings_screen
if ! tablet; then
  # The reset row lies below the phone's window: the list is dragged up 300
  # points, slowing to a stop before the finger lifts.
  drag_window $((W / 2)) 440 $((W / 2)) 140 15
fi
shot reader-settings-list
# The brightness row's blue track (left of the switches, which are blue too
# where on); the reset row is two rows (84 points) below.
track=
for ((y = 70; y < H - 10; y += 2)); do
  if over "$(probe count "$art/reader-settings-list.png" $((W - 160)) $y $((W - 100)) $((y + 2)) 36 112 216 30)" 60; then
    track=$y
    break
  fi
done
[ -n "$track" ] || fail "no brightness row on the settings screen"
tap 100 $((track + 4 + 84))
shot reader-reset-alert
tap $((W / 2)) $((H / 2 + 40))
done_button
shot reader-reset
if probe count "$art/reader-reset.png" 0 40 $W $((H - 40)) 207 72 72 40 >/dev/null; then
  fail "red letters after the reset"
fi
check "the default paper after the reset" count reader-reset 0 40 $W $((H - 40)) 226 216 196 12
check "the default letters after the reset" count reader-reset 0 40 $W $((H - 40)) 76 60 39 12

# The percent slider let go past either end of its track, still on its
# panel: the page jumps to the book's end, then back to its first page, as
# it was at the first opening (the reset brought back the first look).
panel_x=$(((W - 300) / 2)) slider_y=$((H - 99 + 50))
slide_to() {
  open_menu
  bar_button 3
  shot "$2-open"
  drag_window $((panel_x + 150)) $slider_y "$1" $slider_y 13
  shot "$2"
  tap $((W / 2)) $((H / 4))
  settle
  shot "$2-page"
}
slide_to $((panel_x + 280)) reader-slider-past-end
check "let go past the end, the page jumps to the book's end" differ reader-reset reader-slider-past-end-page $page
check "the book's end shows its last lines" count reader-slider-past-end-page 0 20 $W 60 76 60 39 20
slide_to $((panel_x + 20)) reader-slider-past-start
check "let go past the start, the book's first page" same reader-page reader-slider-past-start-page $page
echo "PASS: $shots screenshots in $art"
