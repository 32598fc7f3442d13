#!/usr/bin/env bash
# The bookshelf, import and Wi-Fi screens of the real application turned under
# a virtual X display, with the stand-in site: the first start's agreement
# (agreed to in landscape), the store hint's arrow and bubble over the store
# tab, where a shelf opened that way puts them, after turns on the shelf and
# under another screen, and gone for good once the store tab is tapped
# (turned, the shelf tabs, the app started anew), the empty local shelf's
# guide, the import
# screen before and after it puts two books on the shelf, the Wi-Fi screen,
# the local shelf's grid, its edit mode and category menu, its list and the
# list's search; each turns to
# landscape left, refuses upside down, turns to landscape right and back to
# portrait, and where a screen can be reached in landscape it is opened there
# afresh, in each landscape, and must show what the turned one showed. The
# import and Wi-Fi screens pushed (and the import screen popped) as the
# device turns, the category menu turned as it slides in, and the grid and
# the list turned under a finger that drags them settle as the same screens
# turned while still, in landscape and back in portrait. Screenshots are kept.
#   rotation_shelf_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
set -u
bin=$1 art=$2 src=$3
. "$(dirname "$0")/xvfb_support.sh"
. "$(dirname "$0")/rotation_support.sh"
use_size "${4:-phone}"
set_orient P
xvfb_start
main_tab() { tap $((W / 8 + $1 * W / 4)) $((H - 25)); }
itab() { itap $((IW / 8 + $1 * IW / 4)) $((IH - 25)); }
iback() { itap 30 42; }

# Two books in Documents before the first start.
mkdir -p "$data/Documents"
python3 - "$data/Documents/novel.txt" <<'EOF'
import sys
text = "第一章 开端\n" + "天色渐晚，山路上行人稀少。" * 60 + "\n第二章 转折\n" + "第二天一早，雨停了。" * 60 + "\n"
open(sys.argv[1], "w", encoding="utf-8").write(text)
EOF
python3 "$src/tests/app/make_umd.py" "$data/Documents/story.umd" "石头记" "第一回" "甄士隐梦幻识通灵，贾雨村风尘怀闺秀。" \
  "第二回" "贾夫人仙逝扬州城，冷子兴演说荣国府。" || fail "no UMD book"
start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"

# The first start's agreement, then agreed to with its left button.
await_agreement
# Only a start not yet agreed to shows it with these two buttons, and a start
# stands in portrait: the about page's copy of it has one button instead.
turn_screen agreement-first
# Turned sideways, its buttons stand on the screen: 我同意 is tapped there.
press Right
set_orient L
itap $((IW / 4)) $((IH - 33))
agreed() { sql "select Value from setting where Key='rzxy'"; }
wait_for '[ "$(agreed)" = 1 ]' || fail "我同意 was out of reach in landscape"

# ---- The store hint --------------------------------------------------------
# hint_arrow <name>: the first start's hint bounces its arrow over the store
# tab, and nowhere else over the shelf (its colour counted in the boxes); the
# arrow and the bubble's body stand where a shelf opened that way puts them
# (the arrow 25 points right of the tab bar's middle, 40 on a tablet, 35
# above the tab bar, bouncing 10 down; the bubble 10 left of the middle, 98
# above it), with nothing of them beside those places.
hint_arrow() {
  local over elsewhere ax ay bx by in left right placed=1
  shot "$1"
  over=$(probe count "$art/$1.png" $(ibox $((IW / 2)) $((IH - 130)) $((3 * IW / 4 + 20)) $((IH - 49))) 230 80 40 40)
  elsewhere=$(probe count "$art/$1.png" $(ibox 0 64 "$IW" $((IH - 130))) 230 80 40 40)
  if [ "${over:-0}" -lt 100 ] || [ "${elsewhere:-1}" -gt 10 ]; then
    mismatch "$1: the hint's arrow shows over the store tab at $over points and elsewhere at $elsewhere"
  else
    echo "hint: $1: over the store tab $over points, elsewhere $elsewhere"
  fi
  if tablet; then ax=$((IW / 2 + 40)); else ax=$((IW / 2 + 25)); fi
  ay=$((IH - 49 - 35))
  in=$(probe count "$art/$1.png" $(ibox "$ax" "$ay" $((ax + 30)) $((ay + 40))) 230 80 40 40)
  left=$(probe count "$art/$1.png" $(ibox $((ax - 40)) "$ay" "$ax" $((ay + 40))) 230 80 40 40)
  right=$(probe count "$art/$1.png" $(ibox $((ax + 30)) "$ay" $((ax + 70)) $((ay + 40))) 230 80 40 40)
  if [ "${in:-0}" -lt 200 ] || [ "${left:-1}" -gt 5 ] || [ "${right:-1}" -gt 5 ]; then
    mismatch "$1: the hint's arrow is not at its place ($in points there, $left left of it, $right right of it)"
    placed=
  fi
  bx=$((IW / 2 - 10)) by=$((IH - 49 - 98))
  in=$(probe count "$art/$1.png" $(ibox $((bx + 4)) $((by + 12)) $((bx + 116)) $((by + 64))) 24 64 120 20)
  left=$(probe count "$art/$1.png" $(ibox $((bx - 30)) $((by + 12)) "$bx" $((by + 64))) 24 64 120 20)
  right=$(probe count "$art/$1.png" $(ibox $((bx + 120)) $((by + 12)) $((bx + 150)) $((by + 64))) 24 64 120 20)
  if [ "${in:-0}" -lt 3000 ] || [ "${left:-1}" -gt 10 ] || [ "${right:-1}" -gt 10 ]; then
    mismatch "$1: the hint's bubble is not at its place ($in points there, $left left of it, $right right of it)"
    placed=
  fi
  [ -n "$placed" ] && echo "hint: $1: the arrow and the bubble stand at their places"
}
hint_arrow hint-left
# However the device turned under another screen (更多), the arrow bounces
# over the store tab when the shelf shows again: turned there upright after
# the shelf showed it sideways, and sideways after it showed it upright.
itab 3
press Left
set_orient P
iback
hint_arrow hint-turned-under-back
press Right
set_orient L
hint_arrow hint-turned-left
press Left
set_orient P
hint_arrow hint-back
main_tab 3
press Right
set_orient L
iback
hint_arrow hint-turned-under-left
press Left
set_orient P
# The store tab takes the hint away, and nothing brings it back: the shelf
# shown again, turned either way, the other shelf's tab and back, and (at the
# tour's end) the app started anew.
# no_hint <name>: none of the arrow's colour over the store tab's side of the
# shelf, none of the bubble's where it stood.
no_hint() {
  local arrow bubble bx by
  shot "$1"
  arrow=$(probe count "$art/$1.png" $(ibox $((IW / 2)) $((IH - 150)) $((3 * IW / 4 + 20)) $((IH - 49))) 230 80 40 40)
  bx=$((IW / 2 - 10)) by=$((IH - 49 - 98))
  bubble=$(probe count "$art/$1.png" $(ibox "$bx" "$by" $((bx + 120)) $((by + 80))) 24 64 120 20)
  if [ "${arrow:-1}" -gt 5 ] || [ "${bubble:-1}" -gt 10 ]; then
    mismatch "$1: the store hint came back ($arrow points of its arrow, $bubble of its bubble)"
  else
    echo "hint: $1: gone"
  fi
}
main_tab 2
tap 30 42
no_hint hint-gone
press Right
set_orient L
no_hint hint-gone-left
press Left
press Left
set_orient R
no_hint hint-gone-right
press Right
set_orient P
main_tab 1
main_tab 0
no_hint hint-gone-tabs

# ---- The empty local shelf, the import and the Wi-Fi screens ---------------
main_tab 1
turn_screen local-empty eval 'itab 0; itab 1'
tap $((W / 2)) $((H / 2 + 10))
turn_screen import eval 'iback; itap $((IW / 2)) $((IH / 2 + 10))'
tap $((W - 42)) 42
turn_screen wifi eval 'iback; itap $((IW - 42)) 42'
tap 30 42
# Pushed and turned in one breath, each screen is laid out for the turned
# screen, and for portrait again when turned back; popped and turned, so is
# the screen uncovered.
turn_with_tap import-pop-turned local-empty 30 42
turn_with_tap import-push-turned import $((W / 2)) $((H / 2 + 10))
turn_with_tap wifi-push-turned wifi $((W - 42)) 42
tap 30 42
turn_when_moving wifi-push-turned-late wifi $((W - 42)) 42 0 64 $W $H
# Back to the shelf, and an import screen pushed while still.
tap 30 42
tap 30 42
tap $((W / 2)) $((H / 2 + 10))
# The import screen's rows put the two books on the shelf.
for y in 86 98 110 122 134 146 158 170 182 194 206 218 230; do
  import_tap "$y"
  [ "$(local_books)" = 2 ] && break
done
[ "$(local_books)" = 2 ] || fail "the import screen did not put both books on the shelf"
# Only an empty shelf leads to the import screen: with the books on it, the
# screen reads Documents and the shelf anew when its Wi-Fi screen goes.
turn_screen import-added eval 'itap $((IW - 42)) 42; iback'
tap 30 42

# ---- The local shelf -------------------------------------------------------
main_tab 1
turn_screen local-grid eval 'itab 0; itab 1'
# A drag across the grid's page, turned before the finger lifts: the page
# goes back where it was, laid out for the turned screen.
turn_mid_drag local-grid-dragged $((W / 3)) $((H / 2)) $((W * 2 / 3)) $((H / 2))
alike "the grid dragged and turned, let go" local-grid-left local-grid-dragged
press Left
set_orient P
shot local-grid-dragged-back
alike "the grid dragged and turned, back in portrait" local-grid local-grid-dragged-back
tap $((W - 36)) 42
turn_screen local-grid-edit eval 'itap $((IW - 36)) 42; itap $((IW - 36)) 42'
tap $((W - 36)) 42
tap $((W / 2)) 42
# The menu stands centred, 250 points wide on the phone and 500 on a tablet;
# its close button at its title's left shuts it, the shelf's title opens it.
if tablet; then menu_w=500; else menu_w=250; fi
menu_x=$(((W - menu_w) / 2))
turn_screen local-category-menu eval 'itap $(((IW - menu_w) / 2 + 35)) 78; itap $((IW / 2)) 42'
tap $((menu_x + 35)) 78
# The menu turned while it slides in.
turn_with_tap local-category-menu-turned local-category-menu $((W / 2)) 42
tap $((menu_x + 35)) 78
tap 36 42
turn_screen local-list eval 'itab 0; itab 1'
# The list's search bar above its first row, pulled into sight.
idrag $((W / 2)) 120 260
turn_screen local-list-search eval 'itab 0; itab 1; idrag $((IW / 2)) 120 260'
# A drag down the list turned before the finger lifts: it settles as the
# list left alone does, its search bar shown or not.
itab 0
itab 1
turn_mid_drag local-list-dragged $((W / 2)) 120 $((W / 2)) 260
alike_either "the list dragged and turned, let go" local-list-dragged local-list-search-left local-list-left

# ---- The app started anew: the store hint stays gone -----------------------
press Left
set_orient P
kill "$app"
wait_for 'ended "$app"' || fail "the app did not end"
stop_app
start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"
settle
main_tab 0
no_hint hint-gone-restarted
tour_done
