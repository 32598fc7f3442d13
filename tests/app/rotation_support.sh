# Turning the device in a tour: sourced after xvfb_support.sh by the rotation
# tours. Ctrl+Right turns the device a quarter one way (portrait, landscape
# left, upside down, landscape right), Ctrl+Left the other way. The window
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
# Differing points allowed when two pictures of one screen are compared: a
# clock, a cursor or a spinner are a few hundred points at most.
turn_tolerance=${turn_tolerance:-1.5}

# press <Right|Left>: turns the device a quarter and waits for the screen to
# stand still again.
press() {
  xdotool key --clearmodifiers "ctrl+$1"
  sleep 0.5
  still 0.3 20
}

# ix2w <x> <y>: the window point under an interface point, in $wx $wy.
ix2w() {
  case $orient in
    P) wx=$1 wy=$2 ;;
    L) wx=$((W - $2)) wy=$1 ;;
    R) wx=$2 wy=$((H - $1)) ;;
  esac
}
# itap <x> <y>: a tap at a point of the interface, whichever way it is turned.
itap() {
  ix2w "$1" "$2"
  tap "$wx" "$wy"
}
iclick() {
  ix2w "$1" "$2"
  click "$wx" "$wy"
}
# idrag <x> <y0> <y1>: a finger's slow drag down or up the interface.
idrag() {
  local x=$1 y0=$2 y1=$3 i n
  n=$(((y0 > y1 ? y0 - y1 : y1 - y0) / 20))
  ix2w "$x" "$y0"
  xdotool mousemove --window "$win" "$wx" "$wy" mousedown 1
  for i in $(seq "$n"); do
    ix2w "$x" $((y0 + (y1 - y0) * i / n))
    xdotool mousemove --window "$win" "$wx" "$wy"
    sleep 0.03
  done
  for i in 1 2 3 4; do
    ix2w "$x" $((y1 + (y0 > y1 ? 4 - i : i - 4)))
    xdotool mousemove --window "$win" "$wx" "$wy"
    sleep 0.2
  done
  sleep 0.4
  xdotool mouseup 1
  sleep 0.5
  still 0.3 20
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
# left out.
resembles() {
  local a=$1 b=$2 rot=${3:-0} pct box
  if [ "$rot" = 180 ]; then box=$(content_box L); else box=$(content_box "$orient"); fi
  pct=$(probe turned "$art/$a.png" "$art/$b.png" "$rot" $box) || fail "cannot compare $a with $b"
  echo "$pct"
  ! over "$pct" "$turn_tolerance"
}
# alike <what> <picture a> <picture b> [0|180]: fails the tour unless the two
# show the same screen.
alike() {
  local what=$1 pct
  pct=$(resembles "$2" "$3" "${4:-0}") || fail "$what: $2 and $3 differ in $pct% of their points"
  return 0
}

# turn_screen <name>: the screen shown in portrait turns to landscape left,
# refuses upside down, turns to landscape right and back to portrait. Kept:
# <name> (portrait), <name>-left, <name>-right and <name>-back. Each
# landscape shows what the other does, half a turn round, and portrait after
# the return shows what it showed before.
turn_screen() {
  local name=$1
  still 0.3 20
  shot "$name"
  press Right
  set_orient L
  shot "$name-left"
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
  press Right
  set_orient P
  shot "$name-back"
  alike "$name back in portrait" "$name" "$name-back"
}

# fresh_left <name> <command...>: with the screen <name> shown in portrait,
# the command (run in landscape left, its taps through itap) leaves it and
# opens it again; what it then shows must be what the turned screen showed.
# Back in portrait afterwards.
fresh_left() {
  local name=$1
  shift
  press Right
  set_orient L
  "$@"
  still 0.3 20
  shot "$name-left-fresh"
  alike "$name laid out afresh in landscape" "$name-left" "$name-left-fresh"
  press Left
  set_orient P
}

# stays_portrait <name>: a screen that must not turn stays as it is when the
# device turns either way.
stays_portrait() {
  local name=$1
  still 0.3 20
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
