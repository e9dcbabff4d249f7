# Shared by scripts/run and scripts/test: installs what is missing, then
# configures and builds into build/ (incrementally on later runs).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TIVRA_BUILD_DIR:-$root/build}"

packages=(
    cmake g++ ninja-build pkgconf
    qt6-base-dev libqt6sql6-sqlite qt6-translations-l10n fonts-liberation2
    libgl-dev poppler-utils sqlite3 desktop-file-utils appstream clang-format clang-tidy
    remind dbus-daemon libical-dev python3-icalendar python3-recurring-ical-events
    radicale openssl libsqlite3-dev mdbtools-dev mdbtools
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installo i pacchetti mancanti: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        sudo=()
    else
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    # shellcheck disable=SC2086
    launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" ${TIVRA_CMAKE_ARGS:-}
fi
cmake --build "$build" --parallel "$(nproc)"
