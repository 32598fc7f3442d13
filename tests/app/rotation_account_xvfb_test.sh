#!/usr/bin/env bash
# The account screens of the real application turned under a virtual X
# display, with the stand-in site: the settings screen, the login and the
# registration, a choice list, the update reminders, the message centre and a
# message, feedback, about and the agreement each turn to landscape left,
# refuse upside down, turn to landscape right and back to portrait; where a
# screen can be reached in landscape it is also opened there afresh, in each
# landscape, and must show what the turned one showed; a screen turned while
# another covered it shows, uncovered, what it showed turned while shown; the
# settings drawn to their end in landscape show their end turned upright. The
# login and the registration pushed or popped as the device turns settle as
# the same screens turned while still. With "禁止屏幕自动翻转" on, the settings
# screen stays in portrait. Screenshots of every orientation are kept.
#   rotation_account_xvfb_test.sh <bin folder> <artifacts dir> <source dir> [phone|tablet]
set -u
bin=$1 art=$2 src=$3
. "$(dirname "$0")/xvfb_support.sh"
. "$(dirname "$0")/rotation_support.sh"
use_size "${4:-phone}"
set_orient P
xvfb_start
main_tab() { tap $((W / 8 + $1 * W / 4)) $((H - 25)); }
itab() { itap $((IW / 8 + $1 * IW / 4)) $((IH - 25)); }
back() { tap 30 42; }
iback() { itap 30 42; }
drag() { idrag "$@"; }

# A first start makes the database; the agreement counts as accepted, two
# site messages wait, and a site book asks for update reminders. Its newest
# chapter counts as known already: the app's poll for updates, every five
# minutes of the clock, finds none, so no notice of it comes over a screen
# at a moment only the clock decides.
start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"
kill "$app"
wait_for 'ended "$app"' || fail "the first start did not end"
stop_app
now_ms=$(($(date +%s) * 1000))
sql \
  "insert or replace into setting(Key, Value) values('rzxy', '1');" \
  "insert into message (Title, MType, IsRead, SaveTime, CreateDate, ExpireDate, Type, Status, UserId, Message, Key,
     Value, ClientType) values
   ('新书上架', 2, 0, 0, $((now_ms - 86400000)), 0, 1, 0, 0, '新书上架：诗经全本已可阅读。', '', '', 2),
   ('活动通知', 2, 0, 0, $now_ms, 0, 1, 0, 0, '本周订阅章节八折，详情请看活动页。', 'URL', 'http://127.0.0.1/act', 2);" \
  "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, LastReadTime,
     LastReadChapter, ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, ExtInt4, ExtInt5,
     ExtString1, ExtString2, ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3)
   values (1003, '四书章句', '', '', -1, -1, 'RZ', 0, strftime('%s', 'now'), '学而篇', 0, -1, '朱熹', 0, 0,
     -2, -2, 1, -2, 2147483647, '', '', '', '', '', -2, -2, -2);"
start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"
settle

# ---- Settings, login and registration -------------------------------------
main_tab 3
turn_screen settings eval 'iback; itab 3'
# The user row opens the login screen.
tap $((W / 2)) 121
turn_screen login eval 'uncover settings; itap $((IW / 2)) 121'
# Its third button, the registration.
reg_y=$(tablet && echo 321 || echo 305)
tap $((W / 2)) "$reg_y"
turn_screen registration eval 'uncover login; itap $((IW / 2)) $reg_y'
# Popped and turned in one breath, then pushed and turned: each screen is
# laid out for the turned screen, and for portrait once turned back.
turn_with_tap registration-pop-turned login 30 42
turn_with_tap registration-push-turned registration $((W / 2)) "$reg_y"
back
back
turn_with_tap login-push-turned login $((W / 2)) 121
back
tap $((W / 2)) 121
# Logged in, the user row shows the nickname and the avatar.
tap $((W / 2)) 100
xdotool type --delay 40 "reader"
tap $((W / 2)) 150
xdotool type --delay 40 "shijing305"
click $((W / 2)) 203
wait_for '[ -n "$(setting user_nickName)" ]' || fail "no nickname stored after the login"
wait_for 'code=$(setting user_imageCode); [ -n "$code" ]' || fail "no avatar code stored after the login"
avatar="$data/Documents/torvane/$code.jpg"
wait_for '[ -s "$avatar" ]' || fail "no avatar file $avatar"
# The settings screen looks for the avatar file once a second: a quiet
# stretch longer than that shows it.
settle 1.5
turn_screen settings-logged-in eval 'iback; itab 3'
# The font-size list, its current size marked in its middle. It scrolls to
# that size as it opens, and a turned list keeps what it showed: one opened
# in landscape is not the one turned.
tap $((W / 2)) 437
turn_screen choice-font
back

# ---- The settings' other screens, at the end of the list -------------------
# To the list's end: three drags up the phone's window, one up a tablet's.
to_list_end() {
  local n=3
  tablet && n=1
  for ((; n > 0; n--)); do drag $((IW / 2)) $((IH - 60)) 60; done
}
to_list_end
# A turned list keeps its top rows: one drawn to its end in landscape shows more.
turn_screen settings-end
# Drawn to its end in landscape and turned upright, the list shows its end
# as when drawn there upright, with no blank band below its last row.
press Right
set_orient L
peek end-before
for ((i = 0; i < 8; i++)); do
  drag $((IW / 2)) $((IH - 60)) 60
  peek end-after
  same end-before end-after && break
  mv "$work/end-after.png" "$work/end-before.png"
done
shot settings-end-left-end
press Left
set_orient P
shot settings-end-turned-upright
alike "the list drawn to its end in landscape, turned upright" settings-end settings-end-turned-upright
# turn_row_screen <name> <points above the foot> [then]: turn_screen for the
# screen of a row that far above the list's foot, opened again in each
# landscape where the row is in sight once the list is drawn to its end there
# (then running the command). The list uncovered in landscape left shows what
# it showed turned there, and is then drawn to its end, where it stays
# turned on to landscape right.
turn_row_screen() {
  if [ "$2" -lt $((W - 64)) ]; then
    turn_screen "$1" eval "if [ \$orient = L ]; then uncover settings-end; to_list_end; else iback; fi
      itap \$((IW / 2)) \$((IH - $2)); ${3:-}"
  else
    turn_screen "$1"
  fi
}
tap $((W / 2)) $((H - 371))
# Its hint over the first row slides away on its own after two seconds: a
# quiet stretch longer than that is waited for.
settle 2.5
turn_row_screen update-reminders 371 'settle 2.5'
back
tap $((W / 2)) $((H - 329))
turn_row_screen message-centre 329
tap $((W / 2)) 99
# (Opened, a message is read: the centre uncovered shows it so.)
turn_screen message-detail eval 'iback; itap $((IW / 2)) 99'
back
back
tap $((W / 2)) $((H - 73))
turn_row_screen feedback 73
bind_keys "turned feedback"
xdotool type --delay 40 "turned feedback"
# Opened again, the screen holds nothing typed: the same text is typed anew.
# (The list under it was last shown at its landscape end and turned twice
# while covered: it keeps that place, so it is not compared with one turned
# from portrait in sight.)
turn_screen feedback-typed eval 'iback; to_list_end; itap $((IW / 2)) $((IH - 73)); xdotool type --delay 40 "turned feedback"'
back
tap $((W / 2)) $((H - 115))
turn_row_screen about 115
tap $((W - 36)) 42
turn_screen agreement eval 'itap $((IW / 2)) $((IH - 33)); itap $((IW - 36)) 42'
tap $((W / 2)) $((H - 33))
back

# ---- Rotation switched off in the settings --------------------------------
# "禁止屏幕自动翻转", the last row of the general section, is switched on: no
# screen turns any more, and the setting is kept.
# A tap that moved the switch (the settled row changed) stored the setting,
# which is waited for; one beside it is made again a little further.
shot settings-end-2
rotate=
for y in $((H - 203)) $((H - 198)) $((H - 208)); do
  tap $((W - 60)) "$y"
  peek switch-after
  if probe differ "$art/settings-end-2.png" "$work/switch-after.png" $((W - 120)) $((y - 25)) "$W" $((y + 25)) >/dev/null; then
    wait_for 'rotate=$(setting k_SupportRotate); [ "$rotate" = off ]'
    break
  fi
done
[ "$rotate" = off ] || fail "the rotation switch did not store 'off' ('$rotate')"
settle
stays_portrait settings-no-rotation
tap $((W / 2)) $((H - 73))
stays_portrait feedback-no-rotation
back
tour_done
