#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Checks that every C++ file of the project is formatted as .clang-format says;
# format.sh --fix rewrites the files instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
formatter=$(command -v clang-format-14 || true)
if [ -z "$formatter" ]; then
    echo "format.sh: clang-format-14 is missing (tools/dev/deps.sh installs it)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    "$formatter" -i "${files[@]}"
else
    "$formatter" --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files as .clang-format says"
fi
