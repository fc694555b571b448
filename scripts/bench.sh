#!/usr/bin/env bash
# Builds the program with its benchmarks and runs each benchmark. With
# --smoke every benchmark runs once in its shortest form: the run fails only
# when a benchmark cannot run (it crashes, hangs, or exits with status 2),
# never on a figure, so the benchmarks are kept working without timing a
# noisy machine.
set -euo pipefail
source "$(dirname "$0")/common.sh"

smoke=""
case "${1:-}" in
    --smoke) smoke=1 ;;
    "") ;;
    *)
        echo "Usage: $0 [--smoke]" >&2
        exit 2
        ;;
esac

vm_install_missing
build="$VM_ROOT/build"
vm_build "$build"
vm_ensure_display

if [ -n "$smoke" ]; then
    runs=(
        "startup/bench_startup 1"
        "serial/bench_serial_latency 1000"
        "serial/bench_port_times 1 10 1"
        "link/bench_link 5 1"
        "restore/bench_restore_transfer 1"
        "soak/bench_soak addressed 1"
        "cli/bench_cli 1"
    )
else
    runs=(
        "startup/bench_startup"
        "serial/bench_serial_latency"
        "serial/bench_port_times"
        "link/bench_link"
        "restore/bench_restore_transfer"
        "soak/bench_soak addressed"
        "soak/bench_soak digital"
        "soak/bench_soak analogue"
        "cli/bench_cli"
    )
fi

failed=0
for run in "${runs[@]}"; do
    read -r -a cmd <<<"$run"
    echo "== bench/$run"
    rc=0
    # A benchmark's own exit status 1 means a figure missed its target.
    timeout --kill-after=10 600 "$build/bench/${cmd[0]}" "${cmd[@]:1}" || rc=$?
    if [ -n "$smoke" ]; then
        if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
            echo "bench/$run could not run (exit status $rc)" >&2
            failed=1
        fi
    elif [ "$rc" -ne 0 ]; then
        failed=1
    fi
done
exit "$failed"
