# bash completion for zkimg                               -*- shell-script -*-
# Made from zkimg's option table by zkimg_docs; edit the table, not this file.

_zkimg()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local option=$prev
    COMPREPLY=()
    # --to=png comes as the words --to, = and png.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    case $option in
    -o|--output-dir|--module-dir)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return ;;
    --to)
        mapfile -t COMPREPLY < <(compgen -W 'tga tgap png pam' -- "$cur")
        return ;;
    -j|--jobs|--png-level|--max-memory|--max-image-bytes)
        return ;;
    esac

    # The command is the first word that is neither an option nor a value;
    # options may come before or after it, until a --.
    local i word command= ended=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $ended ]]; then
            case $word in
            --) ended=1; continue ;;
            -o|--output-dir|--to|-j|--jobs|--png-level|--max-memory|--module-dir|--max-image-bytes)
                [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
                ((i++)); continue ;;
            =) ((i++)); continue ;;
            -?*) continue ;;
            esac
        fi
        [[ -z $command ]] && command=$word
    done

    if [[ -z $ended && $cur == -* ]]; then
        local options
        case $command in
        modules) options='--json -v --verbose -q --quiet --module-dir --max-image-bytes -h --help --version' ;;
        info) options='--json --decode -r --recursive -v --verbose -q --quiet --module-dir --max-image-bytes -h --help --version' ;;
        convert) options='-o --output-dir --to -j --jobs --png-level --max-memory -r --recursive -n --no-clobber -i --interactive --force -v --verbose -q --quiet --module-dir --max-image-bytes -h --help --version' ;;
        *) options='-o --output-dir --to -j --jobs --png-level --max-memory --json --decode -r --recursive -n --no-clobber -i --interactive --force -v --verbose -q --quiet --module-dir --max-image-bytes -h --help --version' ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W 'modules info convert' -- "$cur")
        return
    fi
    case $command in
    modules) return ;;
    esac
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
} &&
    complete -F _zkimg zkimg
