#!/usr/bin/env bash
# The bookshelf of the real application under a virtual X display, driven
# with xdotool, in a fresh home with the stand-in site: the agreement, the
# stand-in's site shelves after a login, a TXT and a UMD book from
# Documents/ put on the local shelf, grid and list, edit mode, a book opened
# in the reader and read to its end, its last-read line and the percent
# stored after returning, a category name too
# long for its field; then a site book whose id is past 32 bits found in the
# store, put on both shelves with its first chapter, opened (the grid's empty
# first page then shows it), and deleted from this device and the site.
# Screenshots are kept and checked where their pixels carry the behaviour.
# The tour runs in the phone's window or the tablet's (the default window),
# its taps placed from that window's size.
#   shelf_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
set -u
bin=$1 art=$2 src=$3
. "$(dirname "$0")/xvfb_support.sh"
use_size "${4:-phone}"
xvfb_start
# The tab bar along the bottom: four tabs on the main screen.
tab_y=$((H - 25))
main_tab() { tap $((W / 8 + $1 * W / 4)) "$tab_y"; }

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

# The agreement comes up over the first screen: its light page covers the
# dark tab bar.
await_agreement
shot agreement
# A fresh home starts with the agreement; its left button agrees (a
# 20-point status bar above the view).
tap $((W / 4)) $((H - 33))
shot site-shelf
[ "$(sql "select Value from setting where Key='rzxy'")" = 1 ] || fail "agreeing did not store the setting"
pct=$(differs "$art/agreement.png" "$art/site-shelf.png" 0 20 $W $((H - 50)))
over "$pct" 30 || fail "the agreement did not give way to the shelf ($pct%)"
# The hint over the store tab reads as well over the list's light rows as
# over the shelf: its bubble is opaque (the layout button switches there and
# back).
tap 36 42
shot site-list-hint
tap 36 42
# The store tab takes the first-run hint over it away.
main_tab 2
tap 30 42
shot site-shelf-no-hint
pct=$(differs "$art/site-shelf.png" "$art/site-shelf-no-hint.png" $((W / 2 - 10)) $((H - 150)) $((W / 2 + 110)) $((H - 40)))
over "$pct" 10 || fail "the store hint did not go ($pct%)"

# The site shelf is empty until it is synchronised: its guide asks for the
# login (the stand-in's reader), then the four site shelves arrive.
tap $((W / 2)) $((H / 2 + 15))
until gave_up "the login screen"; do
  peek login
  pct=$(differs "$art/site-shelf.png" "$work/login.png" 0 84 $W 220)
  over "$pct" 20 && break
done
over "$pct" 20 || fail "the site shelf's guide did not lead to the login"
fill_login
shot login-filled
# The login button, 38 high under the fields at either size.
click $((W / 2)) 203
site_books() { sql "select count(*) from book where RZBookId!=-999"; }
wait_for '[ "$(site_books)" = 4 ]' || fail "the site shelves did not arrive after the login"
shot site-shelf-synced
pct=$(differs "$art/site-shelf.png" "$art/site-shelf-synced.png" 0 90 $W $((H - 80)))
echo "site shelf: $pct% of the shelf area changed after the sync"
over "$pct" 2 || fail "the site shelf shows no books"
# The note that the shelf was saved (a dark box in the middle) holds the
# screen's taps until it goes. On a busy machine it can come and go before the
# shot above, so the wait is for a middle without it, not for a change.
note_gone() {
  peek look
  ! probe dark "$work/look.png" $((W / 2 - 60)) $((H / 2 - 30)) $((W / 2 + 60)) $((H / 2 + 40)) 0.3 >/dev/null
}
until note_gone; do gave_up "the shelf's saved note to go" && fail "the shelf's saved note stayed"; done

# The empty local shelf's guide leads to the import screen, whose rows put the
# books on the shelf.
main_tab 1
tap $((W / 2)) $((H / 2 + 10))
on_shelf() { sql "select count(*) from book where RZBookId=-999"; }
for y in 86 98 110 122 134 146 158 170 182 194 206 218 230; do
  import_tap "$y"
  [ "$(on_shelf)" = 2 ] && break
done
shot import
[ "$(on_shelf)" = 2 ] || fail "the import screen did not put both books on the shelf"
tap 30 42

# Both books were last read long ago (the import marks them read now).
old=1577880000
sql "update book set LastReadTime=$old where RZBookId=-999"

# The local shelf in the grid: two tiles where the site shelf had none.
main_tab 1
shot local-grid
pct=$(differs "$art/site-shelf.png" "$art/local-grid.png" 0 90 $W $((H - 80)))
echo "grid: $pct% of the shelf area changed"
over "$pct" 2 || fail "the local grid shows no books"

# Edit mode in the grid shows the edit bar over the tab bar.
tap $((W - 36)) 42
shot local-grid-edit
pct=$(differs "$art/local-grid.png" "$art/local-grid-edit.png" 0 $((H - 49)) $W $H)
over "$pct" 20 || fail "no edit bar ($pct%)"
tap $((W - 36)) 42

# The title opens the category menu over the shelf, with the local shelf's
# add field; a name typed there and added becomes a category of its own, and
# the menu's close button takes it away again. The menu stands centred, 250
# points wide on the phone down to the tab bar, 500 wide and 320 high on a
# tablet.
long_name=一二三四五六七八九十一二三四五
sql "insert into category(Name, Expand, CreateTime) values('$long_name', 0, 1)"
tap $((W / 2)) 42
shot local-category-menu
pct=$(differs "$art/local-grid.png" "$art/local-category-menu.png" 0 64 $W $((H - 50)))
over "$pct" 30 || fail "no category menu ($pct%)"
if tablet; then menu_x=134 menu_w=500 add_y=358; else menu_x=35 menu_w=250 add_y=428; fi
categories() { sql "select count(*) from category where Name='nook'"; }
# On the phone the menu rises with the field's keyboard, and a busy machine
# may read the keys late: the typed name is looked for in the field first.
type_text $((menu_x + 95)) "$add_y" "nook" $((menu_x + 5)) $((add_y - 80)) $((menu_x + 180)) $((add_y + 12))
shot local-category-typing
# The add button at the field's right, where the field now stands.
for _ in $(seq 3); do
  for y in "$add_y" $((add_y - 60)) $((add_y - 120)) $((add_y - 180)); do
    tap $((menu_x + menu_w - 29)) "$y"
    [ "$(categories)" = 1 ] && break 2
  done
done
[ "$(categories)" = 1 ] || fail "the added category was not stored"
shot local-category-added
# The new row comes after the long-named one, down to y 220.
pct=$(differs "$art/local-category-menu.png" "$art/local-category-added.png" $menu_x 100 $((menu_x + menu_w)) 220)
over "$pct" 0.5 || fail "the added category does not show in the menu ($pct%)"
# A 15-character name is wider than its row's name field: it ends in "…" out
# of edit mode and, centred, in edit mode (the edit button at the title's
# right), rather than being cut at both ends. Its row is the second.
tap $((menu_x + menu_w - 35)) 78
shot local-category-edit
check "the category menu did not enter edit mode" differ local-category-added local-category-edit $menu_x 100 $((menu_x + menu_w)) 180
tap $((menu_x + menu_w - 35)) 78
tap $((menu_x + 35)) 78
shot local-grid-menu-closed
pct=$(differs "$art/local-grid.png" "$art/local-grid-menu-closed.png" 0 64 $W $((H - 50)))
over "$pct" 1 && fail "the category menu did not go ($pct%)"

# The list: rows with names and last-read lines.
tap 36 42
shot local-list
pct=$(differs "$art/local-grid.png" "$art/local-list.png" 0 90 $W $((H - 80)))
over "$pct" 2 || fail "the list looks like the grid"

# Open a book from the list: the reader records when it was read.
read_at() { sql_value "select max(LastReadTime) from book where RZBookId=-999"; }
opened=
# A book opens a little after the tap (its chapter read by a reading
# worker, which a loaded machine holds up): a tap that changed the list (a
# row chosen, the book's word, the reader) is waited on; one that changed
# nothing is made a little further on.
peek list-before
for y in 150 130 170 190 110 210; do
  tap $((W / 2)) "$y"
  [ "$(read_at)" -gt "$old" ] && { opened=1; break; }
  peek list-after
  if probe differ "$work/list-before.png" "$work/list-after.png" 0 64 $W $((H - 50)) >/dev/null; then
    wait_for '[ "$(read_at)" -gt "$old" ]' && opened=1
    break
  fi
done
[ -n "$opened" ] || fail "no book opened"
shot reader
pct=$(differs "$art/local-list.png" "$art/reader.png" 0 90 $W $((H - 80)))
over "$pct" 10 || fail "the reader does not show"
# The first start of the reader shows its help sheet, which a tap closes.
tap $((W / 2)) $((H / 2))
shot reader-page
# The book is read to its end, a tap on the page's right edge a page, until
# the place the reader stores after each turn moves no more.
book_read=$(sql_value "select BookId from book where RZBookId=-999 order by LastReadTime desc limit 1")
place() { sql "select Position || '/' || Position2 || '/' || ReadPercent from book where BookId=$book_read"; }
# A turn lands (its place stored once its page shows, a chapter read first
# by a reading worker) or, at the book's end, the reader says so with its
# word: the app's record of its tips tells the end from a turn still on its
# way.
last=$(place) at_end=
for _ in $(seq 80); do
  tips=$(tips_shown)
  tap $((W - 20)) $((H / 2))
  wait_for '[ "$(place)" != "$last" ] || [ -n "$(tip_saying 已到达末尾 "$tips")" ]' ||
    fail "a turn from $last neither landed nor said the book ended"
  [ -n "$(tip_saying 已到达末尾 "$tips")" ] && { at_end=1; break; }
  last=$(place)
done
[ -n "$at_end" ] || fail "the book had no end after 80 pages"
read_percent=$(sql "select ReadPercent from book where BookId=$book_read")
echo "read to its end: $read_percent% stored"
# Whichever book opened, its last page is the book's end, however short its
# last chapter.
[ "$read_percent" = 100.0 ] || fail "the end of the book stored $read_percent%"
shot reader-end
# Then the page's middle opens the menu, whose first button goes back.
for try in 1 2 3; do
  tap $((W / 2)) $((H / 2))
  shot reader-menu-$try
  pct=$(differs "$art/reader-page.png" "$art/reader-menu-$try.png" 0 20 $W 64)
  over "$pct" 5 && break
  cp "$art/reader-menu-$try.png" "$art/reader-page.png"
done
tap 29 32
# Back on the list: the shelf reloaded its books when the reader came up, so
# the book read shows its new last-read line. The table reloaded in place may
# now show its search bar over the rows, which then sit 44 points lower.
shot local-list-after
# The rows' text stands at the left, on a tablet in a row far wider: the
# part looked at is the rows' left half there.
list_w=$(tablet && echo $((W / 2)) || echo "$W")
pct=$(differs "$art/local-list.png" "$art/local-list-after.png" 0 90 "$list_w" 330)
lower=$(differs "$art/local-list.png" "$art/local-list-after.png" 0 90 "$list_w" 330 44)
over "$pct" "$lower" && pct=$lower
echo "list: $pct% of the shelf area changed after reading"
over "$pct" 0.3 && ! over "$pct" 30 || fail "the list shows no new last-read line"
# The list shows the percent the reader stored: its rows are those of the
# list read anew from the database, which the local tab chosen again does.
main_tab 1
shot local-list-reloaded
stale=$(differs "$art/local-list-after.png" "$art/local-list-reloaded.png" 0 100 "$list_w" 330)
for shifted in "$(differs "$art/local-list-after.png" "$art/local-list-reloaded.png" 0 100 "$list_w" 330 44)" \
  "$(differs "$art/local-list-reloaded.png" "$art/local-list-after.png" 0 100 "$list_w" 330 44)"; do
  over "$stale" "$shifted" && stale=$shifted
done
echo "list: $stale% of the rows differ from the list read anew"
over "$stale" 0.05 && fail "the list does not show the percent the reader stored ($stale% differ)"

# ---- 完成 tapped during "正在删除": in the grid's edit mode a book is chosen,
# 删除 and 确认, and the edit bar's 全选 and 删除 and then 完成 are tapped at
# once, without waiting for the screen. The book confirmed goes (its row and
# its tile), and only it, and edit mode ends and stays ended: the edit bar
# gone, 编辑 no longer blue, and no second "确认删除所选书籍？" left over the
# shelf (the bar takes no tap while the deletion runs).
tap 36 42
shot local-grid-two
on_shelf_before=$(on_shelf)
tap $((W - 36)) 42
if tablet; then tap 128 145; else tap 60 115; fi
shot local-grid-chosen
check "no book chosen" differ local-grid-two local-grid-chosen 0 64 $W 250
if tablet; then tap $((W / 2 + 47)) $((H - 25)); else tap $((5 * W / 8)) $((H - 25)); fi
shot local-delete-alert
check "no delete alert" differ local-grid-chosen local-delete-alert $((W / 2 - 100)) $((H / 2 - 60)) $((W / 2 + 100)) $((H / 2 + 60))
# "确认", the right of the alert's two buttons, then 全选 (the edit bar's
# first button), 删除 (its third) and 完成, sent by one xdotool: four runs
# of it took longer than the deletion on a loaded machine, and the taps came
# after it instead of during it.
if tablet; then all_x=$((W / 2 - 143)) del_x=$((W / 2 + 47)); else all_x=$((W / 8)) del_x=$((5 * W / 8)); fi
xdotool mousemove --window "$win" $((W / 2 + 65)) $((H / 2 + 40)) click 1 \
  mousemove --window "$win" "$all_x" $((H - 25)) click 1 \
  mousemove --window "$win" "$del_x" $((H - 25)) click 1 \
  mousemove --window "$win" $((W - 36)) 42 click 1
glance local-deleting
wait_for '[ "$(on_shelf)" != "$on_shelf_before" ]' ||
  fail "the book confirmed stayed on the shelf after 完成 during 正在删除"
shot local-grid-deleted
[ "$(on_shelf)" = $((on_shelf_before - 1)) ] ||
  fail "$((on_shelf_before - $(on_shelf))) books went where one was confirmed"
check "the deleted book's tile stayed" differ local-grid-two local-grid-deleted 0 64 $W 250
probe blue "$art/local-grid-deleted.png" $((W - 60)) 42 >/dev/null && fail "edit mode came back after the deletion"
check "the edit bar stayed" same local-grid-two local-grid-deleted 0 $((H - 49)) $W $H
# An alert's body is blue where its message stands.
probe blue "$art/local-grid-deleted.png" $((W / 2 - 120)) $((H / 2 - 25)) >/dev/null &&
  fail "a second 确认删除所选书籍？ stayed over the shelf after the deletion"
# Back to the list, as the tour had it.
tap 36 42

# ---- a site book whose id is past 32 bits (the stand-in's 全唐诗,
# 3000000005): from the store it joins the site's shelf and, through its
# chapter list, this device's shelf with its first chapter, which opens in the
# reader; then edit mode deletes it from both shelves.
tang=3000000005
await_ask() {
  local asking=$1
  wait_for 'asked "$asking"' || fail "the app did not ask for $1"
  settle
}
store_tab() { tap $((W / 10 + $1 * W / 5)) $((H - 25)); }
tang_rows() { sql "select count(*) from book where RZBookId=$tang"; }
# The site shelf in the grid: its first page, of the books read, holds none
# yet and shows its guide.
main_tab 0
tap 36 42
shot site-grid-unread
main_tab 2
await_ask /BookStoreAPI/CoverRecommend.ashx
store_tab 3
await_ask /BookStoreAPI/GetSearchTops.ashx
search_for "全唐诗" "/api/SearchBooks.ashx?key=%E5%85%A8%E5%94%90%E8%AF%97"
settle
shot tang-results
tap $((W / 2)) 125
await_ask "/BookStoreAPI/GetBookDetail.ashx?BookId=$tang"
shot tang-details
# "加入墨川书架", then "目录".
tap $((3 * W / 4)) 229
await_ask "/api/AddFavoriteBook.ashx?bid=$tang"
tap $((W / 4)) 229
await_ask "/Client/IGetBookInfo.aspx?bookid=$tang"
wait_for '[ "$(tang_rows)" = 1 ]' || fail "the book past 32 bits did not join the shelf"
# The book joins the shelf before its long list of chapters shows ("章节加载中..."
# stands alone above the rows until then: the second row's title is looked for);
# a loaded machine takes a while.
await_look 120 dark 8 168 110 190 0.01 || fail "the chapter list of the book past 32 bits did not show"
shot tang-chapters
# The chapter opens in the reader a little after the tap: its help sheet
# darkens the page.
click $((W / 2)) 125
await_look 30 dark 10 10 150 $((H - 10)) 0.8 || fail "the first chapter of the book past 32 bits did not open"
shot tang-reader
pct=$(differs "$art/tang-chapters.png" "$art/tang-reader.png" 0 64 $W $((H - 50)))
over "$pct" 10 || fail "the first chapter of the book past 32 bits did not open ($pct%)"
# Its help sheet first (a tap closes it), then the menu, whose first button
# goes back.
tap $((W / 2)) $((H / 2))
shot tang-reader-page
for try in 1 2 3; do
  tap $((W / 2)) $((H / 2))
  shot tang-reader-menu-$try
  pct=$(differs "$art/tang-reader-page.png" "$art/tang-reader-menu-$try.png" 0 20 $W 64)
  over "$pct" 5 && break
  cp "$art/tang-reader-menu-$try.png" "$art/tang-reader-page.png"
done
tap 29 32
settle
shot tang-after-reader
[ -e "$data/Documents/torvane/book/$tang.rz" ] || fail "the book past 32 bits has no database"
# Back on the site shelf, still in the grid: the first page, built empty
# with its guide, now holds the book read, alone, and no longer says the
# shelf is empty. In edit mode its tile is chosen and "删除" asks how.
shot tang-grid
check "the first page kept its guide over the book read" differ site-grid-unread tang-grid 0 64 $W 250
tap $((W - 36)) 42
if tablet; then tap 128 145; else tap 60 115; fi
shot tang-grid-chosen
# The edit bar's "删除": its buttons stand centred, 95 points apart, on a
# tablet; on the phone they share the width.
if tablet; then tap $((W / 2 + 47)) $((H - 25)); else tap $((5 * W / 8)) $((H - 25)); fi
shot tang-delete-alert
check "no delete alert" differ tang-grid-chosen tang-delete-alert $((W / 2 - 100)) $((H / 2 - 60)) $((W / 2 + 100)) $((H / 2 + 60))
# "同时从网站书架删除", the middle of the alert's three stacked buttons.
tap $((W / 2)) $((H / 2 + 40))
await_ask "/api/DeleteMultiFavoriteBooks.ashx"
wait_for '[ "$(tang_rows)" = 0 ]' || fail "the book past 32 bits stayed on this device's shelf"
[ -e "$data/Documents/torvane/book/$tang.rz" ] && fail "the book past 32 bits kept its database"
settle
shot tang-deleted
check "the deleted book's tile stayed" differ tang-grid-chosen tang-deleted 0 64 $W 250
kill -0 "$app" 2>/dev/null || fail "the app died"
echo "ok: screenshots in $art"
