#!/usr/bin/env bash
# The test command's closing summary counts a fixture that holds every kind
# of result (a pass, a failure, a crash, a skipped row, a skipped test) as
# it should.
set -euo pipefail
here=$(dirname "$0")
python3 "$here/../summarize_suites.py" default="$here/suite.xml" package=passed \
    | diff -u "$here/expected.txt" -
