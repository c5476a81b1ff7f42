#!/bin/sh
# korvane-led.exe under Wine, started as the Linux program would be, so that
# the tests that run a program, and the shell scripts they run it from,
# take it as they are: with_wine.sh names the loader and the program file.
exec "${KORVANE_WINE:?}" "${KORVANE_LED_EXE:?}" "$@"
