#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Builds the IPC benchmark in Release (into build-bench) and runs it once; options go to tovibench
# (--count N, --runs R, --calls C, --outstanding K, --strict, --only TEXT for one streamed row or
# "outstanding"). It prints each figure of the library beside the bare decode and the competent
# hand-written client it is judged against, with its target, "met" or "UNMET"; with --strict it
# exits 1 when a target is unmet. About a minute.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir="$root/build-bench"

bash "$here/deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVI_BUILD_TESTS=OFF -DTOVI_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --parallel "${TOVI_JOBS:-$(nproc)}" --target tovibench tovibench-server
exec "$dir/bin/tovibench" "$@"
