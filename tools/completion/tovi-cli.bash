# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Bash completion of tovi-cli: its commands, their options, the operations of each channel (read
# from 'tovi-cli list --json', so they are those of the tovi-cli being completed) and file names
# after "@" in a value. Installed as share/bash-completion/completions/tovi-cli.

# The operations of one kind from the catalogue: actions (call), names (describe), or the short
# names of the instruction centre's slots.
_tovi_cli_operations()
{
    local program=$1 kind=$2
    local catalogue
    catalogue=$(command "$program" list --json 2>/dev/null) || return
    local members
    case $kind in
    actions) members='"action":"[^"]*"' ;;
    names) members='"\(action\|name\)":"[^"]*"' ;;
    instruction) members='"command":"tovi-cli instruction [^"]*"' ;;
    esac
    grep -o "$members" <<<"$catalogue" | sed 's/.*[:" ]\([^:" ]*\)"$/\1/' | sort -u
}

_tovi_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="call chat history instruction config error-message list describe trace help"
    local common="--json --timeout --app --endpoint-dir -v -vv --verbose --help"
    COMPREPLY=()

    # The command: the first word that is neither an option nor the value of one.
    local i command="" positional=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --timeout | --app | --endpoint-dir | --ext | --kind)
            # The value follows, after a "=" word when it was written --option=value.
            [[ ${COMP_WORDS[i + 1]} == "=" ]] && ((i++))
            ((i++))
            ;;
        -*) ;;
        =) ;;
        *)
            if [[ -z $command ]]; then
                command=${COMP_WORDS[i]}
            else
                ((positional++))
            fi
            ;;
        esac
    done

    # The option whose value is being typed ("--opt VALUE" or "--opt=VALUE").
    local option=$prev
    [[ $prev == "=" ]] && option=${COMP_WORDS[COMP_CWORD - 2]}
    case $option in
    --endpoint-dir)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --timeout | --app | --kind)
        return
        ;;
    esac

    # A value read from a file: "@FILE" (and "@-", standard input).
    if [[ $cur == @* ]]; then
        local name=${cur#@}
        mapfile -t COMPREPLY < <(compgen -f -- "$name")
        local j
        for j in "${!COMPREPLY[@]}"; do
            [[ -d ${COMPREPLY[j]} ]] && COMPREPLY[j]+=/
            COMPREPLY[j]=@${COMPREPLY[j]}
        done
        [[ -z $name ]] && COMPREPLY+=("@-")
        compopt -o nospace 2>/dev/null
        return
    fi

    if [[ $cur == -* ]]; then
        local options=$common
        case $command in
        call | history | instruction) options+=" --ext" ;;
        chat) options+=" --v5" ;;
        error-message) options+=" --kind" ;;
        trace) options="--follow --json --help" ;;
        "") options+=" --version" ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    local words=""
    case $command in
    "") words=$commands ;;
    help) ((positional == 0)) && words="$commands" ;;
    call) ((positional == 0)) && words=$(_tovi_cli_operations "${COMP_WORDS[0]}" actions) ;;
    describe) ((positional == 0)) && words=$(_tovi_cli_operations "${COMP_WORDS[0]}" names) ;;
    history) ((positional == 0)) && words="create get delete" ;;
    instruction) ((positional == 0)) && words=$(_tovi_cli_operations "${COMP_WORDS[0]}" instruction) ;;
    config) ((positional == 0)) && words="common entry scene" ;;
    trace)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _tovi_cli tovi-cli
