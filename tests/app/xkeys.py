"""Binds characters to keys of the virtual display's keyboard, for good.

    python3 xkeys.py <text>

xdotool types a character the keyboard map lacks by binding it to a spare key
for a moment, pressing the key and giving it back at once. The app turns the
key it reads into a character with the map as it stands when it reads it, so
an app a busy machine holds back reads the key after it was given back and
the character is lost. Every character of <text> that no key carries yet is
bound here, on every level, to a key that carries nothing; xdotool then finds
it in the map and borrows nothing, and the key means the same whenever the app
reads it. Each display is a tour's own, so the keys stay bound until it ends.
Exits non-zero (with the reason) when the display cannot be opened or no
spare key is left.
"""

import ctypes
import sys


def keysym(ch):
    # Latin-1 characters are their own keysyms; the rest of Unicode sits
    # at 0x01000000 plus the code point.
    cp = ord(ch)
    return cp if 0x20 <= cp <= 0x7E or 0xA0 <= cp <= 0xFF else 0x01000000 + cp


def main(text):
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("xkeys: cannot open the display")
    low, high = ctypes.c_int(), ctypes.c_int()
    x.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
    count = high.value - low.value + 1
    per = ctypes.c_int()
    table = x.XGetKeyboardMapping(display, low.value, count, ctypes.byref(per))
    rows = [[table[i * per.value + j] for j in range(per.value)] for i in range(count)]
    x.XFree(table)
    bound = {sym for row in rows for sym in row if sym}
    # Spare keys from the top down, the way the low ones stay for real keys.
    spare = [low.value + i for i in reversed(range(count)) if not any(rows[i])]
    for ch in dict.fromkeys(text):
        if ord(ch) < 0x20:
            continue
        sym = keysym(ch)
        if sym in bound:
            continue
        if not spare:
            sys.exit("xkeys: no spare key left for %r" % ch)
        syms = (ctypes.c_ulong * per.value)(*([sym] * per.value))
        x.XChangeKeyboardMapping(display, spare.pop(0), per.value, syms, 1)
        bound.add(sym)
    x.XSync(display, 0)
    x.XCloseDisplay(display)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: xkeys.py <text>")
    main(sys.argv[1])
