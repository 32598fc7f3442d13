#!/usr/bin/env bash
# The online book store of the real application under a virtual X display,
# driven with xdotool, in a fresh home with the stand-in site: the store opens
# from the shelf's tab bar, each of its tabs shows its screen (the home with
# its carousel and groups, the rankings, the login and then the user's
# profile, the hot words), a typed search finds a catalogue book, its details
# open, and "关闭书库" returns to the shelf.
# Screenshots are kept and checked where their pixels carry the behaviour;
# the stand-in's request log tells what the screens asked for. The tour runs
# in the phone's window or the tablet's (the default window), its taps placed
# from that window's size.
#   store_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
set -u
bin=$1 art=$2 src=$3
. "$(dirname "$0")/xvfb_support.sh"
use_size "${4:-phone}"
xvfb_start

start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"
# await <text>: waits for such a request, then for the screen to settle. A
# busy machine can take tens of seconds to get the app's first screens up.
await() {
  local asking=$1
  wait_for 'asked "$asking"' || fail "the store did not ask for $1"
  settle
}
# colourful <shot> <x> <y>: the point is in colour (not grey), and prints it.
colourful() {
  local hi lo c
  set -- $(pixel "$art/$1.png" "$2" "$3")
  hi=$1 lo=$1
  for c in "$2" "$3"; do [ "$c" -gt "$hi" ] && hi=$c; [ "$c" -lt "$lo" ] && lo=$c; done
  echo "$*"
  [ $((hi - lo)) -gt 25 ]
}
# The store's five tabs along its bar, and the main screen's four.
store_tab() { tap $((W / 10 + $1 * W / 5)) $((H - 25)); }
main_tab() { tap $((W / 8 + $1 * W / 4)) $((H - 25)); }
# await_more <text> <count before>: waits for one more such request.
await_more() {
  local asking=$1 before=$2
  wait_for '[ "$(requests "$asking")" -gt "$before" ]' || fail "the store did not ask again for $1"
  settle
}
# hot_word <picture>: the middle of one hot word as drawn on the search
# screen, or nothing. The words are drawn in colours on grey under the search
# bar: the points that stand out from the grey, joined across the small gaps
# between strokes and characters, make one word, and a word in colour is a hot
# word. Its middle lies inside the word's button wherever the word's first
# stroke happens to start (a point just past the first coloured point can
# fall beside the button); a word standing clear of the others is preferred,
# so the tap cannot land where two words touch.
hot_word() {
  python3 - "$xvfb_dir" "$1" "$W" "$H" <<'PY'
import sys
from collections import Counter
sys.path.insert(0, sys.argv[1])
from pixels import load
img, w, h = load(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
area = {(x, y): img(x, y) for y in range(110, h - 150) for x in range(10, w - 10)}
grey = Counter(area.values()).most_common(1)[0][0]
ink = {p for p, c in area.items() if max(abs(a - b) for a, b in zip(c, grey)) > 40}
def colourful(p):
    c = area[p]
    return max(c) - min(c) > 60
words, seen = [], set()
for p in sorted(ink, key=lambda p: (p[1], p[0])):
    if p in seen:
        continue
    seen.add(p)
    todo, points = [p], []
    while todo:
        x, y = todo.pop()
        points.append((x, y))
        for dy in range(-3, 4):
            for dx in range(-4, 5):
                q = (x + dx, y + dy)
                if q in ink and q not in seen:
                    seen.add(q)
                    todo.append(q)
    xs, ys = [q[0] for q in points], [q[1] for q in points]
    box = (min(xs), min(ys), max(xs), max(ys))
    words.append((sum(map(colourful, points)), box))
def clear(box):
    return all(o is box or o[0] > box[2] + 6 or o[2] < box[0] - 6 or o[1] > box[3] + 6 or o[3] < box[1] - 6
               for _, o in words)
# In colour and at least a character's size: specks are the edges of something else.
hot = [wd for wd in words if wd[0] >= 3 and wd[1][2] - wd[1][0] >= 8 and wd[1][3] - wd[1][1] >= 8]
pick = [wd for wd in hot if clear(wd[1])] or hot
if not pick:
    sys.exit(1)
n, box = max(pick, key=lambda wd: wd[0])
print((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
PY
}
# await_hot_words: waits until the hot words have flown in and the screen
# settled with a word in it; the picture is then in words.png and one word's
# middle in $xy.
await_hot_words() {
  until gave_up "hot words on the search screen"; do
    peek words
    xy=$(hot_word "$work/words.png") && return 0
  done
  cp "$work/words.png" "$art/store-no-hot-words.png"
  fail "no hot words stood still on the search screen"
}

# The agreement comes up over the first screen; its left button agrees.
await_agreement
tap $((W / 4)) $((H - 33))
# The shelf's store tab opens the store; its "返回书架" leaves it again (and
# takes the first-run hint over the store tab away).
main_tab 2
await /BookStoreAPI/GetRecommendList.ashx
tap 30 42
settle
shot shelf

# ---- the store from the shelf: the home tab with the carousel and the groups
main_tab 2
await /BookStoreAPI/CoverRecommend.ashx
wait_for 'asked /books/' || fail "the carousel asked for no cover"
settle
shot store-home
check "the store did not cover the shelf" differ shelf store-home 0 64 $W $((H - 50))
# Each group's site badge down its left edge, under the carousel: red, pink
# and green for the three sites, 100 points a group.
set -- $(pixel "$art/store-home.png" 4 250); [ "$1" -gt $(($2 + 60)) ] || fail "no red badge on the first group ($*)"
set -- $(pixel "$art/store-home.png" 4 350); [ "$1" -gt $(($2 + 40)) ] || fail "no pink badge on the second group ($*)"
# The carousel's covers stand in its strip, 82 points apart: each in colour
# (the placeholder is grey), and no two alike. Each is looked for across 40
# points around its place (past its light title label, and wherever the strip
# has rolled on by a few points).
seen=
for x in 45 127 209 290; do
  c=
  for dx in 0 -20 -16 -12 -8 -4 4 8 12 16 20; do
    c=$(colourful store-home $((x + dx)) 120) && break
    c=
  done
  [ -n "$c" ] || fail "the carousel shows no cover at x $x ($(pixel "$art/store-home.png" "$x" 120))"
  case "|$seen|" in *"|$c|"*) fail "two carousel covers look alike at x $x";; esac
  seen="$seen|$c"
done
# The first group's books, on a screen of their own.
tap $((W / 2)) 229
await /BookStoreAPI/GetRecommendDetail.ashx
shot store-channel-books
check "the group's books do not cover the home" differ store-home store-channel-books 0 64 $W $((H - 50))
tap 30 42
settle

# ---- the rankings and categories tab
store_tab 1
await "/BookStoreAPI/GetIndex.ashx?type=0"
shot store-rankings
check "the rankings tab looks like the home" differ store-home store-rankings 0 64 $W $((H - 50))
check "the rankings tab shows no rows" ink store-rankings 75 112 160 300
# A ranking's books; then the second page, the categories, and a category's
# books. The two pages' switch spans the window under the bar.
tap $((W / 2)) 134
await /BookStoreAPI/GetTopBooks.ashx
shot store-top-books
check "the ranking's books do not cover the rankings" differ store-rankings store-top-books 0 100 $W $((H - 50))
tap 30 42
settle
tap $((3 * W / 4)) 81
settle
shot store-categories
check "the categories look like the rankings" differ store-rankings store-categories 0 64 $W $((H - 50))
tap $((W / 2)) 134
await /BookStoreAPI/GetCategoryBooks.ashx
shot store-category-books
tap 30 42
settle
tap $((W / 4)) 81
settle

# ---- the personal centre: not logged in, so the login screen; after the
# login the user's profile with the VIP shelf
store_tab 2
await /BookStoreAPI/GetUserInfo.ashx
shot store-login
check "the profile tab shows no login screen" differ store-rankings store-login 0 64 $W $((H - 50))
# The login screen takes the whole height: no tab bar under it.
set -- $(pixel "$art/store-login.png" $((W / 2)) $((H - 25)))
[ "$1" -gt 150 ] || fail "the tab bar stays under the login screen ($*)"
fill_login
click $((W / 2)) 203
await "/BookStoreAPI/GetBookCase.ashx?t=0"
shot store-profile
check "the profile does not show after the login" differ store-login store-profile 0 64 $W $((H - 50))
check "the profile shows no nickname and balance" ink store-profile 85 75 200 120
c=$(colourful store-profile 40 280) || fail "the VIP shelf shows no book cover ($c)"
# The profile's four shelves under their tab strip: each tab's shelf slides
# in with the strip's red arrow under it. The phone shows two and a half tabs
# of 140 points and scrolls the strip to centre the chosen one, so the next
# tab stands at 210, then at 300; a tablet shows all four side by side.
if tablet; then shelf_taps="$((3 * W / 8)) $((5 * W / 8)) $((7 * W / 8))"; else shelf_taps="210 300 300"; fi
n=1 prev=store-profile
for x in $shelf_taps; do
  tap "$x" 188
  shot store-profile-shelf-$n
  check "the shelf tab $n did not change the strip" differ $prev store-profile-shelf-$n 0 175 $W 205
  prev=store-profile-shelf-$n n=$((n + 1))
done

# ---- the search tab: the hot words fly in; a typed name finds its book
store_tab 3
await /BookStoreAPI/GetSearchTops.ashx
shot store-search
check "the search tab looks like the profile" differ store-profile store-search 0 64 $W $((H - 50))
# A tapped hot word flies up into the search bar and searches for itself;
# back on the search screen, "更多热词..." sends the words out and new ones in.
searches=$(requests /api/SearchBooks.ashx)
found=
# The tapped word flies off at once and the search follows it. A tap that
# moved nothing (the screen settled as it was) is tried again; after one
# that did, the search is waited for.
for _ in 1 2 3; do
  await_hot_words
  tap $xy
  [ "$(requests /api/SearchBooks.ashx)" -gt "$searches" ] && { found=1; break; }
  peek after-word-tap
  if ! same words after-word-tap; then
    wait_for '[ "$(requests /api/SearchBooks.ashx)" -gt "$searches" ]' && found=1
    break
  fi
done
[ -n "$found" ] || fail "no hot word searched for itself"
settle
shot store-hot-word-results
tap 30 42
settle
shot store-search-back
tap $((W / 2)) $((H - 125))
shot store-more-words
check "more hot words did not change the words" differ store-search-back store-more-words 0 110 $W $((H - 150))
# The filter button at the search bar's right opens the category filter.
tap $((W - 40)) 86
settle
shot store-search-filter
check "no category filter" differ store-more-words store-search-filter 0 64 $W $((H - 50))
tap 30 42
settle
# The hot word stays in the search bar: it is cleared from its end first.
search_for "论语" "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1"
settle
shot store-search-results
check "the results look like the search screen" differ store-search store-search-results 0 64 $W $((H - 50))
c=$(colourful store-search-results 40 130) || fail "the results show no book cover ($c)"

# ---- the found book's details
tap $((W / 2)) 125
await "/BookStoreAPI/GetBookDetail.ashx?BookId=1002"
await "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002"
shot store-details
check "the details look like the results" differ store-search-results store-details 0 64 $W $((H - 50))
check "the details show no description" differ store-search-results store-details 18 318 160 352
c=$(colourful store-details 60 130) || fail "the details show no cover ($c)"

# ---- "关闭书库" leaves the store for the shelf as it was
store_tab 4
shot shelf-after-store
pct=$(differs "$art/shelf.png" "$art/shelf-after-store.png" 0 20 $W $H)
echo "shelf: $pct% changed after the store closed"
over 2 "$pct" || fail "the shelf did not come back ($pct% differs)"
# ---- the profile's shelves after a pull to refresh (a block of its own): the
# list is pulled down past the refresh strip and let go; when the shelf's
# answer is in, the strip's "向下拉刷新" goes out of sight and the list stands
# at the top again, as before the pull.
profile_pull_refresh() {
  local before x=$((W / 2)) y0=260 y1=460 n=10 pct
  before=$(requests /BookStoreAPI/GetBookCase.ashx)
  main_tab 2
  store_tab 2
  await_more /BookStoreAPI/GetBookCase.ashx "$before"
  shot store-profile-before-pull
  before=$(requests /BookStoreAPI/GetBookCase.ashx)
  # Held still before letting go, so the list does not glide on.
  drag_window "$x" "$y0" "$x" "$y1" "$n" hold
  shot store-profile-pulled
  lift
  await_more /BookStoreAPI/GetBookCase.ashx "$before"
  shot store-profile-after-pull
  check "the pull showed no refresh strip" differ store-profile-before-pull store-profile-pulled 0 205 $W 265
  pct=$(differs "$art/store-profile-before-pull.png" "$art/store-profile-after-pull.png" 0 175 $W $((H - 50)))
  echo "profile: $pct% changed after the pull's refresh"
  over "$pct" 2 && fail "the profile's shelf stays pulled down after its refresh ($pct% differs)"
  return 0
}
profile_pull_refresh

kill -0 "$app" 2>/dev/null || fail "the app died"
echo "ok: screenshots in $art"

# ---- (reader block) a paid chapter from a reader the store opened
# The store's details, "目录", a free chapter opens in the reader; the
# reader's own chapter list then picks a paid chapter not yet bought, which
# must reach the purchase screen (the stand-in is asked for that chapter)
# rather than fail the login check at once.
store_paid_chapter_from_its_reader() {
  # The store is still open from the profile's block: its search tab.
  store_tab 3
  local searches
  searches=$(requests "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1")
  search_for "论语" "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1" "$searches"
  settle
  tap $((W / 2)) 125
  await "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002"
  shot store-paid-details
  # "目录", the left one of the two buttons under the cover and figures.
  local infos
  infos=$(requests "/Client/IGetBookInfo.aspx?bookid=1002")
  tap $((20 + (W - 50) / 4)) 229
  await_more "/Client/IGetBookInfo.aspx?bookid=1002" "$infos"
  shot store-paid-list
  check "no chapter list from the details" differ store-paid-details store-paid-list 0 64 $W $((H - 50))
  # Rows of 60 points under the 30-point "正文": the first chapter is free,
  # the fourth paid.
  # The chapter opens a little after the tap: its help sheet darkens the
  # page.
  click $((W / 2)) 128
  await_look 30 dark 10 10 150 $((H - 10)) 0.8 || fail "the first chapter did not open"
  shot store-paid-reader
  check "the reader looks like the chapter list" differ store-paid-list store-paid-reader 0 64 $W $((H - 50))
  # The help sheet of a first reading goes by its "不再提示".
  tap $((W / 2)) $((H - 25))
  shot store-paid-page
  check "the first chapter shows no letters" ink store-paid-page 0 0 $W $((H - 40))
  # The reader's menu, its chapter button (below the top bar on the phone,
  # halfway down on a tablet), and its own chapter list.
  local _
  for _ in 1 2 3; do
    tap $((W / 2)) $((H / 2))
    shot store-paid-menu
    probe dark "$art/store-paid-menu.png" 0 22 $W 62 0.6 >/dev/null && break
  done
  tap 30 $(tablet && echo 540 || echo 120)
  shot store-paid-reader-list
  check "the reader's chapter list did not open" differ store-paid-page store-paid-reader-list 0 64 $W $((H - 50))
  asked "/api/GetVipChapter.ashx?BookId=1002" && fail "the purchase screen was asked for too soon"
  tap $((W / 2)) 308
  wait_for 'asked "/api/GetVipChapter.ashx?BookId=1002"' ||
    fail "a paid chapter picked in the reader the store opened never reached the purchase screen"
  settle
  # The stand-in's reader owns the chapter already: the purchase screen
  # hands it straight back and the reader opens it.
  shot store-paid-purchase
  check "nothing came of the paid chapter" differ store-paid-reader-list store-paid-purchase 0 64 $W $((H - 50))
}
store_paid_chapter_from_its_reader
echo "ok: the paid chapter block"

# ---- (purchase block) ticked chapters that leave out the chapter the user
# came from: the purchase opens the first ticked chapter, which was bought,
# never the unbought one with its download failure. On the way back the
# purchase screen slides off and the details' tab bar slides in with them.
store_ticked_purchase() {
  local _ infos searches y fetched refused
  # Out of the reader the last block opened: its menu, then its back button.
  for _ in 1 2 3; do
    tap $((W / 2)) $((H / 2))
    peek ticked-menu
    probe dark "$work/ticked-menu.png" 0 22 $W 62 0.6 >/dev/null && break
  done
  tap 29 42
  main_tab 2
  store_tab 3
  searches=$(requests "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1")
  search_for "论语" "/api/SearchBooks.ashx?key=%E8%AE%BA%E8%AF%AD&p=1" "$searches"
  settle
  infos=$(requests "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002")
  tap $((W / 2)) 125
  await_more "/BookStoreAPI/GetRelatedBooks.ashx?BookId=1002" "$infos"
  shot store-ticked-details
  infos=$(requests "/Client/IGetBookInfo.aspx?bookid=1002")
  tap $((20 + (W - 50) / 4)) 229
  await_more "/Client/IGetBookInfo.aspx?bookid=1002" "$infos"
  # The Analects' chapters count from 1, one row of 60 points each under the
  # 30-point "正文": chapter 12 is the first paid chapter the reader does not
  # own. On the phone the list is first drawn up 400 points and held still
  # before letting go, so it does not glide on.
  y=$((128 + 11 * 60))
  if ! tablet; then
    drag_window $((W / 2)) 440 $((W / 2)) 40
    y=$((y - 400))
  fi
  shot store-ticked-list
  tap $((W / 2)) "$y"
  wait_for 'asked "/api/GetVipChapter.ashx?BookId=1002&ChapterId=12"' ||
    fail "chapter 12 did not reach the purchase screen"
  settle
  shot store-ticked-purchase
  # The batch page: the two chapters on sale (12 and 16) in rows of 44
  # under the 35-point strip; 16 is ticked, 12 is not.
  tap $((3 * W / 4)) 81
  await "/api/GetBuyChapterList.ashx?BookId=1002"
  tap $((W / 2)) $((99 + 44 + 22))
  settle
  shot store-ticked-chosen
  # "订阅" on the bar at the bottom, right of "全选". The paid chapter's
  # address is sealed: its answer tells a bought chapter (200) from one that
  # is not (402).
  fetched=$(requests "IGetVipContent.ashx")
  refused=$(site_log_lines | grep -F "IGetVipContent.ashx" | grep -c -F -e "-> 402")
  click $((W / 2 + 75)) $((H - 22))
  wait_for '[ "$(requests "POST /api/BuyVipChapter.ashx")" -gt 0 ]' || fail "no purchase sent"
  # The purchase screen slides off half a second after the site's yes: a
  # row of looks, each at once, to see the slide by.
  for _ in $(seq 12); do glance "store-ticked-pop-$_"; done
  await_more "IGetVipContent.ashx" "$fetched"
  [ "$(site_log_lines | grep -F "IGetVipContent.ashx" | grep -c -F -e "-> 402")" = "$refused" ] ||
    fail "a chapter not bought was fetched after the purchase"
  settle
  shot store-ticked-reader
  check "the bought chapter does not read" ink store-ticked-reader 0 20 $W $((H - 40))
  check "no reader after the purchase" differ store-ticked-details store-ticked-reader 0 64 $W $((H - 50))
}
store_ticked_purchase
echo "ok: the ticked purchase block"
