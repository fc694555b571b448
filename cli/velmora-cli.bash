# bash completion for velmora-cli: global options, the commands, and each
# command's options and values.

_velmora_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="ports find get set status calibrate restore request decode table"
    COMPREPLY=()

    # The command is the first word that is neither an option nor an option's value.
    local i command= at=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --port | --speed) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; at=$i; break ;;
        esac
    done

    case $prev in
        --port)
            local ports=() n
            for ((n = 1; n <= 256; n++)); do ports+=("COM$n"); done
            mapfile -t COMPREPLY < <(compgen -W "${ports[*]}" -- "$cur")
            return ;;
        --speed) mapfile -t COMPREPLY < <(compgen -W "9600 19200 38400 57600 115200" -- "$cur"); return ;;
        --range) mapfile -t COMPREPLY < <(compgen -W "4095 1023" -- "$cur"); return ;;
        --thermal-compensation | --self-generation) mapfile -t COMPREPLY < <(compgen -W "on off" -- "$cur"); return ;;
        --filter) mapfile -t COMPREPLY < <(compgen -W "maximum medium minimum off" -- "$cur"); return ;;
        --format)
            local formats="conf json"
            [ "$command" = status ] && formats="text csv json"
            [ "$command" = table ] && formats="csv json"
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
        --firmware) mapfile -t COMPREPLY < <(compgen -f -X '!*.[hH][eE][xX]' -- "$cur"; compgen -d -- "$cur"); return ;;
        --password-file) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    esac

    local words
    case $command in
        "") words="--port --speed --verbose --help --version $commands" ;;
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
        get) words="--format --help" ;;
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
        set)
            # Options, then a profile file, or KEY= pairs once a pair has begun.
            if [[ $cur == *=* || $cur == -* ]]; then
                words="--dry-run --no-verify --help"
                [[ $cur == -* ]] || return
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur"; compgen -W "--dry-run --no-verify" -- "$cur")
                return
            fi ;;
        *) words="--help" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _velmora_cli velmora-cli
