#!/usr/bin/env python3
"""Reads the texts of the program's address and port boxes from the
accessibility bus, as a screen reader does, and prints "ADDRESS|PORT".

    read_boxes.py APPLICATION_NAME
"""
import sys

import pyatspi

program = sys.argv[1]


def text_of(application, name):
    box = pyatspi.findDescendant(
        application, lambda accessible: accessible.name == name and accessible.getRole() == pyatspi.ROLE_TEXT)
    text = box.queryText()
    return text.getText(0, text.characterCount)


for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name == program:
        print(f"{text_of(application, 'Board IP address')}|{text_of(application, 'Board TCP port')}")
        sys.exit(0)
sys.exit(1)
