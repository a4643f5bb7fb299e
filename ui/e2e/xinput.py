#!/usr/bin/env python3
"""Real pointer clicks and key presses on the X display through XTest, for the
checks that must not go through WebDriver (under automation the web view answers
file choosers itself, so the window's own file dialog is only reached this way).

    python3 e2e/xinput.py click X,Y [X,Y ...]
    python3 e2e/xinput.py type TEXT     (then Return)
"""

import ctypes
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

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("xinput: cannot open the display")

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


if len(sys.argv) >= 3 and sys.argv[1] == "click":
    for point in sys.argv[2:]:
        x, y = (int(v) for v in point.split(","))
        click(x, y)
elif len(sys.argv) == 3 and sys.argv[1] == "type":
    for ch in sys.argv[2]:
        press(KEYSYMS.get(ch, ch), ch in SHIFTED or ch.isupper())
    time.sleep(0.5)
    press("Return")
else:
    sys.exit(__doc__)
