#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (under Xvfb when no
# display is set). With --sanitize thread|address it uses a sanitizer build.
set -euo pipefail
source "$(dirname "$0")/common.sh"

sanitize=""
if [ "${1:-}" = "--sanitize" ]; then sanitize=${2:?thread or address}; fi

vm_install_missing
build="$VM_ROOT/build"
[ -n "$sanitize" ] && build="$VM_ROOT/build-$sanitize"
vm_build "$build" -DVM_SANITIZE="$sanitize"
vm_ensure_display

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$VM_ROOT/.ci/tsan.supp"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=1"
export LSAN_OPTIONS="suppressions=$VM_ROOT/.ci/lsan.supp print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
