#!/usr/bin/env bash
# The real application under a virtual X display, driven with xdotool: the
# Wi-Fi screen switched on serves uploads, curl uploads of a TXT and an EPUB
# book show up on the import screen; leaving while three more upload asks
# first, naming them, and cuts them off whole; a book copied into Documents
# while the import screen shows shows up, and taps there put them on the shelf.
# Back on the Wi-Fi screen, the question goes by itself once the uploads it
# named end, and uploads cut off by the switch are named on the bar at the
# top, with how many they are, also on the phone's short bar.
# Screenshots are kept. The tour runs in the phone's window or the tablet's
# (the default window), its taps placed from that window's size.
#   wifi_xvfb_test.sh <pagewell> <artifacts dir> <book writer> <EPUB writer> [phone|tablet]
set -u
exe=$1 art=$2 writer=$3 epub_writer=$4
for tool in curl ss; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/xvfb_support.sh"
use_size "${5:-phone}"
# The uploaded book: a GB18030 book the size of a long novel, made from the
# chinese-poetry classics.
book="$work/novel.txt"
"$writer" "$book" GB18030 long || fail "cannot write the book"
xvfb_start
start_app "$exe" "${size_args[@]}"

# listening_port: the port the app listens on, or nothing while it listens
# on none; sockets that cannot be listed fail the tour (a server still
# listening must not read as one that stopped).
listening_port() {
  local sockets
  sockets=$(ss -ltnpH) || fail "cannot list the listening sockets"
  grep "pid=$app," <<<"$sockets" | awk '{print $4}' | sed 's/.*://' | head -1
}

# A fresh home starts with the agreement; its left button agrees (a
# 20-point status bar above the view).
await_agreement
tap $((W / 4)) $((H - 33))
shot main
# The empty local shelf (second tab) leads to the import screen through its
# guide, and the import screen's right bar button to the Wi-Fi screen; each
# tap waits for the screen to settle.
tap $((W / 8 + W / 4)) $((H - 25))
tap $((W / 2)) $((H / 2 + 10))
shot import-empty
tap $((W - 42)) 42
shot wifi-off
# The switch sits at the right of the first row (inside the grouped table's
# wider margins on a tablet); its row is found by trying.
# A tap that changed the screen switched it; the server then starts.
port=
peek switch-before
for y in 90 100 110 120 130 140 150 160 170 180; do
  tap $((W - 70)) "$y"
  peek switch-after
  if probe differ "$work/switch-before.png" "$work/switch-after.png" 0 64 $W $H >/dev/null; then
    wait_for 'port=$(listening_port); [ -n "$port" ]'
    switch_y=$y
    break
  fi
done
shot wifi-on
if [ -z "$port" ]; then
  if ! ip -4 -o addr 2>/dev/null | grep -v ' lo ' | grep -q inet; then
    echo "SKIP: this machine has no IPv4 address besides loopback, so no server can start"
    exit 77
  fi
  fail "the switch did not start the server"
fi
echo "server on port $port"
cp "$book" "$work/book.txt"
code=$(curl -s -o "$work/reply.html" -w '%{http_code}' -F "sfile=@$work/book.txt" "http://127.0.0.1:$port/upload")
[ "$code" = 200 ] || fail "upload answered $code"
grep -q '<td>book.txt</td>' "$work/reply.html" || fail "the reply does not list the book"
cmp -s "$book" "$data/Documents/book.txt" || fail "stored bytes differ"
"$epub_writer" "$work/论语.epub" cover chapters=6 || fail "cannot write the EPUB book"
code=$(curl -s -o "$work/reply.html" -w '%{http_code}' -F "sfile=@$work/论语.epub" "http://127.0.0.1:$port/upload")
[ "$code" = 200 ] || fail "the EPUB upload answered $code"
grep -q '<td>论语.epub</td>' "$work/reply.html" || fail "the reply does not list the EPUB book"
cmp -s "$work/论语.epub" "$data/Documents/论语.epub" || fail "the EPUB book's stored bytes differ"

# ---- Left while books upload -------------------------------------------------
# Three books sent slowly (curl held to a few kilobytes a second): the back
# button asks first, naming them, over the Wi-Fi screen; "继续上传" (the left
# button) stays and the uploads go on; asked again, "离开" (the right one)
# leaves: the server stops with the screen and cuts them off, and nothing of
# them is left in Documents or tmp.
uploading=()
for name in 甲.txt 乙.txt 丙.txt; do
  cp "$book" "$work/$name"
  curl -s -o /dev/null --limit-rate 20K -F "sfile=@$work/$name" "http://127.0.0.1:$port/upload" &
  uploading+=($!)
done
receiving() { find "$data/tmp" -type f 2>/dev/null | wc -l; }
wait_for '[ "$(receiving)" -ge 3 ]' || fail "the three slow uploads did not begin"
shot wifi-before-leaving
tap 30 42
# An alert stands in the window's middle, blue where its message stands.
alert_x=$((W / 2 - 120)) alert_y=$((H / 2 - 25))
shot wifi-leave-asked
check "the back button did not ask while books upload" blue wifi-leave-asked $alert_x $alert_y
# Its buttons sit side by side under the message of three names.
button_y=$((H / 2 + 42))
tap $((W / 2 - 65)) $button_y
shot wifi-leave-stayed
probe blue "$art/wifi-leave-stayed.png" $alert_x $alert_y >/dev/null && fail "继续上传 left the alert up"
check "继续上传 left the Wi-Fi screen" same wifi-before-leaving wifi-leave-stayed 0 64 $W $H
[ -n "$(listening_port)" ] || fail "the server stopped although the user stayed"
[ "$(receiving)" -ge 3 ] || fail "the uploads stopped although the user stayed"
tap 30 42
shot wifi-leave-asked-again
check "the back button did not ask again" blue wifi-leave-asked-again $alert_x $alert_y
tap $((W / 2 + 65)) $button_y
wait_for '[ -z "$(listening_port)" ]' || fail "the server still listens after the screen was left"
for pid in "${uploading[@]}"; do
  wait_for '! kill -0 '"$pid"' 2>/dev/null' || fail "an upload the screen cut off still runs"
done
wait_for '[ "$(receiving)" = 0 ]' || fail "an upload cut off left its file in tmp: $(ls "$data/tmp")"
for name in 甲.txt 乙.txt 丙.txt; do
  [ ! -e "$data/Documents/$name" ] || fail "the cut-off upload $name was stored"
done
shot import
# A book copied into Documents by hand while the list shows appears in it,
# without leaving the screen, as a book whose upload ends as the list opens
# does.
for ((i = 1; i <= 400; i++)); do printf '第%d回 春风又绿江南岸，明月何时照我还。\n' "$i"; done >"$work/手抄.txt"
cp "$work/手抄.txt" "$data/Documents/手抄.txt"
await_look 100 differ "$art/import.png" 0 64 $W $H ||
  fail "a book copied into Documents while the import list showed did not appear in it"
cp "$work/look.png" "$art/import-copied.png"
# Tap the rows, in the folder's order, until both uploads are on the shelf:
# each tap on a row is waited on (the EPUB book's is read by reading workers
# first), and one that took a book off again (its row was tapped twice) puts
# it back (see import_tap).
on_shelf() { sql "select count(*) from book where FilePath='$1' and Type='$2'"; }
both() { [ "$(on_shelf book.txt TXT)" = 1 ] && [ "$(on_shelf 论语.epub EPUB)" = 1 ]; }
for y in $(seq 90 10 330); do
  import_tap "$y"
  both && break
done
shot import-added
both || fail "taps on the import screen did not put both books on the shelf"
[ "$(sql "select BookName || '|' || Author from book where FilePath='论语.epub'")" = "论语·孟子|孔子" ] ||
  fail "the EPUB book went on the shelf without its title and author"
[ -f "$data/Documents/local/cover/epub/论语.jpg" ] || fail "the EPUB book's cover was not stored"

# ---- Back on the Wi-Fi screen ------------------------------------------------
# upload_slowly <name>...: each book sent slowly, one after the other once
# the one before is being received (so the app names them in this order),
# its curl's pid in $uploading.
upload_slowly() {
  local name n=0
  uploading=()
  for name in "$@"; do
    cp "$book" "$work/$name"
    curl -s -o /dev/null --limit-rate 20K -F "sfile=@$work/$name" "http://127.0.0.1:$port/upload" &
    uploading+=($!)
    n=$((n + 1))
    wait_for '[ "$(receiving)" -ge '"$n"' ]' || fail "the slow upload of $name did not begin"
  done
}
# switch_server <on|off>: the switch turned, and the server listening or not.
switch_server() {
  tap $((W - 70)) "$switch_y"
  if [ "$1" = on ]; then
    wait_for 'port=$(listening_port); [ -n "$port" ]' || fail "the switch did not start the server again"
  else
    wait_for '[ -z "$(listening_port)" ]' || fail "the switch did not stop the server"
  fi
}
tap $((W - 42)) 42
switch_server on
# Asked while two books upload, whose clients then give up: the question
# goes by itself, and the screen stays.
upload_slowly 甲子.txt 乙丑.txt
shot wifi-before-question
tap 30 42
shot wifi-question
check "the back button did not ask while two books upload" blue wifi-question $alert_x $alert_y
# Turned with the device and back, the question stays.
xdotool key --window "$win" --clearmodifiers ctrl+Left
shot wifi-question-turned
# (The alert turned about the window's middle: its blue point where the
# upright one's is turned.)
check "the question did not turn with the device" blue wifi-question-turned $((W / 2 + 25)) $((H / 2 - 120))
xdotool key --window "$win" --clearmodifiers ctrl+Right
shot wifi-question-turned-back
check "the question did not stay through a turn" blue wifi-question-turned-back $alert_x $alert_y
# One upload's client gives up: the question names the other alone.
kill "${uploading[0]}"
await_look 1 differ "$art/wifi-question-turned-back.png" $((W / 2 - 140)) $((H / 2 - 70)) $((W / 2 + 140)) $((H / 2 + 20)) ||
  fail "the question still named an upload that ended"
cp "$work/look.png" "$art/wifi-question-one-left.png"
check "the question went while an upload it named still ran" blue wifi-question-one-left $alert_x $alert_y
kill "${uploading[1]}"
await_gone blue $alert_x $alert_y || fail "the question stayed after the uploads it named ended"
cp "$work/look.png" "$art/wifi-question-gone.png"
check "the question's going left the Wi-Fi screen" same wifi-before-question wifi-question-gone 0 64 $W $H
[ -n "$(listening_port)" ] || fail "the server stopped with the question"
# Cut off by the switch, four books and then five of the same first names: the
# bar names them and says how many. Where the names do not fit (the phone)
# the bar keeps its end: the right halves of the two bars differ (等4个文件,
# 等5个文件), where bars cut at their end would be alike. The bar goes by
# itself after eight seconds: it is caught, its cross at its left, once it
# has come to rest, before that.
cut_bar() {
  local n=$1
  shift
  upload_slowly "$@"
  switch_server off
  catch_look "wifi-cut-bar-$n" 1 count 4 1 24 19 191 191 191 40 || fail "no bar named the $n cut uploads"
  # The bar at rest: two pictures alike, one after the other.
  until gave_up "the bar at rest"; do
    cp "$work/catch.png" "$work/bar-before.png"
    glance_peek catch
    probe same "$work/bar-before.png" "$work/catch.png" 0 0 $W 20 >/dev/null && break
  done
  cp "$work/catch.png" "$art/wifi-cut-bar-$n.png"
  wait_for '[ "$(receiving)" = 0 ]' || fail "an upload cut off left its file in tmp: $(ls "$data/tmp")"
  switch_server on
}
cut_bar 4 庚.txt 辛.txt 壬.txt 癸.txt
cut_bar 5 庚.txt 辛.txt 壬.txt 癸.txt 子.txt
ends=$(probe diff "$art/wifi-cut-bar-4.png" "$art/wifi-cut-bar-5.png" $((W / 2)) 2 $((W - 30)) 18)
over "$ends" 0 || fail "the bar of five cut uploads ends as that of four: it does not say how many"
switch_server off
kill -0 "$apid" 2>/dev/null || fail "the app died: $(cat "$work/app.log")"
echo "ok: screenshots in $art"
