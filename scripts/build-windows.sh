#!/usr/bin/env bash
# Builds the Windows program on Debian 12 with the mingw-w64 cross compiler:
# installs what is missing, cross-builds Tcl/Tk 8.6 once from Debian's source
# packages into a cache folder outside the tree, then builds the program and
# its tests into build-windows/ and writes dist/velmora-monitor-<version>-win64.zip.
#
# VM_WIN_CACHE overrides the cache folder (default: /var/cache/velmora-monitor-win
# for root, ${XDG_CACHE_HOME:-~/.cache}/velmora-monitor-win otherwise).
# With --tcltk-only it stops after the Tcl/Tk build.
set -euo pipefail
source "$(dirname "$0")/common.sh"

only_tcltk=""
[ "${1:-}" = "--tcltk-only" ] && only_tcltk=1

VM_WIN_HOST=x86_64-w64-mingw32
VM_WIN_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                 dpkg-dev make zip wine wine64 xdotool)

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
