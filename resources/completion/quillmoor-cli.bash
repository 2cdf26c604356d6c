# SPDX-License-Identifier: MIT
# bash completion for quillmoor-cli: its options, their values, and .htm/.html pages and folders.

_quillmoor_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
    --save)
        COMPREPLY=($(compgen -W 'subfolder overwrite' -- "$cur"))
        return
        ;;
    --ask)
        COMPREPLY=($(compgen -W 'prompt box' -- "$cur"))
        return
        ;;
    --decoder)
        COMPREPLY=($(compgen -W 'external inline' -- "$cur"))
        return
        ;;
    --format)
        COMPREPLY=($(compgen -W 'blowfish aes-gcm' -- "$cur"))
        return
        ;;
    -d | --directory)
        _filedir -d
        return
        ;;
    -o | --output | --template | --password-file | --reader-texts)
        _filedir
        return
        ;;
    --password-env)
        COMPREPLY=($(compgen -e -- "$cur"))
        return
        ;;
    -j | --jobs | --kdf-iterations | --share-url | --public | --title | --instructions | --button | \
        --wrong-password-text | --damaged-page-text | --lang | --accent-colour | --background-colour)
        return
        ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--save= --directory= --pages-only --copy-links --delete --public= --sync --recursive --jobs= --output= --ask= --once
            --decoder= --template= --password-file= --password-env= --quiet --verbose --help --version
            --format= --kdf-iterations= --no-banner --clean --new-salt --remember= --lock-button
            --no-lock-button --share-url= --title= --instructions=
            --button= --wrong-password-text= --damaged-page-text= --lang= --accent-colour= --background-colour=
            --reader-texts= --decrypt -d -r -j -o -q -h -v' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir '@(htm|html|HTM|HTML)'
} &&
    complete -F _quillmoor_cli quillmoor-cli
