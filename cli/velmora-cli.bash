# bash completion for velmora-cli: global options (before or after the
# command), the commands, each command's options and values, the ports the
# port map has, and the profile keys of set with their values.

# The ports that exist by the port map, as velmora-cli reads it: the entries
# of $XDG_CONFIG_HOME/velmora-monitor/ports when that folder exists, otherwise
# the default map's devices that are there. Nothing is opened.
_velmora_cli_ports() {
    local config=${XDG_CONFIG_HOME:-}
    [[ $config == /* ]] || config=$HOME/.config
    local map=$config/velmora-monitor/ports n
    if [ -d "$map" ]; then
        local entry
        for entry in "$map"/COM*; do
            [ -e "$entry" ] || [ -L "$entry" ] || continue
            echo "${entry##*/}"
        done | sort -V
        return
    fi
    for ((n = 0; n < 32; n++)); do
        [ -e "/dev/ttyS$n" ] && echo "COM$((n + 1))"
        [ -e "/dev/ttyUSB$n" ] && echo "COM$((n + 33))"
        [ -e "/dev/ttyACM$n" ] && echo "COM$((n + 65))"
    done | sort -V
}

# The values of a profile key that takes words; nothing for a number.
_velmora_cli_key_values() {
    case $1 in
        kind) echo "addressed digital analogue" ;;
        range) echo "4095 1023" ;;
        thermal_compensation | frequency_output | self_generation | pull_up) echo "on off" ;;
        filter) echo "maximum medium minimum off" ;;
        autogeneration) echo "none binary text" ;;
        line_speed) echo "9600 19200 38400 57600 115200" ;;
        output) echo "analogue frequency" ;;
    esac
}

_velmora_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="ports find get set diff status calibrate restore request decode table"
    local globals="--port --speed --kind --verbose --quiet --help --version"
    local keys="kind address range thermal_compensation frequency_output self_generation filter max_reading"
    keys+=" min_reading autogeneration autogeneration_interval line_speed output pull_up empty full"
    COMPREPLY=()

    # The command is the first word that is neither an option nor an option's value.
    local i command= at=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --port | --speed | --kind | --format | --count | --interval | --value | --firmware | --password-file | --exclude | \
                --address | --level | --range | --thermal-compensation | --self-generation | --filter)
                ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; at=$i; break ;;
        esac
    done

    case $prev in
        --port) mapfile -t COMPREPLY < <(compgen -W "$(_velmora_cli_ports)" -- "$cur"); return ;;
        --speed) mapfile -t COMPREPLY < <(compgen -W "9600 19200 38400 57600 115200" -- "$cur"); return ;;
        --kind) mapfile -t COMPREPLY < <(compgen -W "addressed digital analogue" -- "$cur"); return ;;
        --range) mapfile -t COMPREPLY < <(compgen -W "4095 1023" -- "$cur"); return ;;
        --thermal-compensation | --self-generation) mapfile -t COMPREPLY < <(compgen -W "on off" -- "$cur"); return ;;
        --filter) mapfile -t COMPREPLY < <(compgen -W "maximum medium minimum off" -- "$cur"); return ;;
        --format)
            local formats="text json"
            case $command in
                get) formats="conf json" ;;
                status) formats="text csv json" ;;
                table) formats="csv json" ;;
            esac
            mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur")
            return ;;
        --address | --level | --count | --interval | --value | --points) return ;;
        -o | --output)
            if [ "$command" = table ] && [ "${COMP_WORDS[at + 1]}" = report ]; then
                mapfile -t COMPREPLY < <(compgen -f -X '!*.[pP][dD][fF]' -- "$cur"; compgen -d -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            return ;;
        --exclude)
            # KEY,KEY,...: the key after the last comma.
            local done=${cur%"${cur##*,}"} key
            for key in $keys; do
                [[ "$done$key" == "$cur"* ]] && COMPREPLY+=("$done$key")
            done
            compopt -o nospace 2>/dev/null || true
            return ;;
        --firmware) mapfile -t COMPREPLY < <(compgen -f -X '!*.[hH][eE][xX]' -- "$cur"; compgen -d -- "$cur"); return ;;
        --password-file) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    esac

    local words
    case $command in
        "") words="$globals $commands" ;;
        request)
            if ((COMP_CWORD == at + 1)); then
                words="read full empty settings"
            else
                case ${COMP_WORDS[at + 1]} in
                    full | empty) words="--address --level" ;;
                    settings) words="--address --range --thermal-compensation --self-generation --filter" ;;
                    *) words="--address" ;;
                esac
            fi ;;
        ports) words="--format --help" ;;
        find) words="--all --format --help" ;;
        get) words="--format --exclude --help" ;;
        status) words="--count --interval --format --help" ;;
        calibrate)
            if ((COMP_CWORD == at + 1)); then
                words="empty full"
            else
                words="--value --no-verify --help"
            fi ;;
        restore) words="--firmware --password-file --help" ;;
        table)
            if ((COMP_CWORD == at + 1)); then
                words="export report"
            else
                case ${COMP_WORDS[at + 1]} in
                    export) words="--format --points --force -o --help" ;;
                    *) words="-o --help" ;;
                esac
                # A saved table or a journal, or an option.
                if [[ $cur != -* ]]; then
                    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                    return
                fi
            fi ;;
        set | diff)
            local options="--exclude --help"
            [ "$command" = set ] && options="--dry-run --no-verify $options"
            if [[ $cur == -* ]]; then
                words=$options
            elif [[ $cur == *=* ]]; then
                # KEY=: the key's words, when it takes words.
                local key=${cur%%=*} value
                for value in $(_velmora_cli_key_values "$key"); do
                    [[ "$key=$value" == "$cur"* ]] && COMPREPLY+=("$key=$value")
                done
                return
            else
                # A key (completed up to its =), or a profile file.
                local key
                for key in $keys; do
                    [[ $key == "$cur"* ]] && COMPREPLY+=("$key=")
                done
                local files
                mapfile -t files < <(compgen -f -- "$cur")
                COMPREPLY+=("${files[@]}")
                compopt -o nospace 2>/dev/null || true
                return
            fi ;;
        *) words="--help" ;;
    esac
    # Past the command, the global options are still taken.
    [ -n "$command" ] && [[ $cur == -* ]] && words+=" --port --speed --kind --verbose --quiet --version"
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _velmora_cli velmora-cli
