#!/usr/bin/env python3
"""Real pointer clicks and key presses on the X display through XTest, for the
checks that must not go through WebDriver (under automation the web view answers
file choosers itself, so the window's own file dialog is only reached this way),
and what those checks wait for on the display: its mapped windows, the colour of
a pixel, and a picture that has stopped changing.

    python3 e2e/xinput.py click X,Y [X,Y ...]
    python3 e2e/xinput.py type TEXT     (then Return, once the typed text is drawn)
    python3 e2e/xinput.py press KEY [KEY ...]   named keys in turn (Tab, space, Return, Escape, ...)

and, each exiting 0 once the display shows it or 1 after TIMEOUT seconds (15 by default):

    python3 e2e/xinput.py keys TEXT [TIMEOUT]          typed (no Return), the screen changed and settled
    python3 e2e/xinput.py windows N [TIMEOUT]          N top-level windows mapped
    python3 e2e/xinput.py colour X,Y[,R] RRGGBB [TIMEOUT]
                                       a pixel in that colour at X,Y, or on its row within R of it
    python3 e2e/xinput.py settled [TIMEOUT]            two pictures in a row the same

    python3 e2e/xinput.py serve

reads one command a line (a JSON list of the words above) and answers each with a line
"ok" or "fail": Python starts slowly, so a script keeps one of these for all its input.
"""

import ctypes
import json
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    # The leading members of Xlib's XImage, up to the ones read here.
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong),
        ("class", ctypes.c_int),
        ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
x11.XQueryTree.argtypes = [
    ctypes.c_void_p,
    ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
    ctypes.POINTER(ctypes.c_uint),
]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
x11.XFree.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("xinput: cannot open the display")

# A window may be destroyed between the listing of the windows and the query of its attributes.
# Xlib's own handler would end this process on that BadWindow; with this one the query fails and
# the window is not counted. (Kept in a global: Xlib holds only the pointer.)
XErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
x11.XSetErrorHandler.argtypes = [XErrorHandler]
x11.XSetErrorHandler.restype = ctypes.c_void_p
ignore_x_errors = XErrorHandler(lambda _display, _event: 0)
x11.XSetErrorHandler(ignore_x_errors)

KEYSYMS = {"/": "slash", ".": "period", "-": "minus", " ": "space", "_": "underscore", "(": "parenleft", ")": "parenright"}
SHIFTED = set("_()")


def keycode(name):
    return x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))


def press(name, shift=False):
    if shift:
        xtst.XTestFakeKeyEvent(display, keycode("Shift_L"), 1, 0)
    xtst.XTestFakeKeyEvent(display, keycode(name), 1, 0)
    xtst.XTestFakeKeyEvent(display, keycode(name), 0, 0)
    if shift:
        xtst.XTestFakeKeyEvent(display, keycode("Shift_L"), 0, 0)
    x11.XFlush(display)
    time.sleep(0.02)


def click(x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)
    time.sleep(0.2)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XFlush(display)
    time.sleep(0.05)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    time.sleep(0.3)


ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2
IS_VIEWABLE = 2


def picture(x=0, y=0, width=None, height=None):
    """The display's pixels in a rectangle (the whole screen by default), as bytes and bytes per line."""
    root = x11.XDefaultRootWindow(display)
    if width is None:
        attrs = XWindowAttributes()
        x11.XGetWindowAttributes(display, root, ctypes.byref(attrs))
        width, height = attrs.width, attrs.height
    image = x11.XGetImage(display, root, x, y, width, height, ALL_PLANES, Z_PIXMAP)
    if not image:
        raise RuntimeError("cannot read the screen")
    im = image.contents
    if im.bits_per_pixel != 32:
        raise RuntimeError(f"{im.bits_per_pixel} bits a pixel, 32 expected")
    data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
    stride = im.bytes_per_line
    x11.XDestroyImage(image)
    return data, stride


def windows():
    """The top-level windows that are mapped and viewable."""
    root = x11.XDefaultRootWindow(display)
    root_out, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(display, root, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
    shown = []
    for i in range(count.value):
        attrs = XWindowAttributes()
        if x11.XGetWindowAttributes(display, children[i], ctypes.byref(attrs)) and attrs.map_state == IS_VIEWABLE and attrs.width > 1:
            shown.append(children[i])
    if children:
        x11.XFree(children)
    return shown


def until(condition, timeout):
    """Polls `condition` until it holds (True) or `timeout` seconds have passed (False)."""
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)


def colours_along(x, y, r):
    """The colours of the row y from x - r to x + r, as (red, green, blue)."""
    data, _ = picture(x - r, y, 2 * r + 1, 1)
    return [(data[i + 2], data[i + 1], data[i]) for i in range(0, 4 * (2 * r + 1), 4)]


def settled():
    """A condition that holds once two pictures of the screen taken one after the other are the same."""
    last = [None]

    def same():
        now, _ = picture()
        was, last[0] = last[0], now
        return now == was

    return same


def typed(text):
    for ch in text:
        press(KEYSYMS.get(ch, ch), ch in SHIFTED or ch.isupper())


def run(args):
    """Carries out one command; True once it is done (or what it waits for has come), False if not."""
    name, rest = args[0], args[1:]
    timeout = lambda i: float(rest[i]) if len(rest) > i else 15.0
    if name == "click" and rest:
        for point in rest:
            x, y = (int(v) for v in point.split(","))
            click(x, y)
        return True
    if name == "press" and rest:
        for key in rest:
            press(key)
        return True
    if name == "type" and len(rest) == 1:
        typed(rest[0])
        # Return once the typed text (and whatever completion it brought) is drawn.
        until(settled(), 15)
        press("Return")
        return True
    if name == "keys" and len(rest) in (1, 2):
        before, _ = picture()
        typed(rest[0])
        return until(lambda: picture()[0] != before, timeout(1)) and until(settled(), timeout(1))
    if name == "windows" and len(rest) in (1, 2):
        return until(lambda: len(windows()) == int(rest[0]), timeout(1))
    if name == "colour" and len(rest) in (2, 3):
        x, y, r = ([int(v) for v in rest[0].split(",")] + [0])[:3]
        want = tuple(bytes.fromhex(rest[1]))
        # Within 2 of each channel: a flat fill is drawn exactly, but allow for rounding.
        near = lambda c: all(abs(a - b) <= 2 for a, b in zip(c, want))
        return until(lambda: any(near(c) for c in colours_along(x, y, r)), timeout(2))
    if name == "settled" and len(rest) in (0, 1):
        return until(settled(), timeout(0))
    raise ValueError(f"no such command: {args}")


if len(sys.argv) == 2 and sys.argv[1] == "serve":
    for line in sys.stdin:
        try:
            answer = "ok" if run(json.loads(line)) else "fail"
        except Exception as e:  # the script hears of it and fails its check
            answer = f"fail {e}"
        print(answer, flush=True)
elif len(sys.argv) >= 2:
    try:
        sys.exit(0 if run(sys.argv[1:]) else 1)
    except ValueError:
        sys.exit(__doc__)
else:
    sys.exit(__doc__)
