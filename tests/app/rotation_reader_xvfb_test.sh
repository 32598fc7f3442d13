#!/usr/bin/env bash
# The reading screen of the real application turned under a virtual X display:
# a long TXT book from the local shelf with its help sheet, its page, the
# menus, the settings panel and its colour box, the percent slider, the
# contents and the bookmarks each turn to landscape left, never upside down,
# to landscape right and back to portrait showing what they showed; the help
# sheet, the page, the menus, the colour box, the slider, the contents and the
# bookmarks opened afresh in each landscape show what the turned ones showed.
# Turned while a page slides after a tap, while a finger drags a page and
# while the menus slide in or out, the reader settles on a page it would show
# turned while still (the page, or the next one, never one further) laid out
# for the turned screen, as it does turned while a finger holds a page's
# corner curled. With the menu's rotation lock on, and while the page scrolls
# by itself, the reader stays in portrait; once a tap ends the scrolling, the
# turns refused meanwhile are gone and the next turns go from portrait.
# Screenshots of every orientation are kept.
#   rotation_reader_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
set -u
bin=$1 art=$2 src=$3
exe=$bin/pagewell
. "$(dirname "$0")/xvfb_support.sh"
. "$(dirname "$0")/rotation_support.sh"
use_size "${4:-phone}"
set_orient P
xvfb_start

seed_local_book "$bin/pw_write_poetry_book" 'hongloumeng-gb2312'
start_app "$exe" "${size_args[@]}"
# The bottom bar's buttons, 58 points apart on the phone and 88 on a tablet,
# wherever the interface stands.
ibar_button() { itap $((IW / 2 + ($1 - 2) * $(tablet && echo 88 || echo 58))) $((IH - 27)); }
# A tap low on the page's right, beside every panel: closes the menus.
iaside() { itap $((IW - 30)) $((IH * 5 / 6)); }
# The menus open by a tap in the middle (again, should the first come while a
# closing menu still takes it); their top bar is dark.
menu_shown() {
  peek menu-open
  case $orient in
    P) probe dark "$work/menu-open.png" 0 22 $W 62 0.6 ;;
    L) probe dark "$work/menu-open.png" $((W - 62)) 0 $((W - 22)) $H 0.6 ;;
    R) probe dark "$work/menu-open.png" 22 0 62 $H 0.6 ;;
  esac >/dev/null
}
iopen_menu() {
  for _ in 1 2 3; do
    itap $((IW / 2)) $((IH / 2))
    menu_shown && return 0
  done
  fail "the menus do not open"
}
# Page turns by a tap at the page's right or left edge.
inext() { itap $((IW - 30)) $((IH * 5 / 8)); }
iprev() { itap 30 $((IH * 5 / 8)); }
# back_to_first_page: in portrait, the percent slider let go past the start
# of its track shows the book's first page again.
back_to_first_page() {
  local x0=$(((W - 300) / 2)) y=$((H - 99 + 50))
  iopen_menu
  ibar_button 3
  drag_window $((x0 + 150)) $y $((x0 + 20)) $y
  itap $((W / 2)) $((H / 4))
  peek page-now
  probe same "$art/reader-page.png" "$work/page-now.png" 0 20 $W $H >/dev/null || {
    cp "$work/page-now.png" "$art/not-the-first-page.png"
    fail "the first page does not come back"
  }
}

# The book's dark blue cover, wherever the turned shelf put it: the window
# point in the middle of its points.
cover_at() {
  python3 - "$xvfb_dir" "$1" "$W" "$H" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from pixels import load
img, w, h = load(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
pts = [(x, y) for y in range(0, h, 2) for x in range(0, w, 2)
       for r, g, b in [img(x, y)] if b - r > 20 and r < 115 and g < 130]
if len(pts) < 50:
    sys.exit(1)
xs, ys = sorted(p[0] for p in pts), sorted(p[1] for p in pts)
print(xs[len(xs) // 2], ys[len(ys) // 2])
PY
}
# reopen_book [picture]: back to the shelf by the menu's "书架" and the book
# again, in the landscape shown: the page is laid out afresh for the turned
# screen (the turned picture of the page, or of what covers it, waited for).
reopen_book() {
  local xy
  iopen_menu
  itap 29 42
  peek shelf-turned
  xy=$(cover_at "$work/shelf-turned.png") || fail "no book cover on the turned shelf"
  # The book opens a little after the tap.
  click $xy
  await_alike "${1:-reader-page}-$(side)" || fail "the book opened again in landscape $(side) never showed ${1:-reader-page}-$(side)"
}

show_local_shelf
click $tile
# The help sheet darkens the page of a first opening.
await_look 60 dark 10 10 150 $((H - 10)) 0.8 || fail "the book did not open"
# A touch beside "不再提示" takes the sheet away without keeping it away: the
# book opened again shows it again.
help_again() { itap $((IW / 2)) $((IH / 2)); reopen_book reader-help; }
turn_screen reader-help help_again
# "不再提示" at the sheet's foot.
tap $((W / 2)) $((H - 25))
turn_screen reader-page reopen_book

# ---- The pages a turn in motion may end on ----------------------------------
# Turned while still: the first page (reader-page-left), the second page of
# portrait (reader-ppage2-left) and the second page of the landscape
# (reader-page2-left), with what each shows turned back to portrait.
press Right
set_orient L
inext
shot reader-page2-left
press Left
set_orient P
shot reader-page2-left-back
press Right
set_orient L
shot reader-page2-left-again
alike "the second landscape page turned away and back" reader-page2-left reader-page2-left-again
iprev
shot reader-page-left-again
alike "the first landscape page, back a page" reader-page-left reader-page-left-again
press Left
set_orient P
# Paged back, the reader holds only the text before the page it left (it
# went back across the start of its chunk): the second portrait page is
# taken from the book's start again, as the pages turned in motion are.
back_to_first_page
inext
shot reader-ppage2
press Right
set_orient L
shot reader-ppage2-left
press Left
set_orient P
back_to_first_page
# alike_page <what> <name>: the settled landscape picture shows one of those
# pages, and its turn back to portrait what that page shows there.
alike_page() {
  local what=$1 name=$2 i refs=(reader-page reader-ppage2 reader-page2-left-back) lrefs=(reader-page-left reader-ppage2-left reader-page2-left) out found=
  set_orient L
  settle
  shot "$name"
  for i in 0 1 2; do
    if out=$(resembles "${lrefs[$i]}" "$name"); then found=$i; break; fi
  done
  if [ -z "$found" ]; then
    mismatch "$what: $name shows none of ${lrefs[*]}"
    press Left
    set_orient P
    return 0
  fi
  echo "alike: ${lrefs[$found]} $name: $out"
  press Left
  set_orient P
  shot "$name-back"
  alike "$what, turned back to portrait" "${refs[$found]}" "$name-back"
}

# ---- Turns while a page moves -------------------------------------------------
# A tap at the right slides the next page in; the device turns as it starts.
xdotool mousemove --window "$win" $((W - 30)) $((H * 5 / 8)) click 1 $(turn_key Right)
glance reader-slide-turned-moving
alike_page "turned as a page slid in after a tap" reader-slide-turned
back_to_first_page
# A finger drags the page half-way and rests, still down, as the device
# turns; then it lifts.
turn_mid_drag reader-drag-turned $((W - 20)) $((H / 2)) $((W / 2)) $((H / 2))
set_orient P
alike_page "turned while a finger dragged the page" reader-drag-turned
back_to_first_page

# ---- The menus, the settings panel and its colour box ----------------------
iopen_menu
# Closed again by a tap in the page's middle: in landscape the menus and
# panels cover the page's edges.
menu_again() { itap $((IW / 2)) $((IH / 2)); iopen_menu; }
turn_screen reader-menu menu_again
# Turned as the menus slide out, and as they slide in.
turn_with_tap reader-menu-close-turned reader-page $((W - 30)) $((H * 5 / 6))
turn_with_tap reader-menu-open-turned reader-menu $((W / 2)) $((H / 2))
menu_shown || fail "the menus turned as they slid in did not stay"
itap $((IW - 40)) 42
# (Its strip of page effects scrolls to the chosen one as it opens, for the
# width it opens in, and keeps its place when turned: one opened in
# landscape is not the one turned. On the phone the chosen one's place is
# past the end of the wider strip of landscape, which keeps its offset
# within its buttons, so that turned back upright it would show a place
# other than the one it opened at: it is drawn back to its start first.)
if ! tablet; then
  drag_window 100 229 300 229 5
  drag_window 100 229 300 229 5
fi
turn_screen reader-panel
click 90 178
settle
# The box and the panel's "背景颜色" stand where they do in portrait: closed
# by its "确定", the box opens again over the panel as it was turned.
colour_box_again() { itap 212 258; itap 90 178; }
turn_screen reader-colour-box colour_box_again
# Its "确定" keeps the colour as it was; a tap beside closes the menus.
tap 212 258
iaside

# ---- The percent slider ----------------------------------------------------
iopen_menu
ibar_button 3
slider_again() { itap $((IW / 2)) $((IH / 4)); iopen_menu; ibar_button 3; }
turn_screen reader-slider slider_again
itap $((W / 2)) $((H / 4))

# ---- The contents and the bookmarks -----------------------------------------
iopen_menu
# The chapter button at the left: below the top bar on the phone, halfway
# down on a tablet. The chapters are read from the book at its first opening.
tap 30 $(tablet && echo 540 || echo 120)
await_look 40 ink 10 150 250 $((H - 10)) || fail "the contents show no chapters"
# contents_again [tab]: the list left by its "返回阅读" and opened again by
# the chapter button, where it stands in portrait too, then the tab (0 the
# contents, 1 the bookmarks) tapped; the turned picture is waited for.
contents_again() {
  itap 30 42
  iopen_menu
  itap 30 $(tablet && echo 540 || echo 120)
  [ "${1:-0}" = 1 ] && itap $((3 * IW / 4)) $((IH - 25))
  local tab
  tab=$([ "${1:-0}" = 1 ] && echo bookmarks || echo contents)
  await_alike "reader-$tab-$(side)" || fail "the $tab opened again in landscape $(side) never showed reader-$tab-$(side)"
}
turn_screen reader-contents contents_again
tap $((3 * W / 4)) $((H - 25))
turn_screen reader-bookmarks contents_again 1
tap $((W / 4)) $((H - 25))
# A chapter picked: the list closes on its page.
tap 120 310
shot reader-jumped

# ---- The rotation lock -------------------------------------------------------
# "锁定旋转" in the top bar's right group: the menus close with a tip that
# goes after a second.
iopen_menu
tap $((W - 134)) 42
await_alike reader-jumped || fail "the menus and the tip did not go"
stays_portrait reader-locked
iopen_menu
tap $((W - 134)) 42
await_alike reader-jumped || fail "the menus and the tip did not go"
# Unlocked, the page turns again.
press Right
shot reader-unlocked-left
probe same "$art/reader-jumped.png" "$art/reader-unlocked-left.png" 0 0 $W $H >/dev/null &&
  fail "the page did not turn once the lock was off"
press Left

# ---- Scrolling by itself -----------------------------------------------------
# The panel's "自动滚屏", then "快速": the page scrolls on and refuses to turn
# until a tap ends it. It never comes to rest: its pictures are taken once
# any turn would have ended (a second of the app's clock), and compared more
# loosely than still ones.
iopen_menu
tap $((W - 40)) 42
click 79 270
shot_after reader-scroll-chosen 1
click 28 270
# The tip goes after two seconds; the page keeps moving.
shot_after reader-scrolling 2.5
shot_after reader-scrolling-on 1
probe same "$art/reader-scrolling.png" "$art/reader-scrolling-on.png" 0 0 $W $H >/dev/null &&
  fail "the page does not scroll by itself"
# Right, then left, then left again: each refused, the page stays upright.
xdotool $(turn_key Right)
shot_after reader-scrolling-held-left 1
turn_blocks=25% alike "the page scrolling by itself refused landscape left" reader-scrolling reader-scrolling-held-left
xdotool $(turn_key Left)
shot_after reader-scrolling-held-back 1
turn_blocks=25% alike "the page scrolling by itself refused the turn back" reader-scrolling reader-scrolling-held-back
xdotool $(turn_key Left)
shot_after reader-scrolling-held-right 1
turn_blocks=25% alike "the page scrolling by itself refused landscape right" reader-scrolling reader-scrolling-held-right
# bar_along <P|L|R> <picture>: the status bar, black, stands along the top of
# an interface turned that way (a strip of its left part, where it shows
# nothing, taken); the menus show it, above their top bar.
bar_along() {
  local o=$1 iw n
  if [ "$o" = P ]; then iw=$W; else iw=$H; fi
  n=$(case $o in
    P) probe count "$2" $((iw / 8)) 4 $((iw / 4)) 16 0 0 0 4 ;;
    L) probe count "$2" $((W - 16)) $((iw / 8)) $((W - 4)) $((iw / 4)) 0 0 0 4 ;;
    R) probe count "$2" 4 $((H - iw / 4)) 16 $((H - iw / 8)) 0 0 0 4 ;;
  esac)
  [ $((n * 10)) -ge $(((iw / 4 - iw / 8) * 12 * 9)) ]
}
# page_lies <P|L|R> <name>: the page stands that way: opened by a tap in the
# middle (again, should the first not open them), its menus show the status
# bar along that side (kept as <name>-menu); a second tap there closes them,
# and the page is kept as <name>.
page_lies() {
  local o seen=
  set_orient "$1"
  for _ in 1 2; do
    itap $((IW / 2)) $((IH / 2))
    shot "$2-menu"
    for o in P L R; do bar_along $o "$art/$2-menu.png" && seen=$o; done
    [ -n "$seen" ] && break
  done
  [ -n "$seen" ] || fail "$2: the menus did not open"
  [ "$seen" = "$1" ] || fail "$2: the page stands $seen, not $1"
  itap $((IW / 2)) $((IH / 2))
  shot "$2"
}
# A tap ends the scrolling and turns nothing: the refused turns are gone, and
# the next turns go from upright, left to landscape right, back, then right
# to landscape left.
tap $((W / 2)) $((H / 2))
menu_shown && iaside
page_lies P reader-scroll-ended
press Left
page_lies R reader-scroll-ended-right
press Right
page_lies P reader-scroll-ended-back
alike "the page stopped scrolling, turned to landscape right and back" reader-scroll-ended reader-scroll-ended-back
press Right
page_lies L reader-scroll-ended-left
alike "the page stopped scrolling, in both landscapes" reader-scroll-ended-right reader-scroll-ended-left 180
press Left
set_orient P

# ---- A page held mid-curl ------------------------------------------------------
# The panel's "仿真翻页" (on the phone its strip drawn back to its start
# first), then from the first page a finger lifts the page's corner half-way
# and rests there as the device turns; let go, the reader settles on a page a
# turn while still shows.
back_to_first_page
iopen_menu
tap $((W - 40)) 42
if ! tablet; then
  drag_window 100 229 300 229 5
  drag_window 100 229 300 229 5
fi
tap 203 229
# Picking the effect may close the menus, when a tap beside them would turn
# the page: the first page is brought back by the slider instead.
back_to_first_page
turn_mid_drag reader-curl-turned $((W - 20)) $((H - 40)) $((W / 2)) $((H / 2))
alike_page "turned while a finger held the page's corner" reader-curl-turned
tour_done
