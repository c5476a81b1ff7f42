#!/usr/bin/env bash
# Runs a Windows program under the Wine that with_wine.sh set up, with its
# arguments; exits with the program's status.
#
#   with_wine.sh run_windows_program.sh PROGRAM.exe [ARGUMENT...]
#
# Wine keeps the host's QT_ variables from its programs (they would be a
# Linux Qt's) and hands them WINEQT_... as QT_...: the test's QT_ settings
# (QT_QPA_PLATFORM=offscreen) are passed on that way.
set -euo pipefail
while IFS='=' read -r name value; do
    [[ $name == QT_* ]] && export "WINE$name=$value"
done < <(env)
exec "$KORVANE_WINE" "$@"
