#!/usr/bin/env bash
# Builds the Windows program on Debian 12 with the mingw-w64 cross compiler:
# installs what is missing, cross-builds Tcl/Tk 8.6 and libharu (the PDF
# library of the tank table's report) once from Debian's source packages
# into a cache folder outside the tree, then builds the program and
# its tests into build-windows/ and writes dist/velmora-monitor-<version>-win64.zip
# and the installer dist/velmora-monitor-<version>-win64.msi beside it.
#
# VM_WIN_CACHE overrides the cache folder (default: /var/cache/velmora-monitor-win
# for root, ${XDG_CACHE_HOME:-~/.cache}/velmora-monitor-win otherwise).
# Options:
#   --tcltk-only    stop after the Tcl/Tk build
#   --no-zip        build, but write neither the zip nor the .msi
#   --no-tests      build the program alone, without the tests
#   --version V     build as version V (major.minor.patch) instead of the
#                   project's own, e.g. a higher one to test an upgrade
#   --out DIR       build in DIR/build-windows and write the packages to
#                   DIR/dist instead of the tree's folders
set -euo pipefail
source "$(dirname "$0")/common.sh"

usage() {
    echo "Usage: $0 [--tcltk-only] [--no-zip] [--no-tests] [--version MAJOR.MINOR.PATCH] [--out DIR]" >&2
    exit 2
}
only_tcltk=""
no_zip=""
no_tests=""
version_override=""
out="$VM_ROOT"
while [ $# -gt 0 ]; do
    case "$1" in
        --tcltk-only) only_tcltk=1 ;;
        --no-zip) no_zip=1 ;;
        --no-tests) no_tests=1 ;;
        --version)
            [ $# -ge 2 ] || usage
            version_override=$2
            shift
            ;;
        --out)
            [ $# -ge 2 ] || usage
            mkdir -p "$2"
            out=$(cd "$2" && pwd)
            shift
            ;;
        *) usage ;;
    esac
    shift
done

VM_WIN_HOST=x86_64-w64-mingw32
VM_WIN_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                 libz-mingw-w64-dev googletest libcli11-dev nlohmann-json3-dev dpkg-dev make zip wine wine64 xdotool
                 librsvg2-bin icoutils wixl msitools)

if [ "$(id -u)" -eq 0 ]; then
    VM_WIN_CACHE=${VM_WIN_CACHE:-/var/cache/velmora-monitor-win}
else
    VM_WIN_CACHE=${VM_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora-monitor-win}
fi

vm_install_missing "${VM_WIN_PACKAGES[@]}"

# --- Tcl/Tk -----------------------------------------------------------------
# Debian's source packages (those named) come through a private apt
# configuration in the cache folder: the system's own sources and lists stay
# as they are.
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
    (cd "$apt/src" && apt-get "${opts[@]}" source -qq --download-only "$@")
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
    vm_fetch_sources tcl8.6 tk8.6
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

# --- libharu ------------------------------------------------------------------
# A static libhpdfs.a on the mingw zlib (libz-mingw-w64-dev), without PNG
# support (Debian has no libpng for mingw; the report draws no images). Keyed
# and stamped as Tcl/Tk is. Debian's source is unpacked with its patches when
# the mirror has them all, else from its upstream tarball alone.
vm_libharu() {
    local gccv
    gccv=$("$VM_WIN_HOST-gcc-posix" -dumpversion)
    VM_LIBHARU="$VM_WIN_CACHE/libharu-2.3.0-gcc$gccv"
    if [ -e "$VM_LIBHARU/.complete" ]; then
        echo "libharu for Windows: $VM_LIBHARU (cached)"
        return
    fi
    echo "libharu for Windows: building into $VM_LIBHARU"
    local src="$VM_WIN_CACHE/apt/src"
    if ! ls "$src"/libharu_*.orig.tar.* >/dev/null 2>&1; then
        vm_fetch_sources libharu || echo "libharu: not every file of Debian's source came; using what did"
    fi
    local orig dsc work="$VM_WIN_CACHE/work-libharu"
    orig=$(ls "$src"/libharu_*.orig.tar.* 2>/dev/null | sort | tail -n 1)
    [ -n "$orig" ] || { echo "libharu: Debian's source could not be fetched" >&2; exit 1; }
    dsc=$(ls "$src"/libharu_*.dsc 2>/dev/null | sort | tail -n 1)
    rm -rf "$work" "$VM_LIBHARU"
    mkdir -p "$work"
    if [ -n "$dsc" ] && ls "$src"/libharu_*.debian.tar.* >/dev/null 2>&1; then
        dpkg-source --no-check -x "$dsc" "$work/libharu" >/dev/null
    else
        mkdir -p "$work/libharu"
        tar -xf "$orig" -C "$work/libharu" --strip-components=1
    fi
    cmake -S "$work/libharu" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$VM_ROOT/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DLIBHPDF_SHARED=NO -DLIBHPDF_STATIC=YES -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
        -DZLIB_INCLUDE_DIR="/usr/$VM_WIN_HOST/include" -DZLIB_LIBRARY="/usr/$VM_WIN_HOST/lib/libz.a" \
        -DCMAKE_INSTALL_PREFIX="$VM_LIBHARU" >"$work/configure.log"
    nice make -C "$work/build" -j "$(nproc)" >"$work/make.log" 2>&1
    make -C "$work/build" install >"$work/install.log" 2>&1
    touch "$VM_LIBHARU/.complete"
    rm -rf "$work"
}

vm_libharu

# --- the program and its tests ------------------------------------------------
# The zip's program carries no firmware image (its restore asks for a file),
# so no firmware tool is needed for the build machine.
build="$out/build-windows"
dist="$out/dist"
vm_build "$build" -DCMAKE_TOOLCHAIN_FILE="$VM_ROOT/cmake/mingw-w64.cmake" \
    -DVM_TCLTK_DIR="$VM_TCLTK" -DVM_HPDF_DIR="$VM_LIBHARU" -DVM_FIRMWARE_HEX= \
    -DVM_VERSION_OVERRIDE="$version_override" -DBUILD_TESTING="$([ -n "$no_tests" ] && echo OFF || echo ON)"
[ -n "$no_zip" ] && exit 0

# --- the zip ------------------------------------------------------------------
# bin/ holds the program and the DLLs it loads; Tcl finds its script library
# in ../lib/tcl8.6 from tcl86.dll, and Tk its own beside it.
version=$(sed -n 's/^#define VM_VERSION "\(.*\)"$/\1/p' "$build/generated/vm_version.h")
[ -n "$version" ] || { echo "No project version in the build" >&2; exit 1; }
name="velmora-monitor-$version-win64"
stage="$build/stage"
rm -rf "$stage"
mkdir -p "$stage/$name/bin" "$stage/$name/lib/tcl8/8.5"
"$VM_WIN_HOST-strip" -o "$stage/$name/bin/velmora-monitor.exe" "$build/velmora-monitor.exe"
# The command-line program, where the build has one.
if [ -e "$build/velmora-cli.exe" ]; then
    "$VM_WIN_HOST-strip" -o "$stage/$name/bin/velmora-cli.exe" "$build/velmora-cli.exe"
fi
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
# The tank table's report embeds Arial where Windows has it, else this
# Liberation Sans (SIL Open Font License, its text beside it).
mkdir -p "$stage/$name/share/fonts"
cp /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf \
    /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf "$stage/$name/share/fonts/"
cp /usr/share/doc/fonts-liberation/copyright "$stage/$name/share/fonts/LiberationSans-LICENSE.txt"
cp "$VM_ROOT/README.md" "$stage/$name/"
for licence in LICENSE LICENSE.txt COPYING; do
    if [ -e "$VM_ROOT/$licence" ]; then cp "$VM_ROOT/$licence" "$stage/$name/"; fi
done
mkdir -p "$dist"
zip_file="$dist/$name.zip"
rm -f "$zip_file"
(cd "$stage" && zip -q -r -9 "$zip_file" "$name")
echo "Windows package: $zip_file ($(du -k "$zip_file" | cut -f1) KiB)"

# --- the installer ------------------------------------------------------------
# The same files as the zip, listed by msi-files.sh, and the product of
# desktop/velmora-monitor.wxs. Windows Installer compares versions as
# major.minor.build with at most 255.255.65535.
IFS=. read -r major minor patch <<<"$version"
if [ "$major" -gt 255 ] || [ "$minor" -gt 255 ] || [ "$patch" -ge 65535 ]; then
    echo "Version $version does not fit an installer (at most 255.255.65534)" >&2
    exit 1
fi
msi_file="$dist/$name.msi"
mkdir -p "$build/msi"
"$VM_ROOT/scripts/msi-files.sh" "$stage/$name" >"$build/msi/files.wxs"
rm -f "$msi_file"
# wixl takes source paths relative to the folder it runs in.
(cd "$build" && wixl --arch x64 -D Version="$version" -D NextVersion="$major.$minor.$((patch + 1))" \
    -D StageDir="stage/$name" -D IconFile=generated/velmora-monitor.ico \
    -o "$msi_file" "$VM_ROOT/desktop/velmora-monitor.wxs" msi/files.wxs)
echo "Windows installer: $msi_file ($(du -k "$msi_file" | cut -f1) KiB)"
