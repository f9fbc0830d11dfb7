#!/usr/bin/env python3
"""Clicks in the support's viewer through XTest and times each until input_recorder.exe on the
customer's display writes it down. The viewer shows the customer's screen one to one, so the
viewer point (x, y) is the customer's pixel (x, y).
usage: click_delivery.py DISPLAY VIEWER_LEFT VIEWER_TOP RECORD_FILE RECORDER_RECT COUNT
RECORDER_RECT is X,Y,W,H on the customer's screen. Prints one summary line."""
import ctypes
import os
import sys
import time

display_name, left, top, record, rect, count = sys.argv[1:7]
left, top, count = int(left), int(top), int(count)
rx, ry, rw, rh = (int(v) for v in rect.split(","))

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(display_name.encode())
if not display:
    sys.exit("cannot open display " + display_name)


def record_size():
    try:
        return os.path.getsize(record)
    except OSError:
        return 0


def wait_for(line, start, limit=5.0):
    """The time the record first holds `line` past byte `start`; None after `limit` seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        with open(record, "rb") as f:
            f.seek(start)
            if line in f.read():
                return time.monotonic()
        time.sleep(0.0002)
    return None


delays, lost = [], 0
for i in range(count):
    # Points spread over the recorder's window, a new one each time.
    x = rx + 20 + (i * 37) % (rw - 40)
    y = ry + 20 + (i * 23) % (rh - 40)
    xtst.XTestFakeMotionEvent(display, -1, left + x, top + y, 0)
    x11.XFlush(display)
    time.sleep(0.03)  # the move settles before the click is timed (pacing, not a measurement)
    start = record_size()
    sent = time.monotonic()
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XFlush(display)
    arrived = wait_for(b"left down %d,%d" % (x, y), start)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    wait_for(b"left up %d,%d" % (x, y), start)
    if arrived is None:
        lost += 1
    else:
        delays.append((arrived - sent) * 1000)

delays.sort()
def pick(q):
    return delays[min(len(delays) - 1, int(q * len(delays)))] if delays else float("nan")
print("clicks=%d delivered=%d lost=%d click_median_ms=%.1f click_p99_ms=%.1f click_max_ms=%.1f"
      % (count, len(delays), lost, pick(0.5), pick(0.99), delays[-1] if delays else float("nan")))
