#!/usr/bin/env bash
# The online book store of the real application while the stand-in site is
# away (its ports closed, by SIGUSR1) and after it comes back (SIGUSR2): each
# tab's page says that the site cannot be reached instead of staying blank,
# and once the site is back the pages load by themselves, with nothing tapped.
# Screenshots are kept under the artefacts; the tour runs in the phone's
# window or the tablet's, its taps placed from that window's size.
#   store_away_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
set -u
bin=$1 art=$2 src=$3
. "$(dirname "$0")/xvfb_support.sh"
use_size "${4:-phone}"
xvfb_start

start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"
standin=$(pgrep -P "$apid" -x standin-site | head -1)
[ -n "$standin" ] || fail "no stand-in site"
store_tab() { tap $((W / 10 + $1 * W / 5)) $((H - 25)); }
main_tab() { tap $((W / 8 + $1 * W / 4)) $((H - 25)); }
# site <gone away|back>: sends the stand-in its signal and waits for its word
# (or for its word that it cannot listen on its ports again).
site() {
  local word=$1 before
  before=$(count_in "$work/app.log" "standin-site: $word")
  if [ "$word" = back ]; then kill -USR2 "$standin"; else kill -USR1 "$standin"; fi
  wait_for '[ "$(count_in "$work/app.log" "standin-site: $word")" -gt "$before" ] ||
    [ "$(count_in "$work/app.log" "standin-site: cannot")" -gt 0 ]' || fail "the site never went $word"
  [ "$(count_in "$work/app.log" "standin-site: cannot")" -eq 0 ] || fail "the site could not listen on its ports again"
}
# await_word <y>: waits until the line of text centred on y (where a page
# centres its word) shows dark letters on light paper.
await_word() { await_look 60 ink $((W / 2 - 110)) $(($1 - 9)) $((W / 2 + 110)) $(($1 + 9)); }

await_agreement
tap $((W / 4)) $((H - 33))

# ---- the site away: every tab's page says so
site "gone away"
main_tab 2
# The home's groups under the carousel: the page's word, where rows would be.
# The middle of the list under the navigation bar and over the tab bar.
await_word $(((H + 15) / 2)) || fail "the home page stays blank with the site away"
settle
shot store-away-home
store_tab 1
# The middle of the list under the two page titles.
await_word $(((H + 50) / 2)) || fail "the rankings stay blank with the site away"
settle
shot store-away-rankings
store_tab 2
# The shelf's one row under the profile panel and its tabs.
await_word 267 || fail "the personal centre's shelf says nothing with the site away"
settle
shot store-away-profile
store_tab 3
# The middle of the hot words' stage, under the search bar.
await_word $((108 + (H - 249) / 2)) || fail "the hot words' stage stays blank with the site away"
settle
shot store-away-search

# ---- the site back: the pages load by themselves, nothing tapped
words=$(requests /BookStoreAPI/GetSearchTops.ashx)
site back
wait_for '[ "$(requests /BookStoreAPI/GetSearchTops.ashx)" -gt "$words" ]' ||
  fail "the hot words were not asked for again"
wait_for 'asked /BookStoreAPI/GetRecommendList.ashx && asked "/BookStoreAPI/GetIndex.ashx?type=0"'
asked /BookStoreAPI/GetRecommendList.ashx || fail "the home's groups were not asked for again"
asked "/BookStoreAPI/GetIndex.ashx?type=0" || fail "the rankings were not asked for again"
settle
shot store-back-search
check "the hot words did not fly in once the site was back" differ store-away-search store-back-search \
  0 110 $W $((H - 150))
store_tab 0
await_look 30 differ "$art/store-away-home.png" 0 190 $W $((H - 60)) || fail "the home page did not load"
settle
shot store-back-home
# The first group's site badge down its left edge, under the carousel.
set -- $(pixel "$art/store-back-home.png" 4 250); [ "$1" -gt $(($2 + 60)) ] || fail "no group on the home ($*)"
store_tab 1
await_look 30 differ "$art/store-away-rankings.png" 0 120 $W $((H - 60)) || fail "the rankings did not load"
settle
shot store-back-rankings
echo "PASS"
