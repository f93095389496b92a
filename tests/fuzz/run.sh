#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ in build-fuzz/ and runs each for a bounded time.
# Usage: tests/fuzz/run.sh [N, default 30]: the targets share 2N seconds evenly (a minute at 30).
# Any crash or broken invariant fails the run; the input that did it is left in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
build="$root/build-fuzz"

cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2
rm -rf "$build/seeds"
"$build/write_seeds" "$build/seeds"

targets=(check_answer parse_request hartip)
share=$((seconds * 2 / ${#targets[@]}))
[[ $share -ge 1 ]] || share=1
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"   # grows from run to run; seeds stay apart
    log="$build/$target.log"
    mkdir -p "$corpus"
    echo "fuzz_$target: ${share}s"
    if ! "$build/fuzz_$target" -max_total_time="$share" -print_final_stats=1 \
            -artifact_prefix="$build/$target-" "$corpus" "$build/seeds/$target" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz_$target FAILED (log: $log)" >&2
        exit 1
    fi
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log" | sed "s/^/  /"
done
