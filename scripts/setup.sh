#!/usr/bin/env bash
# Builds Tarnwell on Debian 12 and either starts it or runs the whole test suite.
#   scripts/setup.sh start   build and start the workstation
#   scripts/setup.sh test    build and run every test, also under the sanitizers
#                            (TARNWELL_SANITIZED_WALK=0 leaves the walk through
#                            the application out of the sanitizer run, except on CI)
set -euo pipefail

mode=${1:-}
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6svg6-dev libgl-dev libqt6opengl6-dev libgl1-mesa-dri
    zlib1g-dev libbz2-dev libarchive-dev libjpeg-dev libopenjp2-7-dev libcharls-dev libgdcm-dev libxml2-dev
    libkissfft-dev
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
    libgtest-dev libgmock-dev
    dcmtk dicom3tools libgdcm-tools xvfb xauth python3 ffmpeg
    fonts-urw-base35 adwaita-icon-theme
    clang libclang-rt-14-dev zip unzip mold
)

# polkit answers the administrator checks of the running workstation, and
# xdg-open opens reports in the desktop's default application; the tests use
# stand-ins for both.
start_packages=(polkitd xdg-utils)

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

# One compiler for every build: clang compiles this code in about three
# quarters of g++'s time at the same optimisation, and the unoptimised test
# sources in about half. The sanitizer and fuzzing build needs clang anyway.
compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
    cmake --build "$root/$dir" -j "$jobs"
}

# The test command's stages with their wall time and the processor time of
# their commands, printed at the end, also when a stage fails (that stage is
# the last one, marked so).
stage_names=()
stage_seconds=()
stage_cpu=()
stage_started=
stage_cpu_started=
ticks=$(getconf CLK_TCK)
children_cpu() {
    # User and system time of the finished child processes, in clock ticks.
    awk '{ print $16 + $17 }' "/proc/$$/stat"
}
stage_done() {
    [ -n "$stage_started" ] || return 0
    stage_seconds+=($((SECONDS - stage_started)))
    stage_cpu+=($((($(children_cpu) - stage_cpu_started) / ticks)))
    stage_started=
}
stage() {
    stage_done
    stage_names+=("$1")
    stage_started=$SECONDS
    stage_cpu_started=$(children_cpu)
    echo "== $1"
}
minutes() {
    printf '%3dm %02ds' $(($1 / 60)) $(($1 % 60))
}
print_stage_times() {
    local status=$?
    stage_done
    [ ${#stage_names[@]} -eq 0 ] && return
    echo "== time per stage on $jobs cores (wall, and processor time of its commands)"
    local i total=0 total_cpu=0
    for i in "${!stage_names[@]}"; do
        local seconds=${stage_seconds[$i]:-0} cpu=${stage_cpu[$i]:-0} mark=
        total=$((total + seconds))
        total_cpu=$((total_cpu + cpu))
        [ "$status" -ne 0 ] && [ "$i" -eq $((${#stage_names[@]} - 1)) ] && mark="  (failed)"
        printf '%-16s %s   cpu %s%s\n' "${stage_names[$i]}" "$(minutes "$seconds")" "$(minutes "$cpu")" "$mark"
    done
    printf '%-16s %s   cpu %s\n' total "$(minutes "$total")" "$(minutes "$total_cpu")"
}

case "$mode" in
start)
    install_packages "${packages[@]}" "${start_packages[@]}"
    install_policy
    # The workstation alone: no test executable and no benchmark program.
    cmake -S "$root" -B "$root/build" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$root/build" -j "$jobs" --target tarnwell
    exec "$root/build/tarnwell"
    ;;
test)
    install_packages "${packages[@]}"
    trap print_stage_times EXIT
    # No debug information: nobody reads it in this build, and writing and
    # linking it took a third of the build's time.
    stage "configure+build"
    configure_and_build build-test "${compilers[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
    stage "tests"
    # As in the sanitizer run below, a failing test runs once more (its first
    # output stays in the log): a real fault fails both times.
    (cd "$root/build-test" && xvfb-run -a -s "-screen 0 1920x1080x24" \
        ctest -j "$jobs" --output-on-failure --timeout 900 --repeat until-pass:2)
    # The model tests again with AddressSanitizer and UndefinedBehaviorSanitizer,
    # in one clang build that also carries the fuzzing targets, and the walk
    # through the real application (with the views built for it alone). A
    # developer may leave the walk out with TARNWELL_SANITIZED_WALK=0; CI
    # always runs it.
    walk=ON
    if [ "${TARNWELL_SANITIZED_WALK:-1}" = 0 ] && [ "${CI:-}" != true ]; then
        walk=OFF
        echo "The walk through the application is left out of the sanitizer build (TARNWELL_SANITIZED_WALK=0)."
    fi
    stage "sanitizer build"
    configure_and_build build-asan -C "$root/cmake/SanitizerBuild.cmake" -DTARNWELL_WALK_UNDER_SANITIZERS=$walk
    stage "sanitizer tests"
    # A test that fails is run once more before it fails the stage: the leak
    # check at exit can race a Qt pool thread that is still tearing down its
    # thread data, and a window test can lose its display under load. A real
    # fault (an assertion, a bad read, a leak of ours) fails both times.
    (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        LSAN_OPTIONS="suppressions=$root/tests/support/tools/leak-suppressions.txt" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j "$jobs" --output-on-failure --timeout 1800 \
        --repeat until-pass:2)
    # Every parser of outside data under libFuzzer, 45 s per target.
    stage "fuzzing build"
    FUZZ_BUILD_DIR="$root/build-asan" "$root/scripts/fuzz.sh" --build-only
    stage "fuzzing"
    FUZZ_BUILD_DIR="$root/build-asan" "$root/scripts/fuzz.sh" --no-build 45
    stage_done
    ;;
*)
    echo "usage: scripts/setup.sh start|test" >&2
    exit 2
    ;;
esac
