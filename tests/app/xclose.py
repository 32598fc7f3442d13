"""Asks a window of the virtual display to close, as a window manager does
when its close button is pressed.

    python3 xclose.py <window id>

Sends the window the WM_DELETE_WINDOW message of the WM_PROTOCOLS it takes
(libX11 alone); exits non-zero, saying why, when the window takes none or
the display cannot be opened.
"""

import ctypes
import sys

CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def main(target):
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetWMProtocols.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                     ctypes.POINTER(ctypes.c_int)]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        return "cannot open the display"
    protocols, delete = (xlib.XInternAtom(display, n, 0) for n in (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW"))
    taken = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_int(0)
    if not xlib.XGetWMProtocols(display, target, ctypes.byref(taken), ctypes.byref(count)):
        return "the window %d names no protocols" % target
    names = [taken[i] for i in range(count.value)]
    xlib.XFree(taken)
    if delete not in names:
        return "the window %d takes no WM_DELETE_WINDOW" % target
    event = Event()
    event.client.type = CLIENT_MESSAGE
    event.client.window = target
    event.client.message_type = protocols
    event.client.format = 32
    event.client.l[0] = delete
    event.client.l[1] = 0  # CurrentTime
    xlib.XSendEvent(display, target, 0, NO_EVENT_MASK, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)
    return None


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    problem = main(int(sys.argv[1]))
    if problem:
        sys.exit("xclose: " + problem)
