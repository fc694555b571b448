# Shared by the start and test scripts: installs what a fresh Debian 12
# machine lacks, configures and builds.

VM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VM_PACKAGES=(g++ cmake make pkg-config tcl8.6-dev tk8.6-dev libx11-dev libgtest-dev libgmock-dev
             xvfb xauth fonts-liberation x11-utils ccache
             libcli11-dev nlohmann-json3-dev libhpdf-dev poppler-utils)

vm_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

vm_install_missing() {
    local missing=()
    for p in "${VM_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        vm_as_root apt-get update -qq
        DEBIAN_FRONTEND=noninteractive vm_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# The compiler cache, where ccache is installed: its folder outlives the
# checkout (VM_CCACHE_DIR, else /var/cache/velmora-monitor/ccache for root and
# ${XDG_CACHE_HOME:-~/.cache}/velmora-monitor/ccache otherwise), and paths
# under the checkout are hashed relative to it, so a fresh clone elsewhere on
# the same machine compiles only what changed. Precompiled headers are
# cached too (the sloppiness they need).
vm_ccache_setup() {
    VM_LAUNCHER=()
    command -v ccache >/dev/null || return 0
    if [ -z "${CCACHE_DIR:-}" ]; then
        if [ -n "${VM_CCACHE_DIR:-}" ]; then
            CCACHE_DIR=$VM_CCACHE_DIR
        elif [ "$(id -u)" -eq 0 ]; then
            CCACHE_DIR=/var/cache/velmora-monitor/ccache
        else
            CCACHE_DIR=${XDG_CACHE_HOME:-$HOME/.cache}/velmora-monitor/ccache
        fi
    fi
    export CCACHE_DIR
    export CCACHE_BASEDIR=$VM_ROOT CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
    mkdir -p "$CCACHE_DIR"
    VM_LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
}

# vm_configure <build dir> [extra cmake arguments...]
vm_configure() {
    local dir=$1
    shift
    vm_ccache_setup
    cmake -S "$VM_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_WERROR=ON "${VM_LAUNCHER[@]}" "$@" >/dev/null
}

# vm_build <build dir> [extra cmake arguments...]: configures and builds every target.
vm_build() {
    vm_configure "$@"
    cmake --build "$1" -j "$(nproc)"
}

# Starts Xvfb on a free display when none is set; it ends with this shell.
vm_ensure_display() {
    if [ -n "${DISPLAY:-}" ]; then return; fi
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    VM_XVFB_PID=$!
    local num
    read -r num <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$num"
    trap 'kill $VM_XVFB_PID 2>/dev/null || true' EXIT
}
