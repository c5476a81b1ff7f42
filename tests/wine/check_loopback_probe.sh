#!/usr/bin/env bash
# Proves the Wine harness: the Winsock probe, run under Wine, delivers
# 10 03 to a Linux listener on 127.0.0.1 and exits 0.
#
#   with_wine.sh check_loopback_probe.sh PROBE.exe
set -euo pipefail
probe=$1

python3 - "$KORVANE_WINE" "$probe" <<'EOF'
import socket
import subprocess
import sys

wine, probe = sys.argv[1:]
with socket.create_server(("127.0.0.1", 0)) as listener:
    listener.settimeout(30)
    program = subprocess.Popen([wine, probe, str(listener.getsockname()[1])])
    connection, _ = listener.accept()
    connection.settimeout(30)
    received = b""
    while chunk := connection.recv(64):
        received += chunk
    connection.close()
    status = program.wait(30)
if received != b"\x10\x03" or status != 0:
    sys.exit(f"FAIL: the board got {received.hex(' ')!r}, the probe exited {status}")
print("the probe under Wine delivered 10 03 to 127.0.0.1 and exited 0")
EOF
