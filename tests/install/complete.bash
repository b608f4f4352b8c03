#!/usr/bin/env bash
# complete.bash HELPERS COMPLETIONS_DIR COMMAND WORD...: what TAB offers for the last WORD of
# the command line, one a line, sorted, as bash runs the installed completion. HELPERS is
# bash-completion's main script to load first, or "none".
helpers=$1 dir=$2
shift 2
[ "$helpers" = none ] || . "$helpers"
. "$dir/$1"
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
function=$(complete -p "$1" | sed -E 's/.*-F ([^ ]+).*/\1/')
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]%/}" | LC_ALL=C sort
