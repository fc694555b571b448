#!/usr/bin/env bash
# The layer check: the checkout as it is passes; a small tree with a floor
# table passes until an include reaches upwards, or a folder has no row, and
# then fails naming the file and line.
# Usage: check_layers_test.sh CHECK_LAYERS_SCRIPT SOURCE_ROOT
set -uo pipefail
check=$1
source_root=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs" "$tree/low" "$tree/high" "$tree/ui/tk" "$tree/ui/tab" "$tree/tests"
cat >"$tree/docs/architecture.md" <<'DOC'
# A tree

## Floors

| floor | folder | holds | may include |
|---|---|---|---|
| 1 | `low/` | pure code | nothing of ours |
| 2 | `high/` | more | `low/` |
| 3 | `ui/tk/` | the toolkit | `low/` (diagnostics) |
| 4 | `ui/tab/` | a tab | `high/`, `ui/tk/` |

## Next
| 9 | `low/` | a table outside the floors, which the check does not read | `high/` |
DOC
printf '#pragma once\n#include <vector>\n#include "low/a.h"\n' >"$tree/low/a.h"
printf '#include "low/a.h"\n#include "high/b.h"\n' >"$tree/high/b.cpp"
printf '#pragma once\n' >"$tree/high/b.h"
printf '#include "ui/tk/t.h"\n#include "high/b.h"\n#include <gtest/gtest.h>\n' >"$tree/ui/tab/tab.cpp"
printf '#pragma once\n#include "low/a.h"\n' >"$tree/ui/tk/t.h"
# The tests reach everywhere.
printf '#include "ui/tab/x.h"\n#include "high/b.h"\n' >"$tree/tests/t.cpp"

run() { out=$(bash "$check" "$tree" 2>&1); rc=$?; }

run
[ "$rc" -eq 0 ] || fail "clean tree: exit $rc: $out"

# Each planted include fails, named by file, line and the two folders.
plant() {  # plant FILE LINE EXPECTED_TEXT
    local file=$1 line=$2 expected=$3
    cp "$tree/$file" "$tree/$file.orig"
    printf '%s\n' "$line" >>"$tree/$file"
    run
    [ "$rc" -eq 1 ] || fail "$file + '$line': exit $rc, expected 1"
    grep -qF -- "$expected" <<<"$out" || fail "$file + '$line': no '$expected' in: $out"
    mv "$tree/$file.orig" "$tree/$file"
}
plant low/a.h '#include "high/b.h"' 'low/a.h:4: includes "high/b.h": low/ may not include high/'
plant ui/tk/t.h '  #  include "ui/tab/tab.h"' 'ui/tk/t.h:3: includes "ui/tab/tab.h": ui/tk/ may not include ui/tab/'
plant high/b.cpp '#include <ui/tk/t.h>' 'high/b.cpp:3: includes "ui/tk/t.h": high/ may not include ui/tk/'
plant high/b.h '#include "tests/t.h"' 'high/b.h:2: includes "tests/t.h": high/ may not include tests/'

mkdir -p "$tree/stray"
printf 'int x;\n' >"$tree/stray/s.cpp"
run
[ "$rc" -eq 1 ] && grep -qF "stray/s.cpp: the folder stray/ has no row" <<<"$out" ||
    fail "a folder without a row: exit $rc: $out"
rm -r "$tree/stray"

# Build folders are not sources.
mkdir -p "$tree/build-x/low"
printf '#include "ui/tab/tab.h"\n' >"$tree/build-x/low/gen.h"
run
[ "$rc" -eq 0 ] || fail "a build folder was checked: $out"

rm "$tree/docs/architecture.md"
run
[ "$rc" -eq 2 ] || fail "no document: exit $rc, expected 2"

out=$(bash "$check" "$source_root" 2>&1) || fail "the checkout: $out"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "check-layers: all cases passed"
