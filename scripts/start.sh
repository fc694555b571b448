#!/usr/bin/env bash
# Installs what is missing, builds and starts Velmora Monitor. With
# --demo addressed|digital|analogue a simulated sensor of that kind is put on
# port COM1 of a private port map first, so the whole flow can be tried with
# no sensor attached.
set -euo pipefail
source "$(dirname "$0")/common.sh"

demo=""
if [ "${1:-}" = "--demo" ]; then
    demo=${2:-}
    case "$demo" in
        addressed | digital | analogue) ;;
        *)
            echo "Usage: $0 [--demo addressed|digital|analogue]" >&2
            exit 2
            ;;
    esac
fi

vm_install_missing
# Only the two programs started here; the tests are built by scripts/test.sh.
vm_configure "$VM_ROOT/build"
cmake --build "$VM_ROOT/build" -j "$(nproc)" --target velmora-monitor velmora-sensor-sim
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
sim_pid=""
end_demo() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$demo_home"
}
trap end_demo EXIT
export XDG_CONFIG_HOME="$demo_home"
"$VM_ROOT/build/velmora-sensor-sim" --kind "$demo" --port COM1 &
sim_pid=$!
for _ in $(seq 50); do
    [ -e "$demo_home/velmora-monitor/ports/COM1" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -e "$demo_home/velmora-monitor/ports/COM1" ]; then
    echo "The simulated $demo sensor did not start." >&2
    exit 1
fi
echo "A simulated $demo sensor is on COM1: press \"Поиск устройства\"."
"$VM_ROOT/build/velmora-monitor"
