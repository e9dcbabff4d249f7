# Shared by scripts/run, scripts/test and the others: installs what is
# missing, then configures and builds into build/ (incrementally on later runs).
#
#   source setup.sh run     only what building and running need; builds the program
#   source setup.sh test    the test tools and servers too; builds everything
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TIVRA_BUILD_DIR:-$root/build}"
source "$root/scripts/packages.sh"

mode="${1:-test}"
installed_now=false
case "$mode" in
run)
    wanted=("${run_packages[@]}")
    testing=OFF
    ;;
test)
    wanted=("${run_packages[@]}" "${test_packages[@]}")
    testing=ON
    ;;
*)
    echo "setup.sh: modo sconosciuto '$mode' (run o test)" >&2
    exit 2
    ;;
esac
for p in "${wanted[@]}"; do
    is_installed "$p" || installed_now=true
done
install_missing "${wanted[@]}"

# Configure on the first run; again when the tests are wanted in a build made
# without them, or when new packages arrived (a tool CMake did not find before
# is looked for again only at configure time).
configure=false
if [ ! -f "$build/CMakeCache.txt" ]; then
    configure=true
elif [ "$mode" = test ]; then
    if $installed_now || ! grep -q '^BUILD_TESTING:BOOL=ON$' "$build/CMakeCache.txt"; then
        configure=true
    fi
fi
if $configure; then
    launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" -DBUILD_TESTING="$testing" \
        ${TIVRA_CMAKE_ARGS:-} >/dev/null
fi
if [ "$mode" = run ]; then
    cmake --build "$build" --parallel "$(nproc)" --target tivra
else
    cmake --build "$build" --parallel "$(nproc)"
fi
