#!/usr/bin/env bash
# Builds the Windows program and its tests (scripts/build-windows.sh) and runs
# them under Wine:
#   1. the cross-built protocol, platform and link tests through ctest;
#   2. the Windows serial port against the simulator, whose pseudo-terminal
#      is given a COM name in the Wine prefix;
#   3. a smoke test of the program unpacked from the zip into an empty folder:
#      --version says it carries no firmware image, its window maps, the find button links the simulated addressed sensor,
#      and closing the window ends the process with exit 0 within 2 s.
# Any failure ends the script with a non-zero exit.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$VM_ROOT/scripts/build-windows.sh"

# The simulator is a Linux program: it comes from the native build.
if [ ! -x "$VM_ROOT/build/velmora-sensor-sim" ]; then
    vm_build "$VM_ROOT/build" >/dev/null
fi
sim="$VM_ROOT/build/velmora-sensor-sim"
win="$VM_ROOT/build-windows"
version=$(sed -n 's/^#define VM_VERSION "\(.*\)"$/\1/p' "$win/generated/vm_version.h")
zip_file="$VM_ROOT/dist/velmora-monitor-$version-win64.zip"

vm_ensure_display
work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sim_pid=""
app_pid=""
finish() {
    local pid
    for pid in $app_pid $sim_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
    if [ -n "${VM_XVFB_PID:-}" ]; then kill "$VM_XVFB_PID" 2>/dev/null || true; fi
}
trap finish EXIT

# A server that stays up, so each test program starts in well under a second
# instead of about 3 s; it must not hold ctest's output pipe.
echo "Wine: preparing the prefix"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot --init </dev/null >/dev/null 2>&1
# Unmanaged windows close at once under an X server without a window manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

# start_sim <log> [simulator options...]: one simulated sensor; sets sim_pid and sim_pty.
start_sim() {
    local log=$1
    shift
    "$sim" --verbose "$@" >"$log" 2>&1 &
    sim_pid=$!
    for _ in $(seq 100); do
        grep -q '^ready' "$log" && break
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    sim_pty=$(sed -n 's/^slave //p' "$log")
    if [ -z "$sim_pty" ] || ! grep -q '^ready' "$log"; then
        echo "The simulator did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
}

stop_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}

# map_com <COMn> <device>: the COM name reaches the device. Only this one COM
# name exists, so a search tries no other port.
map_com() {
    local com=$1 device=$2
    find "$WINEPREFIX/dosdevices" -maxdepth 1 -iname 'com*' -delete
    wine reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1 || true
    wine reg add 'HKLM\Software\Wine\Ports' /v "$com" /d "$device" /f >/dev/null 2>&1
    ln -s "$device" "$WINEPREFIX/dosdevices/${com,,}"
}

# --- 1 and 2: the test programs --------------------------------------------
start_sim "$work/sim-tests.log" --kind addressed
map_com COM3 "$sim_pty"
export VM_TEST_COM=COM3
# The test programs load tcl86.dll and tk86.dll from the Tcl/Tk build, which
# has its script libraries beside them.
tcltk=$(sed -n 's/^VM_TCLTK_DIR:PATH=//p' "$win/CMakeCache.txt")
export WINEPATH="$(winepath -w "$tcltk/bin" 2>/dev/null)"
cd "$win"
echo "Wine: test programs"
# The serial-port tests share the one simulated sensor: one at a time.
ctest --output-on-failure -j "$(nproc)" --timeout 300 -E '^WindowsPort\.'
ctest --output-on-failure --timeout 300 -R '^WindowsPort\.'
unset VM_TEST_COM WINEPATH
stop_sim

# --- 3: the smoke test -------------------------------------------------------
echo "Wine: smoke test of $zip_file"
unpacked="$work/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$zip_file")
exe="$unpacked/velmora-monitor-$version-win64/bin/velmora-monitor.exe"
# The shipped program carries no firmware image: its restore asks for a file.
shown=$(wine "$exe" --version </dev/null 2>/dev/null | tr -d '\r')
echo "$shown"
if [ "$(sed -n 1p <<<"$shown")" != "velmora-monitor $version" ] ||
    [ "$(sed -n 2p <<<"$shown")" != "firmware: none (asks for a file)" ]; then
    echo "FAILED: the zip's program should say it is $version and carries no firmware image" >&2
    exit 1
fi
start_sim "$work/sim-smoke.log" --kind addressed
map_com COM3 "$sim_pty"
wine "$exe" </dev/null >"$work/app.log" 2>&1 &
app_pid=$!

title="Velmora Monitor 6.2"
window=""
for _ in $(seq 300); do
    window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable' && break
    window=""
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "FAILED: the window \"$title\" did not map" >&2
    cat "$work/app.log" >&2
    exit 1
fi
echo "window \"$title\" mapped"

# The find button sits at 255,25 (275 x 42) in the 550 x 565 client area;
# Wine draws the caption, menu bar and border inside the X window.
geometry=$(xwininfo -id "$window")
width=$(sed -n 's/^ *Width: //p' <<<"$geometry")
height=$(sed -n 's/^ *Height: //p' <<<"$geometry")
border=$(((width - 550) / 2))
top=$((height - 565 - border))
xdotool mousemove --window "$window" $((border + 392)) $((top + 46)) click 1

polls=0
for _ in $(seq 300); do
    polls=$(grep -c ' in  ReadStatus' "$work/sim-smoke.log" || true)
    grep -q ' in  ReadVersion' "$work/sim-smoke.log" && [ "$polls" -ge 3 ] && break
    sleep 0.1
done
if ! grep -q ' in  ReadVersion' "$work/sim-smoke.log" || [ "$polls" -lt 3 ]; then
    echo "FAILED: the search did not link the simulated sensor; the simulator heard:" >&2
    cat "$work/sim-smoke.log" >&2
    exit 1
fi
echo "linked: the simulator heard ReadVersion and $polls status polls"
grep -m 1 ' in  ReadVersion' "$work/sim-smoke.log"
grep -m 2 ' in  ReadStatus' "$work/sim-smoke.log"

# Alt+F4 closes the window as the user would.
xdotool windowfocus "$window" >/dev/null 2>&1 || true
closed_at=$(date +%s%N)
xdotool key --clearmodifiers alt+F4
rc=""
for _ in $(seq 40); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
        set +e
        wait "$app_pid"
        rc=$?
        set -e
        break
    fi
    sleep 0.05
done
app_pid_left=$app_pid
app_pid=""
if [ -z "$rc" ]; then
    app_pid=$app_pid_left
    echo "FAILED: the program was still running 2 s after its window was closed" >&2
    exit 1
fi
took_ms=$((($(date +%s%N) - closed_at) / 1000000))
if [ "$rc" -ne 0 ]; then
    echo "FAILED: the program ended with exit code $rc" >&2
    cat "$work/app.log" >&2
    exit 1
fi
echo "closed: the program ended with exit code 0 after $took_ms ms"
echo "Windows smoke test passed"
