#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Builds the project with ThreadSanitizer (clang, build-tsan/) and runs the tests that call the
# library from several threads under it. Not part of CI: the sanitizer slows the programs down
# many times and the system's Qt is not instrumented (see tools/dev/tsan/suppressions.txt).
# Qt's mutexes and read-write locks are made visible by preloading tools/dev/tsan/
# qtlockannotations.cpp, which tells the sanitizer when a lock is taken and given up.
#
#     bash tools/dev/tsan.sh                 the concurrency tests
#     bash tools/dev/tsan.sh -R kdcinfoctest other ctest arguments
#     TOVI_JOBS=4 bash tools/dev/tsan.sh          fewer compile jobs
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir="$root/build-tsan"

TOVI_WITH_FUZZ=1 bash "$here/deps.sh" # clang
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVI_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
tests=(toviclientmgrthreadtest toviclientmgrtest waitinglisttest kdcinfoctest tovitaskidtest)
cmake --build "$dir" --parallel "${TOVI_JOBS:-$(nproc)}" --target "${tests[@]}" faultinjectiontest tovi-reference-server
clang++-14 -shared -fPIC -O1 -o "$dir/libqtlockannotations.so" "$here/tsan/qtlockannotations.cpp" -ldl

export TSAN_OPTIONS="suppressions=$here/tsan/suppressions.txt second_deadlock_stack=1 history_size=4 halt_on_error=0 exitcode=66"
export LD_PRELOAD="$dir/libqtlockannotations.so"
cd "$dir"
if [ $# -gt 0 ]; then
    exec ctest --output-on-failure "$@"
fi
status=0
ctest --output-on-failure -R "^($(IFS='|'; echo "${tests[*]}"))\$" || status=1
# A few seeds of the fault-injection program, only the faults that bring threads together.
echo "== faultinjectiontest"
./bin/faultinjectiontest --seeds "${TSAN_FAULT_SEEDS:-6}" --only threads,receiver_destroyed,channel_destroyed,drop || status=1
exit $status
