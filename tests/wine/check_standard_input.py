#!/usr/bin/env python3
"""korvane-led.exe reads its commands from a console and from a file as
from a pipe: a console under Wine is a terminal, whose lines end in CR LF,
which ends with Ctrl+Z at the start of a line and stops for Ctrl+C; a file
may have Windows's line ends.

    with_wine.sh check_standard_input.py KORVANE-LED.EXE

Each case runs against a board of its own on 127.0.0.1 and checks the exit
status, what the board got and standard error. Exits 1 naming each case
that failed.
"""

import fcntl
import os
import pty
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

WINE = os.environ["KORVANE_WINE"]
PROGRAM = sys.argv[1]
ON, OFF = b"\x10\x03", b"\x10\x00"
# How Linux sees the exit of a console program that Ctrl+C ended:
# STATUS_CONTROL_C_EXIT (0xC000013A), of which a status keeps the low byte.
STOPPED_BY_CONTROL_C = 0x3A


class Board:
    """Takes one connection on 127.0.0.1 and keeps what arrives."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.received = bytearray()
        self.arrived = threading.Condition()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        connection, _ = self.listener.accept()
        with connection:
            while chunk := connection.recv(64):
                with self.arrived:
                    self.received += chunk
                    self.arrived.notify_all()

    def wait_for(self, size):
        with self.arrived:
            return self.arrived.wait_for(lambda: len(self.received) >= size, timeout=20)


def start(board, **streams):
    arguments = [WINE, PROGRAM, "--host", "127.0.0.1", "--port", str(board.port), "--pause", "0", "-"]
    return subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **streams)


def finish(program):
    try:
        output, error = program.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        program.kill()
        output, error = program.communicate()
        return None, output, error
    return program.returncode, output, error


def console(signals):
    """A terminal whose other end this test types into; with signals, it
    is the program's controlling terminal, and Ctrl+C raises SIGINT, which
    Wine hands the program as Ctrl+C's console event."""
    typing, terminal = pty.openpty()
    attributes = termios.tcgetattr(terminal)
    if signals:
        attributes[3] |= termios.ISIG
    else:
        # Ctrl+Z reaches Wine's console as a character, as on Windows.
        attributes[3] &= ~termios.ISIG
    termios.tcsetattr(terminal, termios.TCSANOW, attributes)

    def take_terminal():
        os.setsid()
        fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)

    return typing, terminal, take_terminal


def wait_for_wine_console(typing):
    """Wine's console takes the terminal out of line mode, flushing what
    was typed before: the typing starts after that."""
    deadline = time.monotonic() + 30
    while termios.tcgetattr(typing)[3] & termios.ICANON and time.monotonic() < deadline:
        time.sleep(0.05)


def typed_commands_end_with_control_z():
    board = Board()
    typing, terminal, take_terminal = console(signals=False)
    program = start(board, stdin=terminal, preexec_fn=take_terminal)
    os.close(terminal)
    wait_for_wine_console(typing)
    os.write(typing, b"on\r")
    board.wait_for(2)
    os.write(typing, b"OFF\r")
    board.wait_for(4)
    os.write(typing, b"\x1a\r")
    status, output, error = finish(program)
    os.close(typing)
    return status == 0 and bytes(board.received) == ON + OFF and not output and not error, (
        status, board.received.hex(), output, error)


def control_c_stops_with_the_count():
    board = Board()
    typing, terminal, take_terminal = console(signals=True)
    program = start(board, stdin=terminal, preexec_fn=take_terminal)
    os.close(terminal)
    wait_for_wine_console(typing)
    os.write(typing, b"on\r")
    # Under Wine the bytes count as acknowledged once Wine has them.
    board.wait_for(2)
    os.write(typing, b"\x03")
    status, output, error = finish(program)
    os.close(typing)
    expected = f"korvane-led: 127.0.0.1 port {board.port}: stopped by Ctrl+C: 1 of 1 acknowledged\r\n"
    return status == STOPPED_BY_CONTROL_C and error == expected.encode() and not output, (
        status, board.received.hex(), output, error)


def file_with_windows_line_ends():
    board = Board()
    with tempfile.TemporaryFile() as commands:
        commands.write(b"on\r\n\r\n# the lamp goes out\r\noff\r\n")
        commands.seek(0)
        program = start(board, stdin=commands)
        status, output, error = finish(program)
    board.wait_for(4)
    return status == 0 and bytes(board.received) == ON + OFF and not output and not error, (
        status, board.received.hex(), output, error)


failed = []
for case in (typed_commands_end_with_control_z, control_c_stops_with_the_count,
             file_with_windows_line_ends):
    passed, found = case()
    print(("PASS" if passed else "FAIL") + f": {case.__name__}: status, board, output, error = {found}")
    if not passed:
        failed.append(case.__name__)
sys.exit(1 if failed else 0)
