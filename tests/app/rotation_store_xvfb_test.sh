#!/usr/bin/env bash
# The online store of the real application turned under a virtual X display,
# with the stand-in site: its home and a group's books, the rankings and a
# ranking's books, the categories and a category's books, the personal
# centre's login and, logged in, the profile, the search with its hot words,
# its results and a book's details, the site chapter list, the reader's
# interactions for that book and the purchase screen's two pages. Each turns
# to landscape left, never upside down, to landscape right and back to
# portrait showing what it showed; the store's home opened afresh in landscape
# shows what the turned one showed. Screenshots of every orientation are kept.
#   rotation_store_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
set -u
bin=$1 art=$2 src=$3
. "$(dirname "$0")/xvfb_support.sh"
. "$(dirname "$0")/rotation_support.sh"
use_size "${4:-phone}"
set_orient P
xvfb_start

start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"
site_log="$data/tmp/standin-site.log"
requests() { grep -c -F -- "$1" "$site_log" 2>/dev/null; }
settle() { still 0.5 20; }
# await_more <text> <count before> [seconds]: waits for one more request for
# the text, then for the screen to stand still.
await_more() {
  local _
  for _ in $(seq $((${3:-60} * 5))); do [ "$(requests "$1")" -gt "$2" ] && break; sleep 0.2; done
  [ "$(requests "$1")" -gt "$2" ] || fail "the store did not ask for $1"
  sleep 0.5
  settle
}
# tap_asking <x> <y> <text>: a tap that makes the store ask the stand-in for
# the text, waited for.
tap_asking() {
  local n
  n=$(requests "$3")
  tap "$1" "$2"
  await_more "$3" "$n"
}
store_tab() { tap $((W / 10 + $1 * W / 5)) $((H - 25)); }
main_tab() { tap $((W / 8 + $1 * W / 4)) $((H - 25)); }
imain_tab() { itap $((IW / 8 + $1 * IW / 4)) $((IH - 25)); }
istore_tab() { itap $((IW / 10 + $1 * IW / 5)) $((IH - 25)); }
back() { tap 30 42; }

await_agreement
tap $((W / 4)) $((H - 33))
sleep 1
settle

# ---- The home and a group's books --------------------------------------------
n=$(requests /BookStoreAPI/CoverRecommend.ashx)
main_tab 2
await_more /BookStoreAPI/CoverRecommend.ashx "$n"
for _ in $(seq 50); do grep -q -F /books/ "$site_log" && break; sleep 0.2; done
sleep 1
settle
# Its covers' strip under the bars rolls on by itself: the pictures are
# compared below it.
top_cut=180
turn_screen store-home
# "关闭书库" and the store again, in landscape.
fresh_left store-home eval 'istore_tab 4; sleep 1; still 0.5 20; imain_tab 2; sleep 3; still 0.5 20'
top_cut=20
settle
tap_asking $((W / 2)) 229 /BookStoreAPI/GetRecommendDetail.ashx
turn_screen store-channel-books
back
settle

# ---- Rankings and categories --------------------------------------------------
n=$(requests "/BookStoreAPI/GetIndex.ashx?type=0")
store_tab 1
await_more "/BookStoreAPI/GetIndex.ashx?type=0" "$n" 30
turn_screen store-rankings
tap_asking $((W / 2)) 134 /BookStoreAPI/GetTopBooks.ashx
turn_screen store-top-books
back
settle
tap $((3 * W / 4)) 81
settle
turn_screen store-categories
tap_asking $((W / 2)) 134 /BookStoreAPI/GetCategoryBooks.ashx
turn_screen store-category-books
back
settle
tap $((W / 4)) 81
settle

# ---- The personal centre: the login, then the profile -----------------------
n=$(requests /BookStoreAPI/GetUserInfo.ashx)
store_tab 2
await_more /BookStoreAPI/GetUserInfo.ashx "$n"
turn_screen store-login
n=$(requests "/BookStoreAPI/GetBookCase.ashx?t=0")
fill_login
click $((W / 2)) 203
await_more "/BookStoreAPI/GetBookCase.ashx?t=0" "$n" 30
sleep 1
settle
turn_screen store-profile

# ---- The search, its results and a book's details ---------------------------
n=$(requests /BookStoreAPI/GetSearchTops.ashx)
store_tab 3
await_more /BookStoreAPI/GetSearchTops.ashx "$n"
# The hot words fly in.
sleep 1.5
settle
turn_screen store-search
search_for "论语" "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1"
sleep 0.5
settle
turn_screen store-search-results
tap_asking $((W / 2)) 125 "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002"
turn_screen store-details

# ---- The site chapter list, the reader's interactions ------------------------
# "目录", the left one of the two buttons under the cover.
tap_asking $((20 + (W - 50) / 4)) 229 "/Client/IGetBookInfo.aspx?bookid=1002"
sleep 0.5
settle
turn_screen site-chapter-list
# The first chapter, free, opens in the reader; its help sheet goes.
tap $((W / 2)) 128
sleep 1.5
settle
click $((W / 2)) $((H - 25))
sleep 0.5
settle
for _ in 1 2 3; do
  tap $((W / 2)) $((H / 2))
  peek site-menu
  probe dark "$work/site-menu.png" 0 22 $W 62 0.6 >/dev/null && break
done
# The interaction button under the chapter button.
tap_asking 30 $(tablet && echo 640 || echo 216) "IGetInteraction.aspx?BookId=1002"
turn_screen interactions
back
settle

# ---- The purchase screen -----------------------------------------------------
# Out of the reader by its menu's "书架", then the details again from the
# search, their "目录", and chapter 12, the first paid chapter the reader does
# not own (rows of 60 points under the 30-point "正文"); on the phone the list
# is first drawn up 400 points and held still before letting go.
for _ in 1 2 3; do
  tap $((W / 2)) $((H / 2))
  peek site-menu
  probe dark "$work/site-menu.png" 0 22 $W 62 0.6 >/dev/null && break
done
tap 29 42
settle
main_tab 2
sleep 1
settle
store_tab 3
settle
n=$(requests "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1")
search_for "论语" "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1" "$n"
settle
tap_asking $((W / 2)) 125 "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002"
tap_asking $((20 + (W - 50) / 4)) 229 "/Client/IGetBookInfo.aspx?bookid=1002"
sleep 0.5
settle
y=$((128 + 11 * 60))
if ! tablet; then
  xdotool mousemove --window "$win" $((W / 2)) 440 mousedown 1
  for i in $(seq 10); do
    xdotool mousemove --window "$win" $((W / 2)) $((440 - 40 * i))
    sleep 0.03
  done
  for i in 1 2 3 4; do
    xdotool mousemove --window "$win" $((W / 2)) $((40 + i - 4))
    sleep 0.2
  done
  sleep 0.4
  xdotool mouseup 1
  settle
  y=$((y - 400))
fi
tap_asking $((W / 2)) "$y" "/api/GetVipChapter.ashx?BookId=1002&ChapterId=12"
turn_screen purchase
tap_asking $((3 * W / 4)) 81 "/api/GetBuyChapterList.ashx?BookId=1002"
turn_screen purchase-batch
kill -0 "$app" 2>/dev/null || fail "the app died"
echo "ok: screenshots in $art"
