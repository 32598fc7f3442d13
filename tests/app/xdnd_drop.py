"""Drops files on a window of the virtual display, as a file manager would.

    python3 xdnd_drop.py <window id> <root x> <root y> <file>...

Speaks the source's side of the X drag-and-drop protocol (XDND, version 5)
with libX11 alone: it offers the files as "text/uri-list", moves over the
point, waits for the window to accept, drops, hands the list over when the
window asks for the selection, and waits for the window to say it is done.
Each wait is for an event, given up only at the caller's deadline (the
seconds in PW_WAIT_SECONDS: what the tour has left; 120 without it); it
exits non-zero, saying which step failed, when the window does not answer.
"""

import ctypes
import os
import select
import sys
import time
import urllib.parse

CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31
PROP_MODE_REPLACE = 0
XA_ATOM = 4
LIMIT_SECONDS = float(os.environ.get("PW_WAIT_SECONDS") or 120)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("request", SelectionRequest),
                ("notify", SelectionNotify), ("pad", ctypes.c_long * 24)]


def main(target, x, y, files):
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    xlib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(Event)]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    xlib.XPending.argtypes = [ctypes.c_void_p]
    xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        return "cannot open the display"

    def atom(name):
        return xlib.XInternAtom(display, name.encode(), 0)

    aware, enter, position, status, drop, finished, selection, copy, uri_list = (
        atom(n) for n in ("XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished",
                          "XdndSelection", "XdndActionCopy", "text/uri-list"))
    del aware
    root = xlib.XDefaultRootWindow(display)
    source = xlib.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    xlib.XSetSelectionOwner(display, selection, source, 0)
    uris = "".join("file://" + urllib.parse.quote(os.path.abspath(f)) + "\r\n" for f in files).encode()

    def send(message, *longs):
        e = Event()
        e.client.type = CLIENT_MESSAGE
        e.client.display = display
        e.client.window = target
        e.client.message_type = message
        e.client.format = 32
        for i, v in enumerate(longs):
            e.client.l[i] = v
        xlib.XSendEvent(display, target, 0, 0, ctypes.byref(e))
        xlib.XFlush(display)

    # The events come on the display's connection: wait on it, not on a clock.
    fd = xlib.XConnectionNumber(display)

    def await_event(accept, what):
        until = time.monotonic() + LIMIT_SECONDS
        while time.monotonic() < until:
            while xlib.XPending(display):
                e = Event()
                xlib.XNextEvent(display, ctypes.byref(e))
                if e.type == SELECTION_REQUEST:
                    answer(e.request)
                if accept(e):
                    return e
            select.select([fd], [], [], 1.0)
        raise SystemExit("xdnd_drop: the window did not %s within %g s" % (what, LIMIT_SECONDS))

    def answer(request):
        # The window asks for the dropped files: the list goes into the
        # property it names on its own window, then it is told so.
        ok = request.target == uri_list
        if ok:
            xlib.XChangeProperty(display, request.requestor, request.property, uri_list, 8, PROP_MODE_REPLACE,
                                 uris, len(uris))
        n = Event()
        n.notify.type = SELECTION_NOTIFY
        n.notify.display = display
        n.notify.requestor = request.requestor
        n.notify.selection = request.selection
        n.notify.target = request.target
        n.notify.property = request.property if ok else 0
        n.notify.time = request.time
        xlib.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(n))
        xlib.XFlush(display)

    def client(message):
        return lambda e: e.type == CLIENT_MESSAGE and e.client.message_type == message

    send(enter, source, 5 << 24, uri_list, 0, 0)
    send(position, source, 0, (x << 16) | y, 0, copy)
    accepted = await_event(client(status), "answer the drag over it")
    if not accepted.client.l[1] & 1:
        return "the window refused the files"
    send(drop, source, 0, 0)
    await_event(client(finished), "finish the drop")
    return None


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    why = main(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:])
    if why:
        sys.exit("xdnd_drop: " + why)
