#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# The README's first command: installs the Debian packages the build needs when any is missing,
# builds tovi-cli and the reference server when they are missing or out of date, and asks the
# assistant a question through the library:
#
#     bash tools/dev/demo.sh [QUESTION]        (default: hello)
#
# tovi-cli uses whatever server listens on the assistant's local endpoint. When none does, the
# library asks the host to start one, and the host starts tovi-reference-server from beside
# tovi-cli; that server serves later commands too and ends after ten minutes without a client.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TOVI_BUILD_DIR:-$root/build}
source "$here/layout.sh"

bash "$here/deps.sh"

# Ninja's "[done/total]" lines as one line that counts up on a terminal, or a line every tenth of
# the way otherwise: the first build takes minutes and should not look like a hang.
show_progress() {
    local line step total tenth last=-1 shown=0
    while IFS= read -r line; do
        [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
        # CMake checking its own files first is no build step worth counting.
        [[ $line == *"Re-checking globbed directories"* || $line == *"Re-running CMake"* ]] && continue
        step=${BASH_REMATCH[1]}
        total=${BASH_REMATCH[2]}
        if [ -t 2 ]; then
            printf '\r== building: step %d of %d' "$step" "$total" >&2
            shown=1
        else
            tenth=$((step * 10 / total))
            if [ "$tenth" -ne "$last" ]; then
                last=$tenth
                echo "== building: step $step of $total" >&2
            fi
        fi
    done
    if [ "$shown" = 1 ]; then
        printf '\n' >&2
    fi
}

mkdir -p "$build"
log="$build/demo-build.log"
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "== configuring $build (the first run compiles the library, tovi-cli and the reference server: a few minutes)" >&2
    if ! cmake -S "$root" -B "$build" -G Ninja "${tovi_plain_build_options[@]}" >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
fi
echo "== building tovi-cli and tovi-reference-server" >&2
if ! cmake --build "$build" --parallel "${TOVI_JOBS:-$(nproc)}" --target tovi-cli tovi-reference-server 2>&1 | tee "$log" | show_progress; then
    cat "$log" >&2
    exit 1
fi

question=${*:-hello}
echo "== tovi-cli chat \"$question\"" >&2
exec "$build/bin/tovi-cli" chat "$question"
