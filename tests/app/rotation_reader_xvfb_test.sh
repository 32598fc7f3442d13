#!/usr/bin/env bash
# The reading screen of the real application turned under a virtual X display:
# a long TXT book from the local shelf with its help sheet, its page, the
# menus, the settings panel and its colour box, the percent slider, the
# contents and the bookmarks each turn to landscape left, never upside down,
# to landscape right and back to portrait showing what they showed; the page
# opened afresh in landscape shows what the turned one showed. With the
# menu's rotation lock on, and while the page scrolls by itself, the reader
# stays in portrait. Screenshots of every orientation are kept.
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
settle() { still 0.4 25; }
# The bottom bar's buttons, 58 points apart on the phone and 88 on a tablet.
bar_button() { tap $((W / 2 + ($1 - 2) * $(tablet && echo 88 || echo 58))) $((H - 27)); }
# A tap low on the page's right, beside every panel: closes the menus.
aside() { tap $((W - 30)) $((H * 5 / 6)); }
# The menus open by a tap in the middle (again, should the first come while a
# closing menu still takes it).
open_menu() {
  for _ in 1 2 3; do
    tap $((W / 2)) $((H / 2))
    peek menu-open
    probe dark "$work/menu-open.png" 0 22 $W 62 0.6 >/dev/null && return 0
  done
  fail "the menus do not open"
}

show_local_shelf
settle
click $tile
# The help sheet darkens the page of a first opening.
await_look 60 dark 10 10 150 $((H - 10)) 0.8 || fail "the book did not open"
settle
turn_screen reader-help
# "不再提示" at the sheet's foot.
click $((W / 2)) $((H - 25))
settle
turn_screen reader-page
# Back to the shelf and the book again, all in landscape: the page is laid
# out afresh for the turned screen.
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
open_cover() {
  local xy
  peek shelf-turned
  xy=$(cover_at "$work/shelf-turned.png") || fail "no book cover on the turned shelf"
  click $xy
  sleep 1
}
fresh_left reader-page eval 'itap $((IW / 2)) $((IH / 2)); itap 29 42; sleep 1; still 0.4 25; open_cover'

# ---- The menus, the settings panel and its colour box ----------------------
open_menu
turn_screen reader-menu
tap $((W - 40)) 42
turn_screen reader-panel
click 90 178
settle
turn_screen reader-colour-box
# Its "确定" keeps the colour as it was; a tap beside closes the menus.
tap 212 258
aside
settle

# ---- The percent slider ----------------------------------------------------
open_menu
bar_button 3
turn_screen reader-slider
tap $((W / 2)) $((H / 4))
settle

# ---- The contents and the bookmarks -----------------------------------------
open_menu
# The chapter button at the left: below the top bar on the phone, halfway
# down on a tablet.
tap 30 $(tablet && echo 540 || echo 120)
for _ in $(seq 40); do
  peek contents
  probe ink "$work/contents.png" 10 150 250 $((H - 10)) >/dev/null && break
  sleep 0.5
done
turn_screen reader-contents
tap $((3 * W / 4)) $((H - 25))
turn_screen reader-bookmarks
tap $((W / 4)) $((H - 25))
# A chapter picked: the list closes on its page.
tap 120 310
settle
shot reader-jumped

# ---- The rotation lock -------------------------------------------------------
# "锁定旋转" in the top bar's right group: the menus close with a tip.
open_menu
tap $((W - 134)) 42
sleep 1.5
settle
stays_portrait reader-locked
open_menu
tap $((W - 134)) 42
sleep 1.5
settle
aside_if_menu() { peek m; probe dark "$work/m.png" 0 22 $W 62 0.6 >/dev/null && aside; return 0; }
aside_if_menu
# Unlocked, the page turns again.
press Right
shot reader-unlocked-left
probe same "$art/reader-jumped.png" "$art/reader-unlocked-left.png" 0 0 $W $H >/dev/null &&
  fail "the page did not turn once the lock was off"
press Left

# ---- Scrolling by itself -----------------------------------------------------
# The panel's "自动滚屏", then "快速": the page scrolls on and refuses to turn
# until a tap ends it. The page moves under the looks, so the pictures are
# compared more loosely than still ones.
open_menu
tap $((W - 40)) 42
tap 79 270
sleep 0.5
settle
tap 28 270
# The tip goes after two seconds; the page keeps moving.
sleep 2.5
shot reader-scrolling
sleep 1
peek scrolling-on
probe same "$art/reader-scrolling.png" "$work/scrolling-on.png" 0 0 $W $H >/dev/null &&
  fail "the page does not scroll by itself"
xdotool key --clearmodifiers ctrl+Right
sleep 1
shot reader-scrolling-held-left
turn_tolerance=25 alike "the page scrolling by itself refused landscape left" reader-scrolling reader-scrolling-held-left
xdotool key --clearmodifiers ctrl+Left
sleep 1
xdotool key --clearmodifiers ctrl+Left
sleep 1
shot reader-scrolling-held-right
turn_tolerance=25 alike "the page scrolling by itself refused landscape right" reader-scrolling reader-scrolling-held-right
xdotool key --clearmodifiers ctrl+Right
sleep 0.5
click $((W / 2)) $((H / 2))
sleep 1
settle
aside_if_menu
shot reader-scroll-ended
press Right
set_orient L
shot reader-scroll-ended-left
probe same "$art/reader-scroll-ended.png" "$art/reader-scroll-ended-left.png" 0 0 $W $H >/dev/null &&
  fail "the page did not turn once it stopped scrolling"
press Left
set_orient P
kill -0 "$app" 2>/dev/null || fail "the app died"
echo "ok: screenshots in $art"
