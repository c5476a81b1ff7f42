# What the window's status line reads, for the end-to-end scripts, which
# source this file.
# shellcheck shell=bash disable=SC2034
status_failed="Connection - Fail"
status_connecting="Connecting..."
status_ok="Connection - OK"
status_send_failed="LED Send - Fail"
# Orca reads the three dots out.
status_connecting_spoken="Connecting dot dot dot"
