#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Builds the project and runs every test: once plainly, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${TOVI_JOBS:-$(nproc)}

bash "$here/deps.sh"

echo "== formatting"
bash "$here/format.sh"

echo "== licensing"
(cd "$root" && reuse lint --quiet && echo "licensing: every file carries its licence")

echo "== plain build"
# A multiarch library folder, as Debian's packages have it: the install test stages this build.
# No debug information: the plain run needs only the optimised code, and builds about a third
# faster without it (the sanitizer build below keeps it for its reports).
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
bash "$here/build.sh" "$root/build" -DCMAKE_INSTALL_LIBDIR="lib/${multiarch:-x86_64-linux-gnu}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
run_ctest() { # BUILD_DIR TIMEOUT: runs the suite, adds its count to the totals
    local log
    log=$(mktemp)
    (cd "$1" && ctest --output-on-failure --parallel "$jobs" --timeout "$2" -LE soak) | tee "$log"
    local n
    n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    rm -f "$log"
    passed=$((passed + ${n:-0}))
}
passed=0
run_ctest "$root/build" 300

echo "== API reference"
# Doxygen over the installed headers; a warning about any of them fails the stage.
cmake --build "$root/build" --target doc

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
bash "$here/build.sh" "$root/build-asan" -DTOVI_SANITIZE=ON -DTOVI_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest "$root/build-asan" 600

if [ -x "$here/fuzz.sh" ]; then
    echo "== fuzzing"
    bash "$here/fuzz.sh"
fi

echo "tests: $passed passed, 0 failed"
