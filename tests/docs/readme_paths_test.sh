#!/usr/bin/env bash
# readme_paths_test.sh README: every file or folder of the source tree that README names in
# `code` or on an indented line (a command, the layout's list) exists. A bare file name that
# follows a path in the same line's code (`src/agenda/AgendaText.cpp`, `ICalendar.cpp`) is
# looked for beside that path. Names under build trees (build/..., build-package/...),
# placeholders (<folder>) and files that a run writes (sample/...) are not checked.
set -uo pipefail
readme=$1
top=$(cd "$(dirname "$readme")" && pwd)
missing=()
checked=0
check() { # check PATH WHERE
    checked=$((checked + 1))
    [ -e "$top/$1" ] || missing+=("$1 ($2)")
}
line_no=0
while IFS= read -r line; do
    line_no=$((line_no + 1))
    dir=""
    # Each `...` span, word by word.
    while IFS= read -r span; do
        for word in $span; do
            word=${word%[.,;:)]}
            word=${word#(}
            case $word in *'<'* | *'*'* | *'$'* | *'['*) continue ;; esac
            if [[ $word =~ ^(src|tools|tests|bench|fuzz|dist|cmake|\.ci)/ ]]; then
                check "$word" "line $line_no"
                if [[ $word == */ ]]; then dir=${word%/}; else dir=$(dirname "$word"); fi
            elif [ -n "$dir" ] && [[ $word =~ ^[A-Za-z0-9_+-]+\.(cpp|h|in|sh|txt)$ ]]; then
                check "$dir/$word" "line $line_no, beside $dir"
            fi
        done
    done < <(grep -oE '`[^`]+`' <<< "$line" | tr -d '`')
    # An indented line is a command or the layout's list: its paths count too.
    if [[ $line == '    '* ]]; then
        for word in $line; do
            word=${word#(}
            word=${word%[.,;:)]}
            [[ $word =~ ^(src|tools|tests|bench|fuzz|dist|cmake|\.ci)/[^'<*$']*$ ]] &&
                check "$word" "line $line_no"
        done
    fi
done < "$readme"
[ "$checked" -gt 0 ] || { echo "no path of the source tree found in $readme"; exit 1; }
if [ "${#missing[@]}" -gt 0 ]; then
    printf 'README names a path that is not in the source tree: %s\n' "${missing[@]}"
    exit 1
fi
echo "$checked paths named by the README exist"
