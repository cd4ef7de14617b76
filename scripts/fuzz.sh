#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in the sanitizer build folder's
# configuration, cmake/SanitizerBuild.cmake), writes their seed corpora, and
# runs every target for a bounded time over its seeds and every crash input
# kept in tests/fuzz-regressions/<target>/, as many targets at once as there
# are cores. A crash, sanitizer report, leak, input slower than 10 s or memory
# beyond 2 GiB fails the run; the input that caused it is left in
# <build>/findings/.
#   scripts/fuzz.sh [--build-only | --no-build] [seconds per target, default 60]
# FUZZ_BUILD_DIR names the build folder (default build-fuzz).
set -euo pipefail

step=all
case "${1:-}" in
--build-only) step=build; shift ;;
--no-build) step=run; shift ;;
esac
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
targets=(reader decode frames zip catalog plist workspace)

if [ "$step" != run ]; then
    cmake -S "$root" -B "$build" -G Ninja -C "$root/cmake/SanitizerBuild.cmake"
    cmake --build "$build" -j "$jobs" --target fuzz_seeds "${targets[@]/#/fuzz_}"
fi
[ "$step" = build ] && exit 0

work=$(mktemp -d)
running=()
trap '[ ${#running[@]} -eq 0 ] || kill "${running[@]}" 2>/dev/null; rm -rf "$work"' EXIT
"$build/fuzz/fuzz_seeds" "$work/seeds"

findings="$build/findings"
mkdir -p "$findings"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: its exit status goes to <target>.status beside its log.
fuzz_target() {
    local target=$1
    local corpora=("$work/corpus/$target" "$work/seeds/$target")
    local regressions="$root/tests/fuzz-regressions/$target"
    [ -d "$regressions" ] && corpora+=("$regressions")
    mkdir -p "$work/corpus/$target"
    local options=()
    case "$target" in reader | decode | frames) options+=("-dict=$root/fuzz/dicom.dict") ;; esac
    # The seed and regression folders are read first, so every known crash
    # input runs before any mutation; new inputs go to the first folder only.
    local status=0
    "$build/fuzz/fuzz_$target" -rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" "${options[@]}" "${corpora[@]}" \
        >"$work/$target.log" 2>&1 || status=$?
    echo "$status" >"$work/$target.status"
}

# Each target runs its full time; they share the cores, one target a core.
parallel=$(nproc)
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done
    echo "== fuzz_$target for ${seconds}s"
    fuzz_target "$target" &
    running+=($!)
done
wait
running=()

failed=()
for target in "${targets[@]}"; do
    echo "== fuzz_$target"
    if [ "$(cat "$work/$target.status" 2>/dev/null || echo 1)" != 0 ]; then
        # The report from its first line (the faulting frames come first),
        # or the end of the log when there is no sanitizer report.
        first=$(grep -n -m1 -E '^==[0-9]+== ?ERROR|runtime error:' "$work/$target.log" | cut -d: -f1 || true)
        if [ -n "$first" ]; then
            sed -n "$first,$((first + 299))p" "$work/$target.log"
        else
            tail -n 60 "$work/$target.log"
        fi
        failed+=("$target")
        continue
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/$target.log" || true
done

passed=$((${#targets[@]} - ${#failed[@]}))
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $findings)" >&2
    echo "fuzzing: $passed passed, ${#failed[@]} failed"
    exit 1
fi
echo "fuzzing: $passed passed, 0 failed"
