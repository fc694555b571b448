#!/usr/bin/env bash
# Takes the README's picture of the main window under a private Xvfb display.
# Usage: scripts/screenshot.sh [output.png] [--demo addressed|digital|analogue]
set -euo pipefail
source "$(dirname "$0")/common.sh"
out=${1:-"$VM_ROOT/docs/main-window.png"}
demo=""
if [ "${2:-}" = "--demo" ]; then demo=${3:?kind}; fi

vm_install_missing imagemagick x11-apps xdotool
vm_build "$VM_ROOT/build"
unset DISPLAY
vm_ensure_display

export XDG_CONFIG_HOME=$(mktemp -d)
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"; kill "${VM_XVFB_PID:-}" 2>/dev/null || true; }
trap cleanup EXIT
if [ -n "$demo" ]; then
    "$VM_ROOT/build/velmora-sensor-sim" --kind "$demo" --port COM1 >/dev/null &
    pids+=($!)
    sleep 0.5
fi
"$VM_ROOT/build/velmora-monitor" >/dev/null &
pids+=($!)
for _ in $(seq 100); do
    xwininfo -name "Velmora Monitor 6.2" >/dev/null 2>&1 && break
    sleep 0.05
done
sleep 0.5
if [ -n "$demo" ]; then
    # Press the find button and let a few polls arrive.
    id=$(xwininfo -name "Velmora Monitor 6.2" | awk '/Window id/ {print $4}')
    xdotool mousemove --window "$id" 390 95 click 1 >/dev/null 2>&1 || true
    sleep 6
fi
mkdir -p "$(dirname "$out")"
xwd -silent -name "Velmora Monitor 6.2" | convert xwd:- "$out"
echo "$out"
