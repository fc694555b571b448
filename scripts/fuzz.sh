#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into ./build-fuzz and runs
# each for the given number of seconds (default 60), starting from the seeds
# in fuzz/corpus/<target>. Fails if any target finds a crash, a leak, a
# failed check or undefined behaviour; the input that did it is kept in
# build-fuzz/findings/.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
case "$seconds" in '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;; esac

vm_install_missing clang libclang-rt-14-dev
build="$VM_ROOT/build-fuzz"
vm_ccache_setup
cmake -S "$VM_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ "${VM_LAUNCHER[@]}" \
    -DVM_FUZZ=ON -DBUILD_TESTING=OFF -DVM_STATIC_CXX_RUNTIME=OFF >/dev/null
cmake --build "$build" --target vm_fuzz -j "$(nproc)"

export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
mkdir -p "$build/findings"
failed=()
for seeds in "$VM_ROOT"/fuzz/corpus/*/; do
    target=$(basename "$seeds")
    work="$build/corpus/$target"  # new inputs go here, the seeds stay as they are
    mkdir -p "$work"
    echo "== $target: ${seconds} s"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" "$work" "$seeds" 2>"$build/$target.log"; then
        tail -n 40 "$build/$target.log"
        failed+=("$target")
    else
        grep -E "^stat::number_of_executed_units|^Done " "$build/$target.log" || true
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (inputs in $build/findings)" >&2
    exit 1
fi
echo "fuzz: no findings"
