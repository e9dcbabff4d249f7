#!/usr/bin/env bash
# The Debian packages Tivra needs, in two lists, and install_missing, which
# installs those of them that are missing and says nothing when none is.
# Sourced by the other scripts. Run by itself it prints a list, marking the
# packages this machine lacks:
#
#   scripts/packages.sh run     building and running Tivra
#   scripts/packages.sh test    that, plus the tools and servers of the tests

# Building and running: the compiler, Qt, libical, libmdb for the older
# program's Access books, and what Qt loads at run time (the SQLite driver,
# its Italian translations, the font).
run_packages=(
    cmake g++ ninja-build pkgconf
    qt6-base-dev libqt6sql6-sqlite qt6-translations-l10n fonts-liberation2 libgl-dev
    libical-dev mdbtools-dev
)

# The tests and the benchmarks that CI builds: PDF to text, the desktop entry
# and metadata validators, a private session bus, other programs' readers and
# writers of the same data, CalDAV servers and clients, the Access exporter,
# certificates for https, the SQLite headers and shell, and the unit checker
# with the manual reader it asks about the units' documentation.
test_packages=(
    poppler-utils sqlite3 desktop-file-utils appstream clang-format remind dbus-daemon
    python3-icalendar python3-recurring-ical-events radicale xandikos python3-caldav vdirsyncer khal
    mdbtools openssl libsqlite3-dev systemd man-db
)

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

install_missing() {
    local missing=() p
    for p in "$@"; do
        is_installed "$p" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "Installo i pacchetti mancanti: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case "${1:-}" in
    run) list=("${run_packages[@]}") ;;
    test) list=("${run_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "uso: $0 run|test" >&2
        exit 2
        ;;
    esac
    for p in "${list[@]}"; do
        if is_installed "$p"; then
            echo "$p"
        else
            echo "$p (mancante)"
        fi
    done
fi
