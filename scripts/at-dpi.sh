#!/usr/bin/env bash
# Runs a command on a private Xvfb display that reports the given density.
# Usage: scripts/at-dpi.sh DPI command [arguments...]
set -euo pipefail
dpi=${1:?dots per inch}
shift
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi "$dpi" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r num <"$fifo"
rm -f "$fifo"
export DISPLAY=":$num"
rc=0
"$@" || rc=$?
exit $rc
