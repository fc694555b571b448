#!/usr/bin/env bash
# Renders the program's icon, desktop/velmora-monitor.svg, into the 48 and
# 128 pixel PNGs kept beside it (the window icon and the hicolor theme use
# them). Run after changing the SVG and commit the PNGs with it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
vm_install_missing librsvg2-bin
for size in 48 128; do
    rsvg-convert -w "$size" -h "$size" "$VM_ROOT/desktop/velmora-monitor.svg" \
        -o "$VM_ROOT/desktop/velmora-monitor-$size.png"
done
