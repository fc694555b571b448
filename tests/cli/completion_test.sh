#!/usr/bin/env bash
# velmora-cli's bash completion: what it offers at each point of a command
# line, and that it offers exactly the commands the program's --help lists.
# Usage: completion_test.sh COMPLETION_FILE VELMORA_CLI
set -uo pipefail
source "$1"
cli=$2
failures=0

offers() {  # offers "EXPECTED" WORD...: completes the last word of the line
    local expected=$1
    shift
    COMP_WORDS=(velmora-cli "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _velmora_cli
    local got="${COMPREPLY[*]}"
    if [ "$got" != "$expected" ]; then
        echo "FAIL: velmora-cli $*: offered '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

offers "request" req
offers "decode" --port COM3 de
offers "--port --speed --kind --verbose --quiet --help --version ports find get set diff status calibrate restore request decode table" ""
offers "export report" table ""
offers "--format --points --force -o --help --port --speed --kind --verbose --quiet --version" table export -
offers "-o --help --port --speed --kind --verbose --quiet --version" table report -
offers "csv json" table export a.txt --format ""
offers "" table export a.txt --points ""
offers "ports" --verbose --port COM3 p
offers "--format --help" ports ""
offers "addressed analogue" get --kind a
offers "text json" ports --format ""
offers "--all --format --help" find ""
offers "text json" find --all --format ""
# The global options are taken after the command too.
offers "--quiet" get --format json --qu
offers "--version" decode --vers
offers "--format --exclude --help" --port COM3 get ""
offers "json" get --format j
offers "restore" --port COM3 res
offers "--firmware --password-file --help" restore ""
offers "--password-file" restore --firmware a.hex --pa
# --firmware offers HEX files and folders; --password-file any file.
dir=$(mktemp -d)
mkdir "$dir/images"
touch "$dir/sensor.hex" "$dir/SENSOR2.HEX" "$dir/notes.txt" "$dir/secret"
COMP_WORDS=(velmora-cli restore --firmware "$dir/")
COMP_CWORD=3
_velmora_cli
got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
want=$(printf '%s\n' "$dir/SENSOR2.HEX" "$dir/images" "$dir/sensor.hex" | sort | tr '\n' ' ')
[ "$got" = "$want" ] || { echo "FAIL: restore --firmware: offered '$got', expected '$want'"; failures=$((failures + 1)); }
offers "$dir/secret" restore --password-file "$dir/sec"
offers "$dir/notes.txt" table export "$dir/no"
COMP_WORDS=(velmora-cli table report "$dir/notes.txt" -o "$dir/")
COMP_CWORD=5
touch "$dir/report.pdf"
_velmora_cli
got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
want=$(printf '%s\n' "$dir/images" "$dir/report.pdf" | sort | tr '\n' ' ')
[ "$got" = "$want" ] || { echo "FAIL: table report -o: offered '$got', expected '$want'"; failures=$((failures + 1)); }
rm -rf "$dir"
offers "--dry-run" set --dr
offers "--no-verify" set --dry-run --no
offers "--exclude" diff --ex
offers "digital" --kind d
offers "--exclude" --kind digital set --dry-run --ex
offers "address,empty,full" get --exclude address,empty,fu
offers "--count --interval --format --help" --port COM3 status ""
offers "text csv json" status --count 3 --format ""
offers "" status --interval ""
offers "empty full" --port COM3 calibrate ""
offers "--value --no-verify --help" calibrate full ""
offers "--no-verify" calibrate empty --value 5 --no
offers "--speed" --sp
# --port offers the ports of the port map, and only those.
home=$(mktemp -d)
mkdir -p "$home/velmora-monitor/ports"
for p in COM3 COM25 COM250; do ln -s /dev/null "$home/velmora-monitor/ports/$p"; done
XDG_CONFIG_HOME=$home offers "COM25 COM250" --port COM2
XDG_CONFIG_HOME=$home offers "COM3 COM25 COM250" get --port ""
# set completes the profile keys up to their =, then the words a key takes.
work=$(mktemp -d)
touch "$work/fleet.conf"
cd "$work" || exit 1
offers "filter=" set fi
offers "full=" set fu
offers "fleet.conf" set fl
offers "frequency_output= filter= full= fleet.conf" diff f
offers "filter=maximum filter=medium filter=minimum" set --port COM3 filter=m
offers "" set address=
offers "line_speed=9600" set line_speed=96
cd - >/dev/null || exit 1
# The keys offered are the ones set --help lists.
listed_keys=$("$cli" set --help | sed -n '/^Profile keys/,/^  Keys left out/p' | grep -E '^(  kind|    [a-z_]+) ' |
    awk '{print $1}' | sort -u | tr '\n' ' ')
COMP_WORDS=(velmora-cli set "")
COMP_CWORD=2
rm -f "$work/fleet.conf"
offered_keys=$(cd "$work" && _velmora_cli; printf '%s\n' "${COMPREPLY[@]%=}" | sort -u | tr '\n' ' ')
[ "$offered_keys" = "$listed_keys" ] ||
    { echo "FAIL: set offers keys '$offered_keys', set --help lists '$listed_keys'"; failures=$((failures + 1)); }
rm -rf "$home" "$work"
offers "57600" --port COM3 --speed 57
offers "read full empty settings" --port COM3 request ""
offers "--address --level" request full ""
offers "--address --range --thermal-compensation --self-generation --filter" request settings ""
offers "--address" request read ""
offers "maximum medium minimum" request settings --filter m
offers "on off" request settings --self-generation ""
offers "" request read --address ""

# The commands the completion offers are the ones the program has.
listed=$("$cli" --help | sed -n '/^Commands:/,/^$/p' | grep -E '^  [a-z]' | awk '{print $1}' | tr '\n' ' ')
COMP_WORDS=(velmora-cli "")
COMP_CWORD=1
_velmora_cli
offered=" ${COMPREPLY[*]} "
for command in $listed; do
    case $offered in
        *" $command "*) ;;
        *) echo "FAIL: --help lists '$command', the completion does not offer it"; failures=$((failures + 1)) ;;
    esac
done
for word in ${COMPREPLY[*]}; do
    case $word in
        -*) ;;
        *) case " $listed " in
               *" $word "*) ;;
               *) echo "FAIL: the completion offers '$word', --help does not list it"; failures=$((failures + 1)) ;;
           esac ;;
    esac
done
[ -n "$listed" ] || { echo "FAIL: no commands found in --help"; failures=$((failures + 1)); }
exit $((failures > 0))
