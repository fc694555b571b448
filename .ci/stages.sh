# Times the stages of a CI run. `stage NAME command...` runs the command,
# prints "== NAME: N s" when it ends, and on a failure prints the table of
# the stages so far and exits with the command's status; `stages_done`
# prints the table of the whole run: each stage, its seconds and its share.

VM_STAGE_NAMES=()
VM_STAGE_SECONDS=()
VM_STAGE_RESULTS=()
VM_RUN_START=$SECONDS

stages_table() {
    local total=$((SECONDS - VM_RUN_START)) i share
    echo
    printf '%-28s %8s %7s  %s\n' "stage" "seconds" "share" "result"
    for i in "${!VM_STAGE_NAMES[@]}"; do
        if [ "$total" -gt 0 ]; then
            share=$(awk -v s="${VM_STAGE_SECONDS[$i]}" -v t="$total" 'BEGIN { printf "%.1f %%", 100 * s / t }')
        else
            share="-"
        fi
        printf '%-28s %8d %7s  %s\n' "${VM_STAGE_NAMES[$i]}" "${VM_STAGE_SECONDS[$i]}" "$share" \
            "${VM_STAGE_RESULTS[$i]}"
    done
    printf '%-28s %8d %7s\n' "total" "$total" "100 %"
}

stage() {
    local name=$1 start=$SECONDS rc=0
    shift
    echo "== $name"
    "$@" || rc=$?
    VM_STAGE_NAMES+=("$name")
    VM_STAGE_SECONDS+=($((SECONDS - start)))
    if [ "$rc" -eq 0 ]; then
        VM_STAGE_RESULTS+=("passed")
        echo "== $name: $((SECONDS - start)) s"
    else
        VM_STAGE_RESULTS+=("FAILED (exit $rc)")
        echo "== $name: $((SECONDS - start)) s, FAILED with exit status $rc" >&2
        stages_table
        exit "$rc"
    fi
}

stages_done() {
    stages_table
}
