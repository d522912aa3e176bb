#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Builds the libFuzzer targets with clang into build-fuzz (only what they need) and runs each for a
# bounded time from a copy of its committed seed corpus (fuzz/corpus/<target>). A crash, a leak, a
# sanitizer report, a timeout or an out-of-memory fails the script; its input is kept in
# build-fuzz/artifacts. The targets share two minutes; FUZZ_SECONDS sets the time per target.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir="$root/build-fuzz"
targets=(channel pushedmessage callreply utf8text sending)
seconds=${FUZZ_SECONDS:-$((120 / ${#targets[@]}))}

TOVI_WITH_FUZZ=1 bash "$here/deps.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -G Ninja \
    -DTOVI_BUILD_FUZZ=ON -DTOVI_BUILD_TESTS=OFF -DTOVI_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --parallel "${TOVI_JOBS:-$(nproc)}" --target "${targets[@]/#/tovi_fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir/artifacts"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    cp "$root/fuzz/corpus/$target/"* "$work/$target/"
    echo "== fuzzing $target for ${seconds}s"
    if ! "$dir/bin/tovi_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$target-" "$work/$target" 2>"$work/$target.log"; then
        tail -n 60 "$work/$target.log"
        failed+=("$target")
    else
        grep -E '^(stat::number_of_executed_units|Done)' "$work/$target.log" || true
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $dir/artifacts)" >&2
    exit 1
fi
echo "fuzzing found nothing"
