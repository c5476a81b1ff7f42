#!/usr/bin/env python3
"""Listens on the accessibility bus as a screen reader does and writes down
what the status line of the named program says: "reads TEXT" once it is
found, then "announced TEXT" for every change it is told of.

    status_listener.py APPLICATION_NAME OUTPUT_FILE
"""
import sys

import pyatspi
from gi.repository import GLib

program, output = sys.argv[1], open(sys.argv[2], "w", buffering=1)


def is_status(accessible):
    return accessible.getRole() == pyatspi.ROLE_STATUS_BAR


def find_status():
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.name == program:
            found = pyatspi.findDescendant(application, is_status)
            if found is not None:
                return found
    return None


def in_program(accessible):
    application = accessible.getApplication()
    return application is not None and application.name == program


def on_name_changed(event):
    if is_status(event.source) and in_program(event.source):
        output.write(f"announced {event.source.name}\n")


def look_for_status():
    status = find_status()
    if status is None:
        return True  # look again
    pyatspi.Registry.registerEventListener(
        on_name_changed, "object:property-change:accessible-name")
    output.write(f"reads {status.name}\n")
    return False


GLib.timeout_add(200, look_for_status)
pyatspi.Registry.start()
