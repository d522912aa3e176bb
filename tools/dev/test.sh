#!/usr/bin/env bash
# Builds the project and runs every test: once plainly, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=$(nproc)

bash "$here/deps.sh"

echo "== plain build"
bash "$here/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure --parallel "$jobs" --timeout 300 -LE soak)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
bash "$here/build.sh" "$root/build-asan" -DTOVI_SANITIZE=ON -DTOVI_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-asan" && ctest --output-on-failure --parallel "$jobs" --timeout 600 -LE soak)

if [ -x "$here/fuzz.sh" ]; then
    echo "== fuzzing"
    bash "$here/fuzz.sh"
fi
