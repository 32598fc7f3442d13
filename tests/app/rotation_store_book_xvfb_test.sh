#!/usr/bin/env bash
# A book of the online store of the real application turned under a virtual
# X display, with the stand-in site: logged in, the book found by the search
# and its details shown, then its site chapter list, the reader's
# interactions for that book (their first page, 我要打赏 and its list of
# amounts) and the purchase screen's two pages. Each turns to landscape
# left, never upside down, to landscape right and back to portrait showing
# what it showed; where a screen can be reached in landscape it is opened
# afresh there and shows what the turned one showed (我要打赏's list of
# amounts to the point), and a screen turned while another covers it shows
# once uncovered what it shows turned while shown. Screens pushed as the
# device turns (the chapter list, the interactions) are laid out for the
# turned screen, and for portrait once turned back. Screenshots of every
# orientation are kept. (The store's other screens turn in
# rotation_store_xvfb_test.sh: the two run side by side.)
#   rotation_store_book_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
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

# ---- Logged in, the book's details from the search ---------------------------
n=$(requests /BookStoreAPI/CoverRecommend.ashx)
main_tab 2
await_more /BookStoreAPI/CoverRecommend.ashx "$n"
n=$(requests /BookStoreAPI/GetUserInfo.ashx)
store_tab 2
await_more /BookStoreAPI/GetUserInfo.ashx "$n"
n=$(requests "/BookStoreAPI/GetBookCase.ashx?t=0")
fill_login
click $((W / 2)) 203
await_more "/BookStoreAPI/GetBookCase.ashx?t=0" "$n"
store_tab 3
await_more /BookStoreAPI/GetSearchTops.ashx 0
search_for "论语" "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1"
settle
tap_asking $((W / 2)) 125 "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002"
# The details turned, for the screens pushed over them to uncover.
turn_screen store-details

# ---- The site chapter list, the reader's interactions ------------------------
# "目录", the left one of the two buttons under the cover.
list_x=$((20 + (W - 50) / 4))
tap_asking "$list_x" 229 "/Client/IGetBookInfo.aspx?bookid=1002"
turn_screen site-chapter-list eval 'uncover store-details; itap $((20 + (IW - 50) / 4)) 229'
back
turn_with_tap site-chapter-list-push-turned site-chapter-list "$list_x" 229
# The first chapter, free, opens in the reader (a little after the tap); its
# help sheet goes.
click $((W / 2)) 128
await_look 30 dark 10 10 150 $((H - 10)) 0.8 || fail "the first chapter did not open"
tap $((W / 2)) $((H - 25))
open_site_menu() {
  for _ in 1 2 3; do
    tap $((W / 2)) $((H / 2))
    peek site-menu
    probe dark "$work/site-menu.png" 0 22 $W 62 0.6 >/dev/null && return 0
  done
  fail "the reader's menus do not open"
}
open_site_menu
# The interaction button under the chapter button.
act_y=$(tablet && echo 640 || echo 216)
tap_asking 30 "$act_y" "IGetInteraction.aspx?BookId=1002"
# Back in the reader, its menus opened and the interaction button again.
interactions_again() {
  iback
  for _ in 1 2 3; do
    itap $((IW / 2)) $((IH / 2))
    peek site-menu
    probe dark "$work/site-menu.png" $(ibox 0 22 "$IW" 62) 0.6 >/dev/null && break
  done
  itap_asking 30 "$act_y" "IGetInteraction.aspx?BookId=1002"
}
turn_screen interactions interactions_again
# 我要打赏, the second tab (140 points wide, under the navigation bar): its
# list of amounts stands 5 points right of the page's middle, turned as on
# the page opened afresh in each landscape, and back upright as before.
tip_again() {
  interactions_again
  itap 210 79
}
# (The screen shown was opened in landscape and turned: it is opened afresh
# upright first.)
interactions_again
tap 210 79
turn_screen interactions-tip tip_again
# amounts_left <picture> <P|L>: the left edge of the list of amounts in the
# picture, in points from the interface's left: the first column of its grey
# rim along the list's middle (20 high, 41 below the tabs), looked for from
# 15 points left of where a page opened at that width puts it.
amounts_left() {
  local was=$orient x n
  set_orient "$2"
  for ((x = (IW - 190) / 2 - 15; x < (IW - 190) / 2 + 15; x++)); do
    n=$(probe count "$art/$1.png" $(ibox "$x" 140 $((x + 1)) 152) 160 160 160 30)
    [ "${n:-0}" -ge 6 ] && break
  done
  set_orient "$was"
  echo "$x"
}
# Turned to landscape as opened there, and back upright as opened upright,
# to the point (the pictures' blocks cannot tell a few points).
for pair in "interactions-tip-left L interactions-tip-left-fresh" "interactions-tip-back P interactions-tip"; do
  set -- $pair
  turned=$(amounts_left "$1" "$2") calm=$(amounts_left "$3" "$2")
  set_orient "$2"
  if [ "$turned" != "$calm" ] || [ $((calm - (IW - 190) / 2)) -lt -1 ] || [ $((calm - (IW - 190) / 2)) -gt 1 ]; then
    mismatch "$1: the list of amounts stands at $turned, opened that way at $calm (made for $(((IW - 190) / 2)))"
  else
    echo "amounts: $1 at $turned as $3"
  fi
done
set_orient P
# The list of amounts itself, opened from its button (41 under the tabs,
# 5 points right of the middle): turned, it shows as opened at the turned
# size, from its top with its X. Drawn to its end sideways (on the phone the
# eight amounts fill no page) and turned upright, it shows as opened
# upright, its X in reach; dragged upright and turned mid-drag, as opened
# sideways. Its X, 20 points under the page's top and 20 from its right
# edge, closes it.
amounts_again() {
  tip_again
  itap $((IW / 2 + 5)) 146
}
tap $((W / 2 + 5)) 146
turn_screen interactions-amounts amounts_again
press Right
set_orient L
idrag $((IW / 2)) $((IH - 30)) 70
shot interactions-amounts-drawn-left
press Left
set_orient P
shot interactions-amounts-drawn-back
alike "the list of amounts drawn to its end sideways, turned upright" interactions-amounts interactions-amounts-drawn-back
turn_mid_drag interactions-amounts-mid-drag $((W / 2)) $((H - 30)) $((W / 2)) 150
alike "the list of amounts turned under a drag" interactions-amounts-left interactions-amounts-mid-drag
press Left
set_orient P
shot interactions-amounts-mid-drag-back
alike "the list of amounts turned under a drag, back upright" interactions-amounts interactions-amounts-mid-drag-back
tap $((W - 37)) $((64 + 37))
shot interactions-amounts-closed
alike "the list of amounts closed by its X" interactions-tip interactions-amounts-closed
back
open_site_menu
turn_with_tap interactions-push-turned interactions 30 "$act_y"
back

# ---- The purchase screen -----------------------------------------------------
# Out of the reader by its menu's "书架", then the details again from the
# search, their "目录", and chapter 12, the first paid chapter the reader does
# not own (rows of 60 points under the 30-point "正文"); on the phone the list
# is first drawn up 400 points and held still before letting go.
open_site_menu
tap 29 42
main_tab 2
store_tab 3
n=$(requests "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1")
search_for "论语" "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1" "$n"
settle
tap_asking $((W / 2)) 125 "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002"
tap_asking "$list_x" 229 "/Client/IGetBookInfo.aspx?bookid=1002"
y=$((128 + 11 * 60))
if ! tablet; then
  drag_window $((W / 2)) 440 $((W / 2)) 40
  y=$((y - 400))
fi
tap_asking $((W / 2)) "$y" "/api/GetVipChapter.ashx?BookId=1002&ChapterId=12"
# Closed, it leaves the details (the chapter list went as the chapter was
# picked): their "目录" opens the list anew at its top, drawn up until chapter
# 12 shows (two pulls of 260 points in the phone's landscape, one of 300 on
# a tablet's).
purchase_again() {
  local y=$((128 + 11 * 60))
  iback
  itap_asking $((20 + (IW - 50) / 4)) 229 "/Client/IGetBookInfo.aspx?bookid=1002"
  if tablet; then
    idrag $((IW / 2)) 600 300
    y=$((y - 300))
  else
    idrag $((IW / 2)) 300 40
    idrag $((IW / 2)) 300 40
    y=$((y - 520))
  fi
  itap_asking $((IW / 2)) "$y" "/api/GetVipChapter.ashx?BookId=1002&ChapterId=12"
}
turn_screen purchase purchase_again
tap_asking $((3 * W / 4)) 81 "/api/GetBuyChapterList.ashx?BookId=1002"
turn_screen purchase-batch eval 'purchase_again; itap_asking $((3 * IW / 4)) 81 "/api/GetBuyChapterList.ashx?BookId=1002"'
tour_done
