#!/usr/bin/env bash
# Runs a command on an X server of its own. Tests that activate windows and
# send keys to the focused one cannot share a display with other tests running
# at the same time: a window shown by another test takes the focus away.
# Xvfb picks a free display number itself (-displayfd), so several of these
# can start at once without racing for a number.
set -euo pipefail
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"; [ -n "${server:-}" ] && kill "$server" 2>/dev/null; wait 2>/dev/null || true' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo_dir/display" 2>/dev/null &
server=$!
read -r number <"$fifo_dir/display"
export DISPLAY=":$number"
"$@"
