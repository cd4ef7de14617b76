#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, writes their seed
# corpora, and runs every target for a bounded time over its seeds and every
# crash input kept in tests/fuzz-regressions/<target>/. A crash, sanitizer
# report, leak, input slower than 10 s or memory beyond 2 GiB fails the run;
# the input that caused it is left in build-fuzz/findings/.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
targets=(reader decode frames zip catalog plist workspace)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNWELL_FUZZ=ON -DTARNWELL_CORE_ONLY=ON
cmake --build "$build" -j "$jobs" --target fuzz_seeds "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/fuzz/fuzz_seeds" "$work/seeds"

findings="$build/findings"
mkdir -p "$findings"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
    corpora=("$work/corpus/$target" "$work/seeds/$target")
    regressions="$root/tests/fuzz-regressions/$target"
    [ -d "$regressions" ] && corpora+=("$regressions")
    mkdir -p "$work/corpus/$target"
    options=()
    case "$target" in reader | decode | frames) options+=("-dict=$root/fuzz/dicom.dict") ;; esac
    echo "== fuzz_$target for ${seconds}s"
    # The seed and regression folders are read first, so every known crash
    # input runs before any mutation; new inputs go to the first folder only.
    if ! "$build/fuzz/fuzz_$target" -rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" "${options[@]}" "${corpora[@]}" \
        >"$work/$target.log" 2>&1; then
        tail -n 60 "$work/$target.log"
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
