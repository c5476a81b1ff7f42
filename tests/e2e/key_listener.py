#!/usr/bin/env python3
"""Listens to every key on the accessibility bus, as a screen reader does,
and lets each go on only after the given time (150 ms unless told), longer
than Qt's accessibility bridge waits for an answer, as Orca often takes.
Qt's bridge holds the keys of a program only while someone listens to its
windows' activation, as screen readers do, so this listens to that too.

    key_listener.py [MILLISECONDS]
"""
import sys
import time

import pyatspi

hold = float(sys.argv[1] if len(sys.argv) > 1 else 150) / 1000


def on_key(event):
    time.sleep(hold)
    return False  # not consumed


def on_window(event):
    pass


pyatspi.Registry.registerEventListener(on_window, "window:activate", "window:deactivate")
pyatspi.Registry.registerKeystrokeListener(
    on_key,
    mask=pyatspi.allModifiers(),
    kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
    synchronous=True,
    preemptive=True,
)
print("listening", flush=True)
pyatspi.Registry.start()
