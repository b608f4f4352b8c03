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
share/doc/vantrel/DBENGINE.INI.example
share/doc/vantrel/README.md
share/doc/vantrel/vantrel-autostart.desktop
share/icons/hicolor/48x48/apps/vantrel.png
share/icons/hicolor/scalable/apps/vantrel.svg
share/man/man1/vantrel-dump.1
share/man/man1/vantrel.1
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
    ;;
desktop)
    command -v desktop-file-validate > /dev/null || skip "desktop-file-validate (desktop-file-utils) is not installed"
    for f in "$usr/share/applications/vantrel.desktop" "$usr/share/doc/vantrel/vantrel-autostart.desktop"; do
        out=$(desktop-file-validate "$f" 2>&1) || fail "$f: $out"
        [ -z "$out" ] || fail "$f: $out"
    done
    grep -qx 'Icon=vantrel' "$usr/share/applications/vantrel.desktop" || fail "no Icon=vantrel"
    grep -qx 'Exec=vantrel' "$usr/share/applications/vantrel.desktop" || fail "no Exec=vantrel"
    ;;
man)
    command -v man > /dev/null || skip "man (man-db) is not installed"
    for page in vantrel vantrel-dump; do
        text=$work/$page.txt
        LC_ALL=C.UTF-8 MANWIDTH=120 man --warnings -E UTF-8 -l "$usr/share/man/man1/$page.1" \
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
*)
    fail "unknown step $step"
    ;;
esac
