# Turning the device in a tour: sourced after xvfb_support.sh by the rotation
# tours. Ctrl+Right turns the device a quarter one way (portrait, landscape
# left, upside down, landscape right), Ctrl+Left the other way: the keys a
# user presses, which the app hands to the application as a turn of the
# device, so a screen that refuses a turn is seen refusing it. The window
# keeps its portrait shape; a turned interface is drawn into it sideways, so
# a landscape screenshot holds the screen turned by a quarter, and the two
# landscapes hold the same screen half a turn apart.
#
# `orient` is what the interface shows (P, L or R); `IW` x `IH` its size in
# points, with the status bar along its top.
orient=P IW=$W IH=$H
set_orient() {
  orient=$1
  if [ "$orient" = P ]; then IW=$W IH=$H; else IW=$H IH=$W; fi
}
# Blocks of 4 x 4 points allowed to differ when two pictures of one screen
# are compared: what a caret or a changed digit covers, not more (a screen
# with a clock of its own may allow the clock). A count ending in % is a
# share of the blocks compared instead (a page that scrolls by itself between
# the pictures).
turn_blocks=${turn_blocks:-12}

# The key that turns the device a quarter, Right or Left.
turn_key() { echo "key --clearmodifiers ctrl+$1"; }
# press <Right|Left>: turns the device a quarter and waits for the screen to
# settle.
press() {
  xdotool $(turn_key "$1")
  settle
}

# ix2w <x> <y>: the window point under an interface point, in $wx $wy.
ix2w() {
  case $orient in
    P) wx=$1 wy=$2 ;;
    L) wx=$((W - $2)) wy=$1 ;;
    R) wx=$2 wy=$((H - $1)) ;;
  esac
}
# ibox <x0> <y0> <x1> <y1>: the window's box under a box of the interface.
ibox() {
  case $orient in
    P) echo "$1 $2 $3 $4" ;;
    L) echo "$((W - $4)) $1 $((W - $2)) $3" ;;
    R) echo "$2 $((H - $3)) $4 $((H - $1))" ;;
  esac
}
# itap <x> <y>: a tap at a point of the interface, whichever way it is turned.
itap() {
  ix2w "$1" "$2"
  tap "$wx" "$wy"
}
# idrag <x> <y0> <y1> [hold]: a finger's drag down or up the interface, in
# steps of 20 points, resting at its end before it lifts (with "hold" it
# stays down).
idrag() {
  local x=$1 y0=$2 y1=$3 i n
  n=$(((y0 > y1 ? y0 - y1 : y1 - y0) / 20))
  ix2w "$x" "$y0"
  xdotool mousemove --window "$win" "$wx" "$wy" mousedown 1
  for ((i = 1; i <= n; i++)); do
    ix2w "$x" $((y0 + (y1 - y0) * i / n))
    xdotool mousemove --window "$win" "$wx" "$wy"
  done
  settle
  [ "${4:-}" = hold ] && return 0
  lift
}

# The window's box without the status bar, for each way the interface stands;
# `top_cut` leaves out more of the interface's top (a strip that rolls on by
# itself).
content_box() {
  local cut=${top_cut:-20}
  case $1 in
    P) echo "0 $cut $W $H" ;;
    L) echo "0 0 $((W - cut)) $H" ;;
    R) echo "$cut 0 $W $H" ;;
  esac
}
# resembles <picture a> <picture b> [0|180]: whether the two kept screenshots
# show the same screen (b read half a turn round for 180), the status bar
# left out; prints how many blocks differ, and where.
resembles() {
  local a=$1 b=$2 rot=${3:-0} box out n all limit=$turn_blocks
  if [ "$rot" = 180 ]; then box=$(content_box L); else box=$(content_box "$orient"); fi
  out=$(probe turned "$art/$a.png" "$art/$b.png" "$rot" $box) || fail "cannot compare $a with $b"
  echo "$out"
  set -- $out
  n=$1 all=$3
  case $limit in *%) limit=$((all * ${limit%\%} / 100)) ;; esac
  [ "$n" -le "$limit" ]
}
# A picture that does not show what it should is noted and the tour goes on,
# so that one run names every screen that went wrong; `tour_done` then fails
# the tour with the list.
mismatches=()
mismatch() {
  echo "MISMATCH: $*"
  mismatches+=("$*")
}
tour_done() {
  kill -0 "$app" 2>/dev/null || fail "the app died"
  if [ ${#mismatches[@]} -gt 0 ]; then
    printf '  %s\n' "${mismatches[@]}"
    fail "${#mismatches[@]} pictures did not show what they should (above)"
  fi
  echo "ok: screenshots in $art"
}
# side: the name of the landscape shown ("left" or "right").
side() { if [ "$orient" = R ]; then echo right; else echo left; fi; }
# await_alike <picture> [tries]: looks at the settled screen until it shows
# what the kept picture does (a screen that acts on its own after a delay
# longer than the quiet stretch, or once a reading worker has read its
# page); false if it never does by the tour's deadline (the tries are
# ignored).
await_alike() {
  until gave_up "the screen to look like $1"; do
    peek look
    cp "$work/look.png" "$art/.look.png"
    resembles "$1" .look >/dev/null && { rm -f "$art/.look.png"; return 0; }
  done
  rm -f "$art/.look.png"
  return 1
}
# alike <what> <picture a> <picture b> [0|180]: notes a mismatch unless the
# two show the same screen.
alike() {
  local what=$1 out
  if out=$(resembles "$2" "$3" "${4:-0}"); then
    echo "alike: $2 $3: $out"
  else
    mismatch "$what: $2 and $3 differ in $out (blocks of 4 x 4 points)"
  fi
}
# alike_either <what> <picture> <one> <other>: the picture shows the screen
# of one of the two (a motion cut short may end either way).
alike_either() {
  local what=$1 out1 out2
  out1=$(resembles "$3" "$2") && { echo "alike: $2 $3: $out1"; return 0; }
  out2=$(resembles "$4" "$2") && { echo "alike: $2 $4: $out2"; return 0; }
  mismatch "$what: $2 is neither $3 (differs in $out1) nor $4 ($out2)"
}

# turn_screen <name> [command...]: the screen shown in portrait turns to
# landscape left, refuses upside down, turns to landscape right and back to
# portrait. Kept: <name> (portrait), <name>-left, <name>-right and
# <name>-back. Each landscape shows what the other does, half a turn round,
# and portrait after the return shows what it showed before. Given a command
# (run in the landscape shown, its taps through itap), the command leaves
# the screen and opens it again there, in each landscape: what the screen
# opened afresh shows (<name>-left-fresh, <name>-right-fresh) must be what
# the turned one showed.
turn_screen() {
  local name=$1
  shift
  shot "$name"
  press Right
  set_orient L
  shot "$name-left"
  if [ $# -gt 0 ]; then
    "$@"
    settle
    shot "$name-left-fresh"
    alike "$name opened afresh in landscape left" "$name-left" "$name-left-fresh"
  fi
  # Upside down is never taken: a quarter turn on from landscape left either
  # leaves the screen as it is or passes upside down by to landscape right.
  press Right
  shot "$name-upside"
  if resembles "$name-left" "$name-upside" >/dev/null; then
    press Right
    set_orient R
    shot "$name-right"
  else
    set_orient R
    mv "$art/$name-upside.png" "$art/$name-right.png"
  fi
  rm -f "$art/$name-upside.png"
  alike "$name in both landscapes (not upside down)" "$name-left" "$name-right" 180
  if [ $# -gt 0 ]; then
    "$@"
    settle
    shot "$name-right-fresh"
    alike "$name opened afresh in landscape right" "$name-right" "$name-right-fresh"
  fi
  press Right
  set_orient P
  shot "$name-back"
  alike "$name back in portrait" "$name" "$name-back"
}

# uncover <name>: from a screen over <name> (a screen toured by turn_screen)
# in a landscape, back to <name>: turned while covered, it must show what it
# showed turned while shown.
uncover() {
  local side
  side=$(side)
  itap 30 42
  shot "$1-uncovered-$side"
  alike "$1 turned while covered, then uncovered" "$1-$side" "$1-uncovered-$side"
}

# stays_portrait <name>: a screen that must not turn stays as it is when the
# device turns either way.
stays_portrait() {
  local name=$1
  shot "$name"
  press Right
  shot "$name-held-left"
  alike "$name refused landscape left" "$name" "$name-held-left"
  press Left
  press Left
  shot "$name-held-right"
  alike "$name refused landscape right" "$name" "$name-held-right"
  press Right
}

# ---- Turns in the middle of a motion -----------------------------------------
# Each starts in portrait and turns to landscape left while something moves;
# once it has settled, the screen the motion led to (<name>) must show what
# the same screen turned while still shows (its -left picture, taken
# before), and turned back to portrait (<name>-back) what it showed there. A
# picture of the turn under way (<name>-moving) is kept for the eye.

# turned_and_back <name> <reference> <what>: the settled landscape picture
# compared, then the turn back to portrait and its picture compared.
turned_and_back() {
  local name=$1 ref=$2 what=$3
  set_orient L
  settle
  shot "$name"
  alike "$name: $what, then settled" "$ref-left" "$name"
  press Left
  set_orient P
  shot "$name-back"
  alike "$name: $what, then turned back to portrait" "$ref" "$name-back"
}

# turn_with_tap <name> <reference> <x> <y>: a tap at a window point and the
# turn in one breath: the key follows the tap at once, so the turn comes
# while what the tap starts (a push, a pop, a menu's slide, a page's slide)
# has only begun.
turn_with_tap() {
  local name=$1 ref=$2
  xdotool mousemove --window "$win" "$3" "$4" click 1 $(turn_key Right)
  glance "$name-moving"
  turned_and_back "$name" "$ref" "turned as the motion began"
}

# turn_when_moving <name> <reference> <x> <y> <box...>: a tap at a window
# point, then the turn as soon as the screen's box shows the motion under
# way (the first look that differs from before the tap).
turn_when_moving() {
  local name=$1 ref=$2 x=$3 y=$4 i
  shift 4
  peek motion-before
  click "$x" "$y"
  for ((i = 0; i < 200; i++)); do
    glance_peek motion-now
    probe differ "$work/motion-before.png" "$work/motion-now.png" "$@" >/dev/null && break
  done
  xdotool $(turn_key Right)
  cp "$work/motion-now.png" "$art/$name-seen-moving.png"
  glance "$name-moving"
  turned_and_back "$name" "$ref" "turned while the motion ran"
}

# turn_mid_drag <name> <x0> <y0> <x1> <y1>: a finger drags across the window
# and rests there, still down, while the device turns; then it lifts. Kept:
# <name>-held (before the turn), <name>-held-turned (turned, the finger still
# down) and <name> (lifted and settled). The caller compares <name>.
turn_mid_drag() {
  local name=$1
  drag_window "$2" "$3" "$4" "$5" 10 hold
  shot "$name-held"
  # Without clearing modifiers: xdotool counts a held mouse button as one,
  # lets it go for the key and presses it again after, so the app would see
  # the finger lift (and land again) before the turn instead of a turn that
  # comes while it is down.
  xdotool key ctrl+Right
  glance "$name-moving"
  set_orient L
  settle
  shot "$name-held-turned"
  lift
  shot "$name"
}
