#!/usr/bin/env bash
# install_test.sh STEP SOURCE_DIR BUILD_DIR WORK_DIR: the installed program, as a package or an
# administrator's `cmake --install` puts it under a prefix. STEP "install" installs the build
# into WORK_DIR/root (DESTDIR, prefix /usr); the other steps look at what it installed.
# Exit 77 is a skip (a tool that this machine lacks), with the reason on stdout.
set -euo pipefail
step=$1 src=$2 build=$3 work=$4
root=$work/root
usr=$root/usr
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

expected_files() {
    cat <<'LIST'
bin/vantrel
bin/vantrel-dump
lib/systemd/user/vantrel-startup-print.service
lib/systemd/user/vantrel-startup-print.timer
share/applications/vantrel.desktop
share/bash-completion/completions/vantrel
share/bash-completion/completions/vantrel-dump
share/doc/vantrel/DBENGINE.INI.example
share/doc/vantrel/README.md
share/doc/vantrel/changelog.gz
share/doc/vantrel/copyright
share/doc/vantrel/vantrel-autostart.desktop
share/icons/hicolor/48x48/apps/vantrel.png
share/icons/hicolor/scalable/apps/vantrel.svg
share/man/man1/vantrel-dump.1.gz
share/man/man1/vantrel.1.gz
LIST
}

case $step in
install)
    rm -rf "$work"
    mkdir -p "$work"
    DESTDIR=$root cmake --install "$build" --prefix /usr > "$work/install.log"
    # Exactly these files: no sample-host, no test or build tool.
    diff <(expected_files) <(cd "$usr" && find . -type f -printf '%P\n' | LC_ALL=C sort) ||
        fail "the installed files differ from the list above (< expected, > installed)"
    [ "$(find "$root" -mindepth 1 -maxdepth 1 -printf '%P\n')" = usr ] || fail "files outside the prefix"
    file "$usr/share/icons/hicolor/48x48/apps/vantrel.png" | grep -q 'PNG image data, 48 x 48' ||
        fail "the PNG icon is not 48 x 48"
    # The installed programs carry no compiler notes, and an optimized build's are hardened.
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
    for program in vantrel vantrel-dump; do
        sections=$(readelf -SW "$usr/bin/$program")
        ! grep -qE ' \.(comment|note) ' <<< "$sections" || fail "$program has a .comment or .note section"
        case $type in Release | RelWithDebInfo | MinSizeRel) ;; *) continue ;; esac
        # Read whole first: grep -q would end the pipe early, and pipefail fail it.
        dynamic=$(readelf -d "$usr/bin/$program") segments=$(readelf -lW "$usr/bin/$program")
        symbols=$(nm -D "$usr/bin/$program")
        grep -q 'FLAGS_1.*NOW.*PIE' <<< "$dynamic" ||
            fail "$program is not a position-independent executable bound at start"
        grep -q GNU_RELRO <<< "$segments" || fail "$program has no read-only relocations"
        grep -q __stack_chk_fail <<< "$symbols" || fail "$program has no stack protector"
    done
    # Compressed without a name or a time stamp, so that the same sources give the same files.
    for gz in share/man/man1/vantrel.1.gz share/man/man1/vantrel-dump.1.gz share/doc/vantrel/changelog.gz; do
        [ "$(od -An -tu4 -j4 -N4 "$usr/$gz" | tr -d ' ')" = 0 ] || fail "$gz has a time stamp"
        gzip -t "$usr/$gz" || fail "$gz is no gzip file"
    done
    grep -qx 'License: Expat' "$usr/share/doc/vantrel/copyright" || fail "the copyright file names no licence"
    ;;
desktop)
    command -v desktop-file-validate > /dev/null || skip "desktop-file-validate (desktop-file-utils) is not installed"
    for f in "$usr/share/applications/vantrel.desktop" "$usr/share/doc/vantrel/vantrel-autostart.desktop"; do
        out=$(desktop-file-validate "$f" 2>&1) || fail "$f: $out"
        [ -z "$out" ] || fail "$f: $out"
    done
    grep -qx 'Icon=vantrel' "$usr/share/applications/vantrel.desktop" || fail "no Icon=vantrel"
    grep -qx 'Exec=vantrel' "$usr/share/applications/vantrel.desktop" || fail "no Exec=vantrel"
    # The window class that the program's windows carry (the application name), so that a task
    # bar on X11 finds the entry and its name for them.
    grep -qx 'StartupWMClass=Vantrel Pro' "$usr/share/applications/vantrel.desktop" ||
        fail "no StartupWMClass=Vantrel Pro"
    ;;
man)
    command -v man > /dev/null || skip "man (man-db) is not installed"
    for page in vantrel vantrel-dump; do
        text=$work/$page.txt
        LC_ALL=C.UTF-8 MANWIDTH=120 man --warnings -E UTF-8 -l "$usr/share/man/man1/$page.1.gz" \
            > "$text" 2> "$work/$page.warnings" || fail "man -l $page.1 failed: $(cat "$work/$page.warnings")"
        [ ! -s "$work/$page.warnings" ] || fail "$page.1: $(cat "$work/$page.warnings")"
        for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS'; do
            grep -qx "$section" "$text" || fail "$page.1 has no $section section"
        done
    done
    # Every option that the program's own help lists is in its page.
    help=$(QT_QPA_PLATFORM=offscreen "$usr/bin/vantrel" --help 2>&1) || true
    options=$(grep -oE -- '--[a-z][a-z-]+' <<< "$help" | sort -u)
    [ -n "$options" ] || fail "vantrel --help lists no option: $help"
    for option in $options; do
        grep -qF -- "$option" "$work/vantrel.txt" || fail "vantrel.1 does not describe $option"
    done
    dump_help=$("$usr/bin/vantrel-dump" --help 2>&1) || true
    for option in $(grep -oE -- '--[a-z][a-z-]+' <<< "$dump_help" | sort -u); do
        grep -qF -- "$option" "$work/vantrel-dump.txt" || fail "vantrel-dump.1 does not describe $option"
    done
    # Every environment variable that the program reads, and every file it looks for.
    for name in $(grep -rhoE '"VANTREL_[A-Z_]+' "$src/src" | tr -d '"' | sort -u) \
                DBENGINE.INI NETDIR.INI PASSWORDS vantrel.INI XDG_CONFIG_HOME XDG_CONFIG_DIRS \
                XDG_CACHE_HOME; do
        grep -qF -- "$name" "$work/vantrel.txt" || fail "vantrel.1 does not mention $name"
    done
    grep -qx 'ENVIRONMENT' "$work/vantrel.txt" && grep -qx 'FILES' "$work/vantrel.txt" ||
        fail "vantrel.1 lacks ENVIRONMENT or FILES"
    ;;
completion)
    # The installed completions in a bash of their own: without bash-completion's helpers (as on
    # a machine without the package), and with them where the package is installed.
    files=$work/completion-files
    rm -rf "$files" && mkdir -p "$files/sub"
    touch "$files/week.pdf" "$files/EVENT.DB" "$files/notes.txt"
    help_options() { grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+' | LC_ALL=C sort; }
    vantrel_options=$(QT_QPA_PLATFORM=offscreen "$usr/bin/vantrel" --help | help_options)
    dump_options=$("$usr/bin/vantrel-dump" --help | help_options)
    [ -n "$vantrel_options" ] && [ -n "$dump_options" ] || fail "no options in --help"
    helpers=(none)
    [ -f /usr/share/bash-completion/bash_completion ] && helpers+=(/usr/share/bash-completion/bash_completion)
    for with in "${helpers[@]}"; do
        expect() { # expect "WANTED, ONE A LINE" WORDS...
            local want=$1 got
            shift
            got=$(cd "$files" && bash "$src/tests/install/complete.bash" "$with" \
                      "$usr/share/bash-completion/completions" "$@") ||
                fail "completing '$*' failed ($with)"
            [ "$got" = "$want" ] ||
                fail "completing '$*' ($with) offers '${got//$'\n'/ }', not '${want//$'\n'/ }'"
        }
        expect "$vantrel_options" vantrel --
        expect "$dump_options" vantrel-dump --
        expect $'ics\njson\nrows\ntsv' vantrel --list --format ''
        expect json vantrel --list --format=j
        expect earliest-first vantrel --list --order ea
        expect $'today\ntomorrow' vantrel --list --date to
        expect $'a4\nletter' vantrel --print --paper ''
        expect $'-\nsub\nweek.pdf' vantrel --pdf ''
        expect '' vantrel --list --match ''
        expect $'EVENT.DB\nsub' vantrel-dump ''
        expect 437 vantrel-dump EVENT.DB --codepage 43
    done
    ;;
units)
    command -v systemd-analyze > /dev/null || skip "systemd-analyze (systemd) is not installed"
    unit=$usr/lib/systemd/user
    grep -qx 'Persistent=true' "$unit/vantrel-startup-print.timer" || fail "the timer is not persistent"
    grep -qx 'ExecStart=vantrel --startup-print' "$unit/vantrel-startup-print.service" ||
        fail "the service does not run the start-up print"
    mkdir -p -m 700 "$work/runtime"
    # The service's command is only found once the package is installed (.ci/run verifies it
    # there); the timer and the service's settings are checked here.
    out=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user --man=no \
              "$unit/vantrel-startup-print.timer" 2>&1) || fail "$out"
    [ -z "$out" ] || fail "$out"
    out=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user --man=no \
              "$unit/vantrel-startup-print.service" 2>&1) || true
    grep -v 'Command .*vantrel is not executable' <<< "$out" | grep . && fail "$out"
    true
    ;;
run)
    # The installed program run by an ordinary user, with the install read-only and a system
    # configuration in the user's XDG_CONFIG_HOME that points at a sample host.
    # In a directory of its own under /tmp: the build tree's parents may be closed to others.
    work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-install.XXXXXX")
    chmod 755 "$work"
    root=$work/root
    usr=$root/usr
    DESTDIR=$root cmake --install "$build" --prefix /usr > "$work/install.log"
    user=$work/user
    mkdir -p "$user/config/vantrel" "$user/cache" "$user/home" "$user/out"
    "$SAMPLE_HOST" "$user/host" --events 300 > /dev/null
    config=$user/config/vantrel
    printf '[Aliases]\nMELDB=%s\n' "$user/host/data" > "$config/DBENGINE.INI"
    cp "$user/host/NETDIR.INI" "$config/"
    install -m 600 "$user/host/PASSWORDS" "$config/PASSWORDS"
    printf '[System]\r\nAutoPrint=TRUE\r\nDays=30\r\n' > "$config/vantrel.INI"
    if [ "$(id -u)" -eq 0 ]; then
        command -v setpriv > /dev/null || skip "setpriv (util-linux) is not installed"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
        name=nobody
        chmod 755 "$work" "$user"
        chown -R nobody:nogroup "$user/config" "$user/cache" "$user/home" "$user/out"
    else
        as_user=()
        name=$(id -un)
    fi
    touch "$work/ready"
    chmod -R a-w "$root"
    trap 'chmod -R u+w "$root"; rm -rf "$work"' EXIT
    # Always run in a subshell ($(...) or &): exec makes the subshell the program itself, so
    # that $! is the program and the window's kill below ends it rather than leaving it behind.
    runtime=(XDG_RUNTIME_DIR="$user/home")
    vantrel() {
        exec env -i PATH=/usr/bin:/bin HOME="$user/home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
            XDG_CONFIG_HOME="$user/config" XDG_CONFIG_DIRS="$user/etc" XDG_CACHE_HOME="$user/cache" \
            "${runtime[@]}" "${as_user[@]}" "$usr/bin/vantrel" "$@"
    }
    where=$(vantrel --where) || fail "--where failed: $where"
    for line in "installation: system (DBENGINE.INI in $config/)" \
                "settings: $config/vantrel.INI" \
                "private directory: $user/cache/vantrel/priv/${name:0:6} (not there)" \
                "host tables: $user/host/data"; do
        grep -qxF -- "$line" <<< "$where" || fail "--where lacks '$line':"$'\n'"$where"
    done
    status=0
    list=$(vantrel --list 2> "$work/list.err") || status=$?
    [ "$status" -eq 0 ] || fail "--list ended with $status: $(cat "$work/list.err")"
    grep -q '^Displaying events from ' <<< "$list" || fail "--list: $list"
    [ "$(wc -l <<< "$list")" -gt 1 ] || fail "--list shows no event"
    # The once-a-day print stamps the user's own settings file.
    err=$(vantrel --startup-print --pdf "$user/out/day.pdf" 2>&1) || fail "--startup-print: $err"
    [ -s "$user/out/day.pdf" ] || fail "no PDF: $err"
    grep -q '^Today=' "$config/vantrel.INI" || fail "no Today stamp in $config/vantrel.INI"
    # The window's start makes the private directory in the cache; it is ended once it is there.
    # Started as outside a session (no XDG_RUNTIME_DIR), where Qt has a note to make.
    runtime=()
    vantrel > "$work/window.log" 2>&1 &
    window=$!
    for _ in $(seq 100); do
        [ -d "$user/cache/vantrel/priv/${name:0:6}" ] && break
        sleep 0.1
    done
    kill "$window" 2> /dev/null || true
    wait "$window" 2> /dev/null || true
    [ -d "$user/cache/vantrel/priv/${name:0:6}" ] ||
        fail "no private directory in $user/cache/vantrel/priv: $(cat "$work/window.log")"
    [ ! -s "$work/window.log" ] || fail "the window wrote to stderr: $(cat "$work/window.log")"
    # Nothing else was written for the user: only the XDG places and the PDF. The window may be
    # ended while it holds the settings file's lock; its lock file then stays, and is free.
    written=$(cd "$user" && find config cache home out -newer "$work/ready" -type f -printf '%p\n' | sort)
    unexpected=$(grep -vE '^(config/vantrel/vantrel\.INI(\.lock)?|out/day\.pdf)$' <<< "$written" || true)
    [ -z "$unexpected" ] || fail "written outside the settings file and the PDF: $unexpected"
    ;;
*)
    fail "unknown step $step"
    ;;
esac
