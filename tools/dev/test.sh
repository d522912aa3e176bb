#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Builds the project and runs every test: once plainly with Qt 5, once with Qt 6, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time each,
# and last the README's commands in their order (readme.sh). Each stage prints one line with its duration;
# a stage that fails prints its failures in full (the compiler's errors, the failed tests' output)
# and ends the run. Every stage's whole output is kept in build-logs/STAGE.log.
#
#     bash tools/dev/test.sh [STAGE...]      (default: every stage; --list names them)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${TOVI_JOBS:-$(nproc)}
logs="$root/build-logs"
source "$here/layout.sh"

# STAGE NAME KIND COMMAND...: runs COMMAND with its output in build-logs/NAME.log. KIND says what
# of a failed stage's log is shown: "build" the failed build steps, "tests" the failed tests'
# output and the summary, "all" the whole log.
passed=0
stage() {
    local name=$1 kind=$2
    shift 2
    local log="$logs/$name.log" start=$SECONDS rc=0
    printf '== %-34s' "$name"
    "$@" >"$log" 2>&1 || rc=$?
    local took=$((SECONDS - start))
    if [ "$rc" -eq 0 ]; then
        local counted
        counted=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
        if [ -n "$counted" ]; then
            passed=$((passed + counted))
            printf 'ok  %4d s  (%d tests)\n' "$took" "$counted"
        else
            printf 'ok  %4d s\n' "$took"
        fi
        return 0
    fi
    printf 'FAILED after %d s (exit %d; the whole output: %s)\n' "$took" "$rc" "${log#"$root"/}"
    local failures=""
    case $kind in
    build)
        # Ninja's failed steps with the compiler's words, up to the next step; CMake's errors.
        failures=$(awk '/^\[[0-9]+\/[0-9]+\] /{show=0} /^FAILED: |^CMake Error/{show=1} show' "$log")
        ;;
    tests)
        # Each failed test with its output, then ctest's summary.
        failures=$(awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /{show = ($0 !~ / Passed /)} /^ *Start +[0-9]+: /{show=0}
                        /tests passed,/{show=1} show' "$log")
        ;;
    esac
    if [ -n "$failures" ]; then
        printf '%s\n' "$failures"
    else
        # Nothing of the expected shape (a step that failed before building or testing, or a
        # stage that prints little): the log as it is.
        cat "$log"
    fi
    exit 1
}

run_ctest() { # BUILD_DIR TIMEOUT
    (cd "$1" && ctest --output-on-failure --parallel "$jobs" --timeout "$2" -LE soak)
}

stages=(dependencies formatting licensing plain-build plain-tests api-reference qt6-build qt6-tests
        sanitizer-build sanitizer-tests fuzzing readme)
if [ "${1:-}" = --list ]; then
    printf '%s\n' "${stages[@]}"
    exit 0
fi
wanted=("${@:-${stages[@]}}")
for name in "${wanted[@]}"; do
    [[ " ${stages[*]} " == *" $name "* ]] || { echo "test.sh: no stage '$name' (--list names them)"; exit 2; }
done

mkdir -p "$logs"
total_start=$SECONDS
for name in "${wanted[@]}"; do
    case $name in
    dependencies) stage "$name" all bash "$here/deps.sh" ;;
    formatting) stage "$name" all bash "$here/format.sh" ;;
    licensing) stage "$name" all bash -c 'cd "$1" && reuse lint --quiet' - "$root" ;;
    # build/ as the README and demo.sh have it (tools/dev/layout.sh).
    plain-build) stage "$name" build bash "$here/build.sh" "$root/build" "${tovi_plain_build_options[@]}" ;;
    plain-tests) stage "$name" tests run_ctest "$root/build" 300 ;;
    # Doxygen over the installed headers, in the plain build: a warning about any of them fails it.
    api-reference) stage "$name" all cmake --build "$root/build" --target doc ;;
    # Qt 6, the same suite, with a multiarch library folder as Debian's packages have it (the
    # install test stages this build, so that one of the two has one). No benchmark: it measures
    # the library, not the Qt it runs on.
    qt6-build)
        multiarch=$(gcc -print-multiarch 2>/dev/null || true)
        stage "$name" build bash "$here/build.sh" "$root/build-qt6" "${tovi_plain_build_options[@]}" -DQT_MAJOR_VERSION=6 \
            -DTOVI_BUILD_BENCH=OFF -DCMAKE_INSTALL_LIBDIR="lib/${multiarch:-x86_64-linux-gnu}"
        ;;
    qt6-tests) stage "$name" tests run_ctest "$root/build-qt6" 300 ;;
    sanitizer-build)
        stage "$name" build bash "$here/build.sh" "$root/build-asan" -DTOVI_SANITIZE=ON -DTOVI_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
        ;;
    sanitizer-tests)
        export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        stage "$name" tests run_ctest "$root/build-asan" 600
        unset ASAN_OPTIONS UBSAN_OPTIONS
        ;;
    fuzzing) stage "$name" all bash "$here/fuzz.sh" ;;
    # The README's commands in their order, on the build/ made above.
    readme) stage "$name" all bash "$here/readme.sh" ;;
    esac
done
echo "tests: $passed passed, 0 failed, in $((SECONDS - total_start)) s"
