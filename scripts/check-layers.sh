#!/usr/bin/env bash
# Checks the floors of docs/architecture.md against the code: every
# #include of one of our folders must reach the including folder itself or a
# folder its row of the floor table names in the "may include" column (the
# folder names written in backticks there). A folder with C++ sources and no
# row fails too, so a new folder gets its floor when it is made. The tests,
# benchmarks and fuzz targets reach across floors on purpose and are not
# checked, but the program's folders may not include them.
#
# usage: scripts/check-layers.sh [ROOT]   (ROOT: the checkout, by default this one)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
doc=$root/docs/architecture.md
[ -f "$doc" ] || { echo "check-layers: $doc not found" >&2; exit 2; }

# "folder allowed..." per row of the table under "## Floors": the row's second
# cell is the folder, its last cell what it may include.
rules=$(awk -F'|' '
    /^## / { inside = ($0 ~ /^## Floors/); next }
    !inside || !/^\|/ { next }
    {
        if (match($3, /`[a-z_\/]+\/`/) == 0) next
        folder = substr($3, RSTART + 1, RLENGTH - 3)
        line = folder
        cell = $(NF - 1)
        while (match(cell, /`[a-z_\/]+\/`/)) {
            line = line " " substr(cell, RSTART + 1, RLENGTH - 3)
            cell = substr(cell, RSTART + RLENGTH)
        }
        print line
    }' "$doc")
if [ -z "$rules" ]; then
    echo "check-layers: no floor table under \"## Floors\" in $doc" >&2
    exit 2
fi

declare -A allowed=()
while read -r folder rest; do
    allowed[$folder]=" $folder $rest "
done <<<"$rules"
unchecked=(tests bench fuzz)

# The folder a path (relative to the root) belongs to, into $folder_found:
# ui/<name> or the first component; empty for a path with no folder. A
# variable, not output, so that no subshell runs for every include.
folder_of() {
    folder_found=
    case $1 in
        ui/*/*) local rest=${1#ui/}; folder_found="ui/${rest%%/*}" ;;
        */*) folder_found="${1%%/*}" ;;
    esac
}

is_ours() {
    local f=$1 u
    [ -n "${allowed[$f]+set}" ] && return 0
    for u in "${unchecked[@]}"; do [ "$f" = "$u" ] && return 0; done
    return 1
}

failures=0
while IFS= read -r -d '' file; do
    rel=${file#"$root"/}
    folder_of "$rel"
    folder=$folder_found
    [ -n "$folder" ] || continue
    case " ${unchecked[*]} " in *" $folder "*) continue ;; esac
    if [ -z "${allowed[$folder]+set}" ]; then
        echo "$rel: the folder $folder/ has no row in the floor table of docs/architecture.md"
        failures=$((failures + 1))
        continue
    fi
    while IFS=: read -r number target; do
        folder_of "$target"
        reached=$folder_found
        [ -n "$reached" ] && is_ours "$reached" || continue
        case ${allowed[$folder]} in *" $reached "*) continue ;; esac
        echo "$rel:$number: includes \"$target\": $folder/ may not include $reached/ (floor table of docs/architecture.md)"
        failures=$((failures + 1))
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "$file" |
             sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1:\2/')
done < <(find "$root" -type d \( -name .git -o -name 'build*' -o -name .ci \) -prune -o \
              -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.h.in' \) -print0 | sort -z)

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) outside the floors" >&2
    exit 1
fi
echo "check-layers: every include keeps to its floor (${#allowed[@]} folders)"
