#!/usr/bin/env bash
# Builds the Windows program on Debian 12 with the mingw-w64 cross compiler:
# installs what is missing, cross-builds Tcl/Tk 8.6 once from Debian's source
# packages into a cache folder outside the tree, then builds the program and
# its tests into build-windows/ and writes dist/velmora-monitor-<version>-win64.zip.
#
# VM_WIN_CACHE overrides the cache folder (default: /var/cache/velmora-monitor-win
# for root, ${XDG_CACHE_HOME:-~/.cache}/velmora-monitor-win otherwise).
# With --tcltk-only it stops after the Tcl/Tk build; with --no-zip it builds
# but writes no zip.
set -euo pipefail
source "$(dirname "$0")/common.sh"

only_tcltk=""
no_zip=""
for arg in "$@"; do
    case "$arg" in
        --tcltk-only) only_tcltk=1 ;;
        --no-zip) no_zip=1 ;;
        *)
            echo "Usage: $0 [--tcltk-only] [--no-zip]" >&2
            exit 2
            ;;
    esac
done

VM_WIN_HOST=x86_64-w64-mingw32
VM_WIN_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                 googletest dpkg-dev make zip wine wine64 xdotool)

if [ "$(id -u)" -eq 0 ]; then
    VM_WIN_CACHE=${VM_WIN_CACHE:-/var/cache/velmora-monitor-win}
else
    VM_WIN_CACHE=${VM_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora-monitor-win}
fi

vm_install_missing "${VM_WIN_PACKAGES[@]}"

# --- Tcl/Tk -----------------------------------------------------------------
# Debian's source packages come through a private apt configuration in the
# cache folder: the system's own sources and lists stay as they are.
vm_fetch_sources() {
    local apt="$VM_WIN_CACHE/apt" mirror=${VM_DEBIAN_MIRROR:-http://deb.debian.org/debian}
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src"
    cat >"$apt/sources.list" <<SRC
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main
SRC
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/none"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                -o "APT::Sandbox::User=root")
    apt-get "${opts[@]}" update -qq
    (cd "$apt/src" && apt-get "${opts[@]}" source -qq --download-only tcl8.6 tk8.6)
}

# The Tcl/Tk build is keyed by the source versions and the compiler, and
# counts only once its stamp is written at the very end.
vm_tcltk() {
    local gccv
    gccv=$("$VM_WIN_HOST-gcc-posix" -dumpversion)
    VM_TCLTK="$VM_WIN_CACHE/tcltk-8.6-gcc$gccv"
    if [ -e "$VM_TCLTK/.complete" ]; then
        echo "Tcl/Tk for Windows: $VM_TCLTK (cached)"
        return
    fi
    echo "Tcl/Tk for Windows: building into $VM_TCLTK"
    vm_fetch_sources
    local work="$VM_WIN_CACHE/work"
    rm -rf "$work" "$VM_TCLTK"
    mkdir -p "$work"
    local dsc
    for pkg in tcl8.6 tk8.6; do
        dsc=$(ls "$VM_WIN_CACHE/apt/src/${pkg}_"*.dsc | sort | tail -n 1)
        dpkg-source --no-check -x "$dsc" "$work/$pkg" >/dev/null
    done
    local jobs
    jobs=$(nproc)
    export CC="$VM_WIN_HOST-gcc-posix" RC="$VM_WIN_HOST-windres"
    (cd "$work/tcl8.6/win" &&
        ./configure --host="$VM_WIN_HOST" --enable-64bit --enable-threads --prefix="$VM_TCLTK" >configure.log &&
        nice make -j "$jobs" >make.log 2>&1 && make install >install.log 2>&1)
    (cd "$work/tk8.6/win" &&
        ./configure --host="$VM_WIN_HOST" --enable-64bit --enable-threads --prefix="$VM_TCLTK" \
            --with-tcl="$work/tcl8.6/win" >configure.log &&
        nice make -j "$jobs" >make.log 2>&1 && make install >install.log 2>&1)
    unset CC RC
    touch "$VM_TCLTK/.complete"
    rm -rf "$work"
}

vm_tcltk
[ -n "$only_tcltk" ] && exit 0

# --- the program and its tests ------------------------------------------------
# The zip's program carries no firmware image (its restore asks for a file),
# so no firmware tool is needed for the build machine.
vm_build "$VM_ROOT/build-windows" -DCMAKE_TOOLCHAIN_FILE="$VM_ROOT/cmake/mingw-w64.cmake" \
    -DVM_TCLTK_DIR="$VM_TCLTK" -DVM_FIRMWARE_HEX=
[ -n "$no_zip" ] && exit 0

# --- the zip ------------------------------------------------------------------
# bin/ holds the program and the DLLs it loads; Tcl finds its script library
# in ../lib/tcl8.6 from tcl86.dll, and Tk its own beside it.
version=$(sed -n 's/^#define VM_VERSION "\(.*\)"$/\1/p' "$VM_ROOT/build-windows/generated/vm_version.h")
[ -n "$version" ] || { echo "No project version in the build" >&2; exit 1; }
name="velmora-monitor-$version-win64"
stage="$VM_ROOT/build-windows/stage"
rm -rf "$stage"
mkdir -p "$stage/$name/bin" "$stage/$name/lib/tcl8/8.5"
"$VM_WIN_HOST-strip" -o "$stage/$name/bin/velmora-monitor.exe" "$VM_ROOT/build-windows/velmora-monitor.exe"
cp "$VM_TCLTK/bin/tcl86.dll" "$VM_TCLTK/bin/tk86.dll" "$stage/$name/bin/"
tcl_imports=$("$VM_WIN_HOST-objdump" -p "$VM_TCLTK/bin/tcl86.dll")
if grep -qi 'DLL Name: zlib1.dll' <<<"$tcl_imports"; then
    cp "$VM_TCLTK/bin/zlib1.dll" "$stage/$name/bin/"
fi
# The script libraries without what the program never loads: time-zone data
# and clock messages, Tk's demos and images.
cp -r "$VM_TCLTK/lib/tcl8.6" "$VM_TCLTK/lib/tk8.6" "$stage/$name/lib/"
rm -rf "$stage/$name/lib/tcl8.6/tzdata" "$stage/$name/lib/tcl8.6/msgs" \
    "$stage/$name/lib/tk8.6/demos" "$stage/$name/lib/tk8.6/images" "$stage/$name/lib/tk8.6/tkAppInit.c"
# Tk's dialogs use msgcat.
cp "$VM_TCLTK"/lib/tcl8/8.5/msgcat-*.tm "$stage/$name/lib/tcl8/8.5/"
cp "$VM_ROOT/README.md" "$stage/$name/"
for licence in LICENSE LICENSE.txt COPYING; do
    if [ -e "$VM_ROOT/$licence" ]; then cp "$VM_ROOT/$licence" "$stage/$name/"; fi
done
mkdir -p "$VM_ROOT/dist"
zip_file="$VM_ROOT/dist/$name.zip"
rm -f "$zip_file"
(cd "$stage" && zip -q -r -9 "$zip_file" "$name")
echo "Windows package: $zip_file ($(du -k "$zip_file" | cut -f1) KiB)"
