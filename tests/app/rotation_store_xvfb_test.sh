#!/usr/bin/env bash
# The online store of the real application turned under a virtual X display,
# with the stand-in site: its home and a group's books, the rankings and a
# ranking's books, the categories and a category's books, the personal
# centre's login and, logged in, the profile, the search with its hot words,
# its results and a book's details. Each turns to landscape left, never
# upside down, to landscape right and back to portrait showing what it
# showed; where a screen can be reached in landscape it is opened afresh
# there and shows what the turned one showed, and a screen turned while
# another covers it, or while another tab is chosen, shows once uncovered
# what it shows turned while shown. Screens pushed as the device turns (a
# group's books, a book's details) are laid out for the turned screen, and
# for portrait once turned back. Screenshots of every orientation are kept.
# The book's own screens turn in rotation_store_book_xvfb_test.sh.
#   rotation_store_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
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

# ---- The home and a group's books --------------------------------------------
n=$(requests /BookStoreAPI/CoverRecommend.ashx)
main_tab 2
await_more /BookStoreAPI/CoverRecommend.ashx "$n"
wait_for 'asked /books/' || fail "no cover asked for"
settle
# Its covers' strip under the bars rolls on by itself: the pictures are
# compared below it.
top_cut=180
# "关闭书库" and the store again, in landscape.
turn_screen store-home eval 'istore_tab 4; imain_tab 2'
top_cut=20
tap_asking $((W / 2)) 229 /BookStoreAPI/GetRecommendDetail.ashx
turn_screen store-channel-books eval 'iback; itap $((IW / 2)) 229'
back
turn_with_tap store-channel-books-push-turned store-channel-books $((W / 2)) 229
back

# ---- Rankings and categories --------------------------------------------------
n=$(requests "/BookStoreAPI/GetIndex.ashx?type=0")
store_tab 1
await_more "/BookStoreAPI/GetIndex.ashx?type=0" "$n"
turn_screen store-rankings eval 'istore_tab 0; istore_tab 1'
tap_asking $((W / 2)) 134 /BookStoreAPI/GetTopBooks.ashx
turn_screen store-top-books eval 'uncover store-rankings; itap $((IW / 2)) 134'
back
tap $((3 * W / 4)) 81
turn_screen store-categories eval 'itap $((IW / 4)) 81; itap $((3 * IW / 4)) 81'
tap_asking $((W / 2)) 134 /BookStoreAPI/GetCategoryBooks.ashx
turn_screen store-category-books eval 'uncover store-categories; itap $((IW / 2)) 134'
back
tap $((W / 4)) 81

# ---- The personal centre: the login, then the profile -----------------------
n=$(requests /BookStoreAPI/GetUserInfo.ashx)
store_tab 2
await_more /BookStoreAPI/GetUserInfo.ashx "$n"
# The login screen has no tab bar: its "返回书架" leaves the store, which
# opens again on its home.
turn_screen store-login eval 'iback; imain_tab 2; istore_tab 2'
n=$(requests "/BookStoreAPI/GetBookCase.ashx?t=0")
fill_login
click $((W / 2)) 203
await_more "/BookStoreAPI/GetBookCase.ashx?t=0" "$n"
turn_screen store-profile eval 'istore_tab 1; istore_tab 2'

# ---- The search, its results and a book's details ---------------------------
# Its hot words come once a store has asked for them.
store_tab 3
await_more /BookStoreAPI/GetSearchTops.ashx 0
# A store opened anew scatters its hot words at other places, in other
# colours: the search is left for another tab and chosen again.
turn_screen store-search eval 'istore_tab 2; istore_tab 3'
results_url="/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1"
search_for "论语" "$results_url"
settle
# The search bar still holds the word: sent again, it opens the results anew.
search_again() {
  local n
  n=$(requests "$results_url")
  iback
  itap 100 86
  xdotool key Return
  await_more "$results_url" "$n"
}
turn_screen store-search-results search_again
tap_asking $((W / 2)) 125 "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002"
turn_screen store-details eval 'uncover store-search-results; itap $((IW / 2)) 125'
# Left under another tab while the device turns, the details show, their
# tab chosen again, what they show turned while shown; and so upright again.
store_tab 1
press Right
set_orient L
istore_tab 3
shot store-details-under-tab-left
alike "the details turned under another tab" store-details-left store-details-under-tab-left
istore_tab 1
press Left
set_orient P
store_tab 3
shot store-details-under-tab-back
alike "the details turned upright under another tab" store-details store-details-under-tab-back
back
turn_with_tap store-details-push-turned store-details $((W / 2)) 125
tour_done
