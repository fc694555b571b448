#!/usr/bin/env bash
# Builds the Windows program and its tests (scripts/build-windows.sh) and runs
# them under Wine:
#   1. the cross-built protocol, platform, sensor-core and command-line tests through ctest;
#   2. the Windows serial port against the simulator, whose pseudo-terminal
#      is given a COM name in the Wine prefix; the port timing benchmark's
#      figures on Linux and under Wine side by side (printed, not judged);
#      and velmora-cli.exe finding,
#      reading, writing, polling and calibrating each kind of simulated
#      sensor there, and restoring the simulated bootloader's firmware;
#   3. a smoke test of the program unpacked from the zip into an empty folder:
#      --version says it carries no firmware image, its window maps, the
#      find button links the simulated addressed sensor,
#      and closing the window ends the process with exit 0 within 2 s; its
#      icon and version resources; its velmora-cli.exe exports a tank table
#      as CSV and writes its PDF report, checked here with poppler's tools;
#   4. the installer in a fresh prefix: msiexec installs the zip's files, the
#      Start-menu shortcut and the Add/Remove Programs entry, and the installed
#      program passes the same smoke test; the next patch version, built into
#      a temporary folder, upgrades it to one installation; the older package
#      is then refused; the same package again repairs; uninstalling leaves
#      nothing of ours but the user's settings file.
# Any failure ends the script with a non-zero exit.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$VM_ROOT/scripts/build-windows.sh"

# The simulator is a Linux program, and the port timing benchmark's Linux
# figures stand beside the Windows ones: both come from the native build.
if [ ! -e "$VM_ROOT/build/CMakeCache.txt" ]; then
    vm_configure "$VM_ROOT/build"
fi
cmake --build "$VM_ROOT/build" -j "$(nproc)" --target velmora-sensor-sim bench_port_times >/dev/null
sim="$VM_ROOT/build/velmora-sensor-sim"
bench_linux="$VM_ROOT/build/bench/serial/bench_port_times"
win="$VM_ROOT/build-windows"
version=$(sed -n 's/^#define VM_VERSION "\(.*\)"$/\1/p' "$win/generated/vm_version.h")
zip_file="$VM_ROOT/dist/velmora-monitor-$version-win64.zip"

vm_ensure_display
work=$(mktemp -d)
# No Mono, no Gecko, and no menu entries on this machine for the shortcuts
# the installer makes.
export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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

# new_prefix [-p]: a fresh prefix at $WINEPREFIX; with -p its server stays
# up, so each test program starts in well under a second instead of about
# 3 s (it must not hold ctest's output pipe).
new_prefix() {
    echo "Wine: preparing the prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    if [ "${1:-}" = "-p" ]; then wineserver -p </dev/null >/dev/null 2>&1; fi
    wine wineboot --init </dev/null >/dev/null 2>&1
    # Unmanaged windows close at once under an X server without a window manager.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}
new_prefix -p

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
    ln -sfn "$device" "$WINEPREFIX/dosdevices/${com,,}"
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
# wine_ctest [ctest options...]: ctest under Wine. Now and then Wine fails to
# start a program, or the program dies while Wine is still loading it: the
# test fails before the test framework has begun a single test (no "[ RUN"
# line; often nothing at all). Such tests, and only such, run once more on
# their own; a test that had begun a test and failed fails the run at once.
wine_ctest() {
    if ctest --output-on-failure --timeout 300 "$@"; then return 0; fi
    local silent failed
    silent=$(awk '
        /^<end of output>$/ { inside = 0; next }
        inside { if ($0 ~ /^\[ RUN/) began = 1; next }
        /^[0-9]+\/[0-9]+ Testing: / { name = $3; began = 0; next }
        /^Output:$/ { inside = 1; getline; if ($0 ~ /^\[ RUN/) began = 1; next }
        /^Test Failed\.$/ { if (!began) print name }
    ' Testing/Temporary/LastTest.log | sort)
    failed=$(cut -d: -f2- Testing/Temporary/LastTestsFailed.log | sort)
    if [ -z "$silent" ] || [ "$silent" != "$failed" ]; then return 1; fi
    echo "Wine: no test begun in $(echo "$silent" | tr '\n' ' ')- running them once more"
    ctest --output-on-failure --timeout 300 --rerun-failed
}

# The serial-port tests share the one simulated sensor: one at a time.
wine_ctest -j "$(nproc)" -E '^WindowsPort(State)?\.'
wine_ctest -R '^WindowsPort(State)?\.'
unset VM_TEST_COM WINEPATH

# --- 2a: the waits on the line, figures only --------------------------------
# bench_port_times on Linux and under Wine against the same simulated sensor:
# a silent read, replies, and find -> linked, whose Windows figure is put
# beside the Linux one. The figures are printed, never a reason to fail; a
# run that cannot be made (exit status 2 or worse) fails.
# bench_run <output file> <command...>
bench_run() {
    local out=$1 rc=0
    shift
    timeout 300 "$@" >"$out" 2>"$out.err" </dev/null || rc=$?
    tr -d '\r' <"$out"
    if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
        echo "bench_port_times could not run (exit status $rc):" >&2
        cat "$out.err" >&2
        exit 1
    fi
}
echo "Port timing: bench_port_times on Linux, then under Wine, against the simulated addressed sensor"
mkdir -p "$work/bench-config/velmora-monitor/ports"
ln -sfn "$sim_pty" "$work/bench-config/velmora-monitor/ports/COM3"
bench_run "$work/bench-linux.txt" env XDG_CONFIG_HOME="$work/bench-config" "$bench_linux" --port COM3
linux_ms=$(sed -n 's/^find -> linked: median \([0-9.]*\) ms.*/\1/p' "$work/bench-linux.txt")
bench_run "$work/bench-windows.txt" wine "$win/bench/serial/bench_port_times.exe" --port COM3 --linux-ms "$linux_ms"
stop_sim

# --- 2b: velmora-cli.exe against the simulator -------------------------------
# cli_run <expected exit> <output file> <arguments...>: the console program
# under Wine on COM4; its standard output goes to the file.
cli_run() {
    local expected=$1 out=$2 rc=0
    shift 2
    timeout 120 wine "$win/velmora-cli.exe" --port COM4 "$@" >"$out" 2>"$out.err" </dev/null || rc=$?
    if [ "$rc" -ne "$expected" ]; then
        echo "velmora-cli.exe $* ended with exit status $rc, not $expected:" >&2
        cat "$out" "$out.err" >&2
        exit 1
    fi
}
# cli_expect <file> <text>: the file holds the text.
cli_expect() {
    if ! grep -qF -- "$2" "$1"; then
        echo "velmora-cli.exe: '$2' missing from its output:" >&2
        cat "$1" >&2
        exit 1
    fi
}
echo "Wine: velmora-cli.exe against the simulated sensors: find, get, set, status, calibrate, restore"
for kind in addressed digital analogue; do
    start_sim "$work/sim-cli-$kind.log" --kind "$kind"
    map_com COM4 "$sim_pty"
    cli_run 0 "$work/find.txt" find
    cli_expect "$work/find.txt" "COM4 $kind speed="
    cli_run 0 "$work/profile.conf" get
    cli_expect "$work/profile.conf" "kind = $kind"
    # The profile read goes back unchanged, then one changed field is read back.
    cli_run 0 "$work/set.txt" set "$(winepath -w "$work/profile.conf")"
    cli_run 0 "$work/set.txt" set filter=minimum
    cli_run 0 "$work/after.conf" get
    cli_expect "$work/after.conf" "filter = minimum"
    cli_run 0 "$work/status.csv" status --count 2 --format csv
    # A Windows console program ends its lines with CR LF.
    if [ "$(head -n 1 "$work/status.csv" | tr -d '\r')" != "time,level,count,temperature,stable" ] ||
        [ "$(wc -l <"$work/status.csv")" -ne 3 ]; then
        echo "velmora-cli.exe status: not a header and two rows:" >&2
        cat "$work/status.csv" >&2
        exit 1
    fi
    # A forced point, then one captured from the present count, each read back.
    cli_run 0 "$work/point.txt" calibrate empty --value 2000
    cli_expect "$work/point.txt" "COM4: empty point 2000 written, read back"
    cli_run 0 "$work/point.txt" calibrate full
    stop_sim
done
# The firmware restore from a HEX file against the simulated bootloader; the
# placeholder image is refused before the first byte.
# hex_record <type> <offset> [data bytes as two hex digits...]: one Intel HEX
# line with its checksum, CR LF ended.
hex_record() {
    local type=$1 offset=$2 line b sum
    shift 2
    sum=$(($# + (offset >> 8) + (offset & 255) + type))
    line=$(printf ':%02X%04X%02X' "$#" "$offset" "$type")
    for b in "$@"; do
        sum=$((sum + 16#$b))
        line+=$b
    done
    printf '%s%02X\r\n' "$line" $(((256 - (sum & 255)) & 255))
}
# firmware_hex: a whole image: the four option bytes, then program memory
# 0x8A00..0x9EFF in records of 16 bytes.
firmware_hex() {
    local k offset bytes
    hex_record 0 $((0x4803)) 11
    hex_record 0 $((0x4805)) 22
    hex_record 0 $((0x4807)) 5A
    hex_record 0 $((0x4809)) C3
    for ((offset = 0; offset < 0x1500; offset += 16)); do
        bytes=()
        for ((k = offset; k < offset + 16; k++)); do bytes+=("$(printf '%02X' $(((k * 13 + (k >> 7)) & 255)))"); done
        hex_record 0 $((0x8A00 + offset)) "${bytes[@]}"
    done
    hex_record 1 0
}
firmware_hex >"$work/firmware.hex"
echo 47193528 >"$work/restore-password"
start_sim "$work/sim-cli-restore.log" --kind bootloader
map_com COM4 "$sim_pty"
cli_run 2 "$work/restore.txt" restore --firmware "$(winepath -w "$VM_ROOT/tests/data/firmware-placeholder.hex")" \
    --password-file "$(winepath -w "$work/restore-password")"
cli_expect "$work/restore.txt.err" "placeholder"
cli_run 0 "$work/restore.txt" restore --firmware "$(winepath -w "$work/firmware.hex")" \
    --password-file "$(winepath -w "$work/restore-password")"
cli_expect "$work/restore.txt" "141 of 141 records acknowledged"
stop_sim

# A sensor that acknowledges a write and keeps its old values: exit 3.
start_sim "$work/sim-cli-keep.log" --kind digital --fault keep_values
map_com COM4 "$sim_pty"
cli_run 3 "$work/set.txt" set filter=off
cli_expect "$work/set.txt.err" "filter: wrote off, sensor holds"
stop_sim

# smoke_test <exe> <name>: the program started from its own folder, as the
# Start-menu shortcut does: its window maps, the find button links the
# simulated addressed sensor, and closing the window ends it with exit 0.
smoke_test() {
    local exe=$1 label=$2
    start_sim "$work/sim-$label.log" --kind addressed
    map_com COM3 "$sim_pty"
    (cd "$(dirname "$exe")" && exec wine "$exe" </dev/null >"$work/app-$label.log" 2>&1) &
    app_pid=$!

    local title="Velmora Monitor 6.2" window=""
    for _ in $(seq 300); do
        window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable' && break
        window=""
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        echo "FAILED: the window \"$title\" did not map" >&2
        cat "$work/app-$label.log" >&2
        exit 1
    fi
    echo "window \"$title\" mapped"

    # The find button sits at 255,25 (275 x 42) in the 550 x 565 client area;
    # Wine draws the caption, menu bar and border inside the X window.
    local geometry width height border top
    geometry=$(xwininfo -id "$window")
    width=$(sed -n 's/^ *Width: //p' <<<"$geometry")
    height=$(sed -n 's/^ *Height: //p' <<<"$geometry")
    border=$(((width - 550) / 2))
    top=$((height - 565 - border))
    xdotool mousemove --window "$window" $((border + 392)) $((top + 46)) click 1

    local polls=0 sim_log="$work/sim-$label.log"
    for _ in $(seq 300); do
        polls=$(grep -c ' in  ReadStatus' "$sim_log" || true)
        grep -q ' in  ReadVersion' "$sim_log" && [ "$polls" -ge 3 ] && break
        sleep 0.1
    done
    if ! grep -q ' in  ReadVersion' "$sim_log" || [ "$polls" -lt 3 ]; then
        echo "FAILED: the search did not link the simulated sensor; the simulator heard:" >&2
        cat "$sim_log" >&2
        exit 1
    fi
    echo "linked: the simulator heard ReadVersion and $polls status polls"
    grep -m 1 ' in  ReadVersion' "$sim_log"
    grep -m 2 ' in  ReadStatus' "$sim_log"

    # Alt+F4 closes the window as the user would.
    xdotool windowfocus "$window" >/dev/null 2>&1 || true
    local closed_at rc="" app_pid_left took_ms
    closed_at=$(date +%s%N)
    xdotool key --clearmodifiers alt+F4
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
    # 137 means the wine process got SIGKILL rather than ending with the
    # program's exit code. Seen once on a loaded machine, with the window
    # closed well within the 2 s and nothing in the program's log: Wine's own
    # process ending, not the program. The program's own exit code is then
    # unknown, so the whole test runs once more; a second 137 fails it.
    if [ "$rc" -eq 137 ] && [ "${VM_SMOKE_RETRY:-}" != "$label" ]; then
        echo "the program's Unix process was killed after ${took_ms} ms (exit status 137); once more:"
        stop_sim
        VM_SMOKE_RETRY=$label
        smoke_test "$exe" "$label"
        return
    fi
    if [ "$rc" -ne 0 ]; then
        echo "FAILED: the program ended with exit code $rc" >&2
        cat "$work/app-$label.log" >&2
        exit 1
    fi
    echo "closed: the program ended with exit code 0 after $took_ms ms"
    stop_sim
}

# check_resources <exe> <version> [<file name> <description>]: the icon (16
# to 256 pixels) and the version details Explorer shows, read back from the
# file (by default those of velmora-monitor.exe).
check_resources() {
    local exe=$1 want=$2 file_name=${3:-velmora-monitor.exe} description=${4:-Velmora Monitor}
    local size key value strings fixed copyright
    wrestool -x --type=14 "$exe" >"$work/icon.ico"
    for size in 16 24 32 48 64 256; do
        if ! icotool -l "$work/icon.ico" | grep -q -- "--width=$size --height=$size "; then
            echo "FAILED: $exe has no $size-pixel icon" >&2
            icotool -l "$work/icon.ico" >&2 || true
            exit 1
        fi
    done
    strings=$(wrestool -x --raw --type=16 "$exe" | strings -el)
    copyright=$(grep -m 1 '^Copyright ' "$VM_ROOT/LICENSE")
    while IFS='|' read -r key value; do
        if [ "$(awk -v k="$key" 'found { print; exit } $0 == k { found = 1 }' <<<"$strings")" != "$value" ]; then
            echo "FAILED: $key of $exe is not \"$value\"; its version strings:" >&2
            echo "$strings" >&2
            exit 1
        fi
    done <<EOF2
ProductName|Velmora Monitor
FileDescription|$description
ProductVersion|$want
FileVersion|$want
LegalCopyright|$copyright
OriginalFilename|$file_name
EOF2
    # The numeric version (VS_FIXEDFILEINFO after its signature FEEF04BD):
    # the structure's version, then FileVersionMS and LS as little-endian
    # 16-bit halves: minor, major, build, patch.
    local b=()
    read -r -a b <<<"$(wrestool -x --raw --type=16 "$exe" | od -An -tx1 -v | tr -s ' \n' ' ' |
        grep -oE 'bd 04 ef fe( [0-9a-f]{2}){12}' | head -n 1)"
    fixed=""
    if [ ${#b[@]} -eq 16 ]; then
        fixed="$((16#${b[11]}${b[10]})).$((16#${b[9]}${b[8]})).$((16#${b[15]}${b[14]}))"
    fi
    if [ "$fixed" != "$want" ]; then
        echo "FAILED: the numeric file version of $exe is \"$fixed\", not $want" >&2
        exit 1
    fi
    echo "resources of $file_name: $(icotool -l "$work/icon.ico" | wc -l) icon sizes 16..256, version $fixed, \"$copyright\""
}

# --- 3: the smoke test -------------------------------------------------------
echo "Wine: smoke test of $zip_file"
unpacked="$work/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$zip_file")
zip_root="$unpacked/velmora-monitor-$version-win64"
# The shipped program carries no firmware image: its restore asks for a file.
shown=$(wine "$zip_root/bin/velmora-monitor.exe" --version </dev/null 2>/dev/null | tr -d '\r')
echo "$shown"
if [ "$(sed -n 1p <<<"$shown")" != "velmora-monitor $version" ] ||
    [ "$(sed -n 2p <<<"$shown")" != "firmware: none (asks for a file)" ]; then
    echo "FAILED: the zip's program should say it is $version and carries no firmware image" >&2
    exit 1
fi
check_resources "$zip_root/bin/velmora-monitor.exe" "$version"
if [ -e "$zip_root/bin/velmora-cli.exe" ]; then
    check_resources "$zip_root/bin/velmora-cli.exe" "$version" velmora-cli.exe "Velmora Monitor command line"
fi
smoke_test "$zip_root/bin/velmora-monitor.exe" zip
echo "Windows smoke test passed"

# --- 3a: a tank table from the zip's velmora-cli.exe --------------------------
# A table as the window saves it on Windows (CR LF, a dead zone of two rows),
# exported to a file and to standard output, and reported as PDF; checked on
# this side: the CSV byte for byte, the report with pdftotext (the rows and
# the Cyrillic title) and pdffonts (embedded). Wine has no Arial as a rule,
# so the report takes the Liberation Sans of the zip's share\fonts.
echo "Wine: velmora-cli.exe table export and table report"
table_started=$(date +%s%N)
printf '0%17s31\r\n0%17s31\r\n50%15s410\r\n100%13s800\r\n150%13s1200' '' '' '' '' '' >"$work/table.txt"
table_cli() {
    local rc=0
    timeout 60 wine "$zip_root/bin/velmora-cli.exe" table "$@" 2>"$work/table.err" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "FAILED: velmora-cli.exe table $* ended with exit status $rc:" >&2
        cat "$work/table.err" >&2
        exit 1
    fi
}
table_cli export "$(winepath -w "$work/table.txt")" -o "$(winepath -w "$work/table.csv")" </dev/null
table_cli export - <"$work/table.txt" >"$work/table-stdout.csv"
printf 'reading,litres\r\n31,0\r\n410,50\r\n800,100\r\n1200,150\r\n' >"$work/table-expected.csv"
for csv in table.csv table-stdout.csv; do
    if ! cmp -s "$work/$csv" "$work/table-expected.csv"; then
        echo "FAILED: velmora-cli.exe table export wrote into $csv:" >&2
        od -c "$work/$csv" | head -n 20 >&2
        exit 1
    fi
done
table_cli report "$(winepath -w "$work/table.txt")" -o "$(winepath -w "$work/table.pdf")" </dev/null
report_text=$(pdftotext -layout "$work/table.pdf" - 2>/dev/null)
report_fonts=$(pdffonts "$work/table.pdf" 2>/dev/null | tail -n +3)
if ! grep -q "Протокол тарировки топливного бака" <<<"$report_text" ||
    ! grep -qE '^ *5 +150 +1200 +50( |$)' <<<"$report_text" ||
    [ "$(grep -c 'CID TrueType *Identity-H *yes *yes *yes' <<<"$report_fonts")" -ne 2 ]; then
    echo "FAILED: the report of velmora-cli.exe lacks its title, its last row or its embedded fonts:" >&2
    echo "$report_text" | head -n 20 >&2
    echo "$report_fonts" >&2
    exit 1
fi
echo "table export and report: the CSV as expected (file and standard output), the report's text and" \
    "fonts ($(awk '{print $1}' <<<"$report_fonts" | sed 's/^[A-Z]*+//' | sort -u | tr '\n' ' ')) in" \
    "$((($(date +%s%N) - table_started) / 1000000)) ms"

# --- 4: the installer ----------------------------------------------------------
msi_file="$VM_ROOT/dist/velmora-monitor-$version-win64.msi"
IFS=. read -r major minor patch <<<"$version"
next_version="$major.$minor.$((patch + 1))"
echo "Installer: $msi_file ($(du -k "$msi_file" | cut -f1) KiB)"
echo "Installer: building version $next_version into build-windows-next for the upgrade"
# Its build folder is inside the checkout, so the compiler cache, which hashes
# paths relative to the checkout, serves it on the next run.
next="$VM_ROOT/build-windows-next"
if ! "$VM_ROOT/scripts/build-windows.sh" --no-tests --version "$next_version" --out "$next" \
    >"$work/next-build.log" 2>&1; then
    cat "$work/next-build.log" >&2
    exit 1
fi
next_root="$next/build-windows/stage/velmora-monitor-$next_version-win64"
next_msi="$next/dist/velmora-monitor-$next_version-win64.msi"

# A fresh prefix whose server ends with its last program, so that waiting for
# it (wineserver -w) waits for everything msiexec started.
wineserver -k 2>/dev/null || true
export WINEPREFIX="$work/wine-msi"
new_prefix
installed="$WINEPREFIX/drive_c/Program Files/Velmora Monitor"

# msiexec_run <step> <arguments...>: runs msiexec quietly with a full log in
# $work/<step>.log and sets msi_rc (the exit code modulo 256: 1603 is 67).
msiexec_run() {
    local step=$1
    shift
    set +e
    wine msiexec "$@" /qn /l*v "$(winepath -w "$work/$step.log")" </dev/null >/dev/null 2>&1
    msi_rc=$?
    set -e
    wineserver -w
    echo "$step: msiexec $(printf '%s ' "$@" | sed "s|$work/||g; s|$VM_ROOT/||g")/qn -> exit $msi_rc"
}

# The Add/Remove Programs entries named Velmora Monitor, one line each:
# version|publisher|readme|location.
arp_entries() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY_/ { if (n == "Velmora Monitor") print v "|" p "|" r "|" l; n = v = p = r = l = ""; next }
             $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); n = $0 }
             $1 == "DisplayVersion" { sub(/^ *DisplayVersion +REG_SZ +/, ""); v = $0 }
             $1 == "Publisher" { sub(/^ *Publisher +REG_SZ +/, ""); p = $0 }
             $1 == "ReadMe" { sub(/^ *ReadMe +REG_SZ +/, ""); r = $0 }
             $1 == "InstallLocation" { sub(/^ *InstallLocation +REG_SZ +/, ""); l = $0 }
             END { if (n == "Velmora Monitor") print v "|" p "|" r "|" l }'
}

shortcuts() { find "$WINEPREFIX/drive_c" -name 'Velmora Monitor.lnk'; }

# expect_installed <version> <folder the files came from>: exactly the
# package's files, one shortcut to the program with its icon and the bin
# folder as working directory, and one Add/Remove Programs entry.
expect_installed() {
    local want=$1 from=$2 entries lnk
    if ! diff -r "$from" "$installed" >"$work/diff.txt"; then
        echo "FAILED: the installed files differ from the package's:" >&2
        cat "$work/diff.txt" >&2
        exit 1
    fi
    check_resources "$installed/bin/velmora-monitor.exe" "$want"
    entries=$(arp_entries)
    if [ "$entries" != "$want|the Velmora Monitor developers|C:\\Program Files\\Velmora Monitor\\README.md|C:\\Program Files\\Velmora Monitor\\" ]; then
        echo "FAILED: expected one Add/Remove Programs entry for version $want, found:" >&2
        echo "$entries" >&2
        exit 1
    fi
    if ! wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | grep -q 'ProductIcon.*velmora_monitor\.ico'; then
        echo "FAILED: the installed product has no icon for Add/Remove Programs" >&2
        exit 1
    fi
    lnk=$(shortcuts)
    if [ "$(grep -c . <<<"$lnk")" -ne 1 ] || [[ "$lnk" != */"Start Menu/Programs/Velmora Monitor.lnk" ]]; then
        echo "FAILED: expected one Start-menu shortcut, found: ${lnk:-none}" >&2
        exit 1
    fi
    if ! strings -a "$lnk" | grep -qxF 'C:\Program Files\Velmora Monitor\bin\velmora-monitor.exe' ||
        ! strings -a -el "$lnk" | grep -qF 'C:\Program Files\Velmora Monitor\bin\' ||
        ! strings -a -el "$lnk" | grep -qF 'velmora_monitor.ico'; then
        echo "FAILED: the shortcut does not start bin\\velmora-monitor.exe in bin\\ with the icon:" >&2
        strings -a "$lnk" >&2
        strings -a -el "$lnk" >&2
        exit 1
    fi
    echo "installed: version $want, $(find "$installed" -type f | wc -l) files as in the package, one entry in Add/Remove Programs,"
    echo "  shortcut ${lnk#"$WINEPREFIX/drive_c/"}"
}

msiexec_run install /i "$msi_file"
[ "$msi_rc" -eq 0 ] || { echo "FAILED: the installation ended with exit $msi_rc" >&2; exit 1; }
expect_installed "$version" "$zip_root"
smoke_test "$installed/bin/velmora-monitor.exe" installed

msiexec_run upgrade /i "$next_msi"
[ "$msi_rc" -eq 0 ] || { echo "FAILED: the upgrade ended with exit $msi_rc" >&2; exit 1; }
expect_installed "$next_version" "$next_root"

msiexec_run downgrade /i "$msi_file"
if [ "$msi_rc" -eq 0 ]; then
    echo "FAILED: the older package installed over the newer one" >&2
    exit 1
fi
expect_installed "$next_version" "$next_root"
echo "refused: the newer version stays; the package's message: $(msiinfo export "$msi_file" LaunchCondition | tail -n 1 | cut -f2)"

rm "$installed/bin/velmora-monitor.exe" "$installed/README.md"
msiexec_run repair /i "$next_msi"
[ "$msi_rc" -eq 0 ] || { echo "FAILED: the repair ended with exit $msi_rc" >&2; exit 1; }
expect_installed "$next_version" "$next_root"

# The user's settings file, where the program reads it.
settings_dir=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' </dev/null 2>/dev/null | tr -d '\r')")/velmora-monitor
mkdir -p "$settings_dir"
settings_dir=$(cd "$settings_dir" && pwd -P)  # under drive_c, not dosdevices/c:
printf 'restore_password = 13572468\r\n' >"$settings_dir/settings.conf"
cp "$settings_dir/settings.conf" "$work/settings.conf"
msiexec_run uninstall /x "$next_msi"
[ "$msi_rc" -eq 0 ] || { echo "FAILED: the uninstallation ended with exit $msi_rc" >&2; exit 1; }
left=$( (find "$WINEPREFIX/drive_c" -iname '*velmora*' ! -path "$settings_dir*"; shortcuts) | sort -u)
if [ -n "$left" ] || [ -n "$(arp_entries)" ]; then
    echo "FAILED: the uninstallation left behind:" >&2
    echo "$left" >&2
    arp_entries >&2
    exit 1
fi
if ! cmp -s "$work/settings.conf" "$settings_dir/settings.conf"; then
    echo "FAILED: the uninstallation changed or removed the user's settings.conf" >&2
    exit 1
fi
echo "uninstalled: nothing named Velmora under C:\\ but the user's settings.conf, which is unchanged"
echo "Windows installer test passed"
