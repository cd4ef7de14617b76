#!/usr/bin/env bash
# Builds Tarnwell on Debian 12 and either starts it or runs the whole test suite.
#   scripts/setup.sh start   build and start the workstation
#   scripts/setup.sh test    build and run every test, also under the sanitizers
set -euo pipefail

mode=${1:-}
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6svg6-dev libgl-dev libqt6opengl6-dev libgl1-mesa-dri
    zlib1g-dev libbz2-dev libarchive-dev libjpeg-dev libopenjp2-7-dev libcharls-dev libgdcm-dev libxml2-dev
    libkissfft-dev
    libgtest-dev libgmock-dev
    dcmtk dicom3tools libgdcm-tools xvfb xauth python3
    fonts-urw-base35 adwaita-icon-theme
    clang libclang-rt-14-dev zip
)

# polkit answers the administrator checks of the running workstation; the
# tests use a stand-in program instead.
start_packages=(polkitd)

install_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The workstation's polkit actions (scripts/local.tarnwell.policy).
install_policy() {
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" install -D -m 0644 "$root/scripts/local.tarnwell.policy" \
        /usr/share/polkit-1/actions/local.tarnwell.policy
}

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
    cmake --build "$root/$dir" -j "$jobs"
}

case "$mode" in
start)
    install_packages "${packages[@]}" "${start_packages[@]}"
    install_policy
    configure_and_build build -DCMAKE_BUILD_TYPE=Release
    exec "$root/build/tarnwell"
    ;;
test)
    install_packages "${packages[@]}"
    configure_and_build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
    (cd "$root/build-test" && xvfb-run -a -s "-screen 0 1920x1080x24" \
        ctest -j "$jobs" --output-on-failure --timeout 900)
    # The model tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DTARNWELL_SANITIZE=ON -DTARNWELL_CORE_ONLY=ON
    (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest -j "$jobs" --output-on-failure --timeout 1800)
    # Every parser of outside data under libFuzzer, 45 s per target: seven
    # targets keep the whole test command within its time on two cores.
    "$root/scripts/fuzz.sh" 45
    ;;
*)
    echo "usage: scripts/setup.sh start|test" >&2
    exit 2
    ;;
esac
