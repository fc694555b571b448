#!/usr/bin/env bash
# Builds the Debian package in a clean build folder (build-package/) and puts
# velmora-monitor_<version>_<arch>.deb in the top folder. Tests, GoogleTest
# and the X11 headers are not needed for it.
#
# With --check it then inspects the package as CI does: its control data and
# file list, lintian (any error fails), the desktop entry and the AppStream
# metadata as installed, and the unpacked programs run from a scratch root
# (velmora-monitor must carry no firmware image).
set -euo pipefail
source "$(dirname "$0")/common.sh"

check=0
case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    *)
        echo "Usage: $0 [--check]" >&2
        exit 2
        ;;
esac

# What a package build needs, and what the check uses.
VM_PACKAGES=(g++ cmake make pkg-config tcl8.6-dev tk8.6-dev libcli11-dev nlohmann-json3-dev dpkg-dev file help2man)
if [ "$check" = 1 ]; then
    vm_install_missing lintian desktop-file-utils appstream
else
    vm_install_missing
fi

build="$VM_ROOT/build-package"
rm -rf "$build"
umask 022
# Debian's hardening flags, as a Debian build of the package would use.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
vm_ccache_setup
# The package's program carries no firmware image: its restore asks for a file.
cmake -S "$VM_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DVM_MAN_PAGES=ON "${VM_LAUNCHER[@]}" \
    -DCMAKE_INSTALL_PREFIX=/usr -DVM_FIRMWARE_HEX= >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(find "$build" -maxdepth 1 -name 'velmora-monitor_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "cpack made no package" >&2; exit 1; }
rm -f "$VM_ROOT"/velmora-monitor_*.deb
cp "$deb" "$VM_ROOT/"
deb="$VM_ROOT/$(basename "$deb")"
echo "$deb"
[ "$check" = 1 ] || exit 0

echo "== dpkg-deb --info"
dpkg-deb --info "$deb"
echo "== dpkg-deb --contents"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
app_id=com.velmora.monitor
for path in /usr/bin/velmora-monitor /usr/bin/velmora-sensor-sim /usr/bin/velmora-cli \
    /usr/share/man/man1/velmora-cli.1.gz /usr/share/bash-completion/completions/velmora-cli \
    "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
    /usr/share/icons/hicolor/scalable/apps/velmora-monitor.svg \
    /usr/share/icons/hicolor/48x48/apps/velmora-monitor.png \
    /usr/share/icons/hicolor/128x128/apps/velmora-monitor.png \
    /usr/share/man/man1/velmora-monitor.1.gz /usr/share/man/man1/velmora-sensor-sim.1.gz \
    /usr/share/doc/velmora-monitor/copyright /usr/share/doc/velmora-monitor/changelog.gz \
    /usr/share/doc/velmora-monitor/LICENSE \
    /usr/share/doc/velmora-monitor/README.md; do
    grep -q " \.$path\$" <<<"$contents" || { echo "missing from the package: $path" >&2; exit 1; }
done

echo "== lintian"
lintian --fail-on error --display-info "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
echo "== desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"

echo "== the unpacked programs"
version=$(dpkg-deb -f "$deb" Version)
shown=$(env -u DISPLAY "$root/usr/bin/velmora-monitor" --version)
echo "$shown"
first=$(sed -n 1p <<<"$shown")
[ "$first" = "velmora-monitor $version" ] || { echo "the program says \"$first\", the package $version" >&2; exit 1; }
# The shipped program carries no firmware image: its restore asks for a file.
firmware=$(sed -n 2p <<<"$shown")
[ "$firmware" = "firmware: none (asks for a file)" ] ||
    { echo "the packaged program carries a firmware image: \"$firmware\"" >&2; exit 1; }
env -u DISPLAY "$root/usr/bin/velmora-sensor-sim" --help | sed -n 1p
# velmora-cli names its version and, as the window does, carries no image.
shown=$("$root/usr/bin/velmora-cli" --version)
echo "$shown"
[ "$shown" = "velmora-cli $version
firmware: none (asks for a file)" ] || { echo "velmora-cli says \"$shown\", the package $version" >&2; exit 1; }
# The command-line program needs no Tcl/Tk.
if ldd "$root/usr/bin/velmora-cli" | grep -Eq 'lib(tcl|tk)'; then
    echo "velmora-cli links Tcl/Tk" >&2
    exit 1
fi
[ "$("$root/usr/bin/velmora-cli" request read --address 2)" = 3102F090 ] || { echo "velmora-cli request failed" >&2; exit 1; }
echo "package check passed: $deb"
