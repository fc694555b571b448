#!/usr/bin/env bash
# velmora-cli's man page, made both ways the build makes it (help2man when it
# is installed, the awk fallback always): the sections a reader looks for,
# and every command of the program.
# Usage: man_page_test.sh MAN_PAGE_CMAKE VELMORA_CLI AWK [HELP2MAN]
set -uo pipefail
script=$1 cli=$2 awk=$3 help2man=${4:-}
failures=0
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
commands=$("$cli" --help | sed -n '/^Commands:/,/^$/p' | grep -E '^  [a-z]' | awk '{print $1}')
ways=(fallback)
[ -n "$help2man" ] && ways+=(help2man)
for way in "${ways[@]}"; do
    tool=
    [ "$way" = help2man ] && tool=$help2man
    page=$dir/$way.1
    if ! cmake -DPROG="$cli" -DNAME=velmora-cli "-DWHAT=configure fuel-level sensors from the command line" \
        -DVERSION=0.0.0 -DPAGE="$page" -DAWK="$awk" -DHELP2MAN="$tool" -P "$script" >"$dir/log" 2>&1; then
        echo "FAIL: $way: no page made: $(cat "$dir/log")"
        failures=$((failures + 1))
        continue
    fi
    for section in NAME SYNOPSIS OPTIONS '"EXIT STATUS"' ENVIRONMENT FILES EXAMPLES; do
        grep -Eq "^\.SH \"?${section//\"/}\"?$" "$page" ||
            { echo "FAIL: $way: no section $section"; failures=$((failures + 1)); }
    done
    grep -q 'XDG_CONFIG_HOME' "$page" || { echo "FAIL: $way: XDG_CONFIG_HOME not described"; failures=$((failures + 1)); }
    for command in $commands; do
        grep -q "^ *$command\b" "$page" || { echo "FAIL: $way: command $command missing"; failures=$((failures + 1)); }
    done
done
[ -n "$commands" ] || { echo "FAIL: no commands found in --help"; failures=$((failures + 1)); }
exit $((failures > 0))
