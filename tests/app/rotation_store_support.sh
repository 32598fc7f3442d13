# The store's helpers for the rotation tours of the store (sourced after
# rotation_support.sh, once the app with the stand-in site has started).
# await_more <text> <count before>: waits for one more request for
# the text, then for the screen to settle (its requests answered).
await_more() {
  local asked=$1 before=$2
  wait_for '[ "$(requests "$asked")" -gt "$before" ]' || fail "the store did not ask for $1"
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
iback() { itap 30 42; }
# itap_asking <x> <y> <text>: tap_asking at a point of the interface.
itap_asking() {
  local n
  n=$(requests "$3")
  itap "$1" "$2"
  await_more "$3" "$n"
}
