#!/usr/bin/env python3
"""Presses a button of the program through the accessibility bus, as a
screen reader's user does.

    press_button.py APPLICATION_NAME BUTTON_NAME
"""
import sys

import pyatspi

program, button_name = sys.argv[1], sys.argv[2]

for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name == program:
        button = pyatspi.findDescendant(
            application, lambda accessible: accessible.name == button_name
            and accessible.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        actions = button.queryAction()
        for index in range(actions.nActions):
            if actions.getName(index) == "Press":
                actions.doAction(index)
                sys.exit(0)
sys.exit(1)
