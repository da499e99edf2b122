#!/bin/sh
# Stand-in for the desktop's URL opener: appends each of its arguments to
# OPENER_CALLS (default /opt/opener-calls), one per line, and a line "--" after
# the last; then exits 0 without opening anything.
calls="${OPENER_CALLS:-/opt/opener-calls}"
for argument in "$@"; do
    printf '%s\n' "$argument" >>"$calls"
done
printf -- '--\n' >>"$calls"
