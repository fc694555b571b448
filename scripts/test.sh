#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (under Xvfb when no
# display is set). With --sanitize address it builds the tests (not the
# benchmarks) with AddressSanitizer and UBSan and runs them all; with
# --sanitize thread it builds and runs, under ThreadSanitizer, the tests of
# the code that runs threads (the ctest label "threads").
set -euo pipefail
source "$(dirname "$0")/common.sh"

sanitize=""
if [ "${1:-}" = "--sanitize" ]; then sanitize=${2:?thread or address}; fi

vm_install_missing
build="$VM_ROOT/build"
targets=()
selection=()
case "$sanitize" in
    "") ;;
    thread)
        build="$VM_ROOT/build-thread"
        targets=(--target vm_threaded_tests)
        selection=(-L threads)
        ;;
    address) build="$VM_ROOT/build-address" ;;
    *)
        echo "Usage: $0 [--sanitize thread|address]" >&2
        exit 2
        ;;
esac

start=$SECONDS
if [ -n "$sanitize" ]; then
    vm_configure "$build" -DVM_SANITIZE="$sanitize" -DVM_BENCHMARKS=OFF
    cmake --build "$build" -j "$(nproc)" "${targets[@]}"
else
    vm_build "$build" -DVM_SANITIZE=
fi
echo "build: $((SECONDS - start)) s"
vm_ensure_display

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$VM_ROOT/.ci/tsan.supp"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=1"
export LSAN_OPTIONS="suppressions=$VM_ROOT/.ci/lsan.supp print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
cd "$build"
# Most tests spend their time waiting out the sensor's pauses, not on the
# processor, and each has its own simulated sensors behind a private port
# map, so no two share a port: four at a time per core keep both busy.
jobs=${VM_TEST_JOBS:-$((4 * $(nproc)))}
start=$SECONDS
ctest --output-on-failure -j "$jobs" --timeout 300 "${selection[@]}"
echo "tests: $((SECONDS - start)) s"
