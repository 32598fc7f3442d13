#!/usr/bin/env bash
# The account screens of the real application turned under a virtual X
# display, with the stand-in site: the settings screen, the login and the
# registration, a choice list, the update reminders, the message centre and a
# message, feedback, about and the agreement each turn to landscape left,
# refuse upside down, turn to landscape right and back to portrait; where a
# screen can be reached in landscape it is also opened there afresh and must
# show what the turned one showed. With "禁止屏幕自动翻转" on, the settings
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
setting() { sql "select Value from setting where Key='$1'"; }
settle() { still 0.3 20; }
drag() { idrag "$@"; }

# A first start makes the database; the agreement counts as accepted, two
# site messages wait, and a site book asks for update reminders.
start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"
kill "$app"
wait_for 100 '! kill -0 "$app" 2>/dev/null' || fail "the first start did not end"
stop_app
now_ms=$(($(date +%s) * 1000))
sqlite3 "$db" \
  "insert or replace into setting(Key, Value) values('rzxy', '1');" \
  "insert into message (Title, MType, IsRead, SaveTime, CreateDate, ExpireDate, Type, Status, UserId, Message, Key,
     Value, ClientType) values
   ('新书上架', 2, 0, 0, $((now_ms - 86400000)), 0, 1, 0, 0, '新书上架：诗经全本已可阅读。', '', '', 2),
   ('活动通知', 2, 0, 0, $now_ms, 0, 1, 0, 0, '本周订阅章节八折，详情请看活动页。', 'URL', 'http://127.0.0.1/act', 2);" \
  "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, LastReadTime,
     LastReadChapter, ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, ExtInt4, ExtInt5,
     ExtString1, ExtString2, ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3)
   values (1003, '四书章句', '', '', -1, -1, 'RZ', 0, strftime('%s', 'now'), '学而篇', 0, -1, '朱熹', 0, 0,
     -2, -2, 1, -2, -2, '', '', '', '', '', -2, -2, -2);" \
  || fail "cannot seed the database"
start_app bash "$src/scripts/start-app.sh" "$bin" "${size_args[@]}"
sleep 1
settle

# ---- Settings, login and registration -------------------------------------
main_tab 3
turn_screen settings
fresh_left settings eval 'iback; itab 3'
# The user row opens the login screen.
tap $((W / 2)) 121
turn_screen login
fresh_left login eval 'iback; itap $((IW / 2)) 121'
# Its third button, the registration.
reg_y=$(tablet && echo 321 || echo 305)
tap $((W / 2)) "$reg_y"
turn_screen registration
fresh_left registration eval 'iback; itap $((IW / 2)) $reg_y'
back
# Logged in, the user row shows the nickname and the avatar.
tap $((W / 2)) 100
xdotool type --delay 40 "reader"
tap $((W / 2)) 150
xdotool type --delay 40 "shijing305"
click $((W / 2)) 203
wait_for 150 '[ -n "$(setting user_nickName)" ]' || fail "no nickname stored after the login"
wait_for 100 '[ -n "$(setting user_imageCode)" ]' || fail "no avatar code stored after the login"
avatar="$data/Documents/torvane/$(setting user_imageCode).jpg"
wait_for 100 '[ -s "$avatar" ]' || fail "no avatar file $avatar"
sleep 1.5
settle
turn_screen settings-logged-in
# The font-size list, its current size marked in its middle.
tap $((W / 2)) 437
turn_screen choice-font
back

# ---- The settings' other screens, at the end of the list -------------------
for _ in 1 2 3; do drag $((W / 2)) $((H - 60)) 60; done
shot settings-end
tap $((W / 2)) $((H - 371))
# Its hint over the first row slides away on its own after two seconds.
sleep 2.5
turn_screen update-reminders
back
tap $((W / 2)) $((H - 329))
turn_screen message-centre
tap $((W / 2)) 99
turn_screen message-detail
fresh_left message-detail eval 'iback; itap $((IW / 2)) 99'
back
back
tap $((W / 2)) $((H - 73))
turn_screen feedback
xdotool type --delay 40 "turned feedback"
sleep 0.5
turn_screen feedback-typed
back
tap $((W / 2)) $((H - 115))
turn_screen about
tap $((W - 36)) 42
sleep 0.5
settle
turn_screen agreement
fresh_left agreement eval 'itap $((IW / 2)) $((IH - 33)); itap $((IW - 36)) 42; sleep 0.5'
tap $((W / 2)) $((H - 33))
back

# ---- Rotation switched off in the settings --------------------------------
# "禁止屏幕自动翻转", the last row of the general section, is switched on: no
# screen turns any more, and the setting is kept.
shot settings-end-2
for y in $((H - 203)) $((H - 198)) $((H - 208)); do
  click $((W - 60)) "$y"
  wait_for 20 '[ "$(setting k_SupportRotate)" = off ]' && break
done
[ "$(setting k_SupportRotate)" = off ] || fail "the rotation switch did not store 'off' ($(setting k_SupportRotate))"
settle
stays_portrait settings-no-rotation
tap $((W / 2)) $((H - 73))
stays_portrait feedback-no-rotation
back
kill -0 "$app" 2>/dev/null || fail "the app died"
echo "ok: screenshots in $art"
