#!/usr/bin/env bash
# Installs what is missing, builds and starts Velmora Monitor. With
# --demo addressed|digital|analogue a simulated sensor of that kind is put on
# port COM1 of a private port map first, so the whole flow can be tried with
# no sensor attached.
set -euo pipefail
source "$(dirname "$0")/common.sh"

demo=""
if [ "${1:-}" = "--demo" ]; then demo=${2:?addressed, digital or analogue}; fi

vm_install_missing
vm_build "$VM_ROOT/build"
if [ -z "${DISPLAY:-}" ]; then
    echo "No display is set: start the program from a graphical session." >&2
    exit 1
fi

if [ -z "$demo" ]; then
    exec "$VM_ROOT/build/velmora-monitor"
fi

# The demo's port map lives in a private config folder, so real ports and the
# user's own settings are not touched.
demo_home=$(mktemp -d)
trap 'kill $sim_pid 2>/dev/null || true; rm -rf "$demo_home"' EXIT
export XDG_CONFIG_HOME="$demo_home"
"$VM_ROOT/build/velmora-sensor-sim" --kind "$demo" --port COM1 &
sim_pid=$!
for _ in $(seq 50); do
    [ -e "$demo_home/velmora-monitor/ports/COM1" ] && break
    sleep 0.1
done
"$VM_ROOT/build/velmora-monitor"
