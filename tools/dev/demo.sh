#!/usr/bin/env bash
# The README's first command: installs the Debian packages the build needs when any is missing,
# builds tovi-cli and the reference server when they are missing or out of date, and asks the
# assistant a question through the library:
#
#     bash tools/dev/demo.sh [QUESTION]        (default: hello)
#
# tovi-cli uses whatever server listens on the assistant's local endpoint. When none does, the
# library asks the host to start one, and the host starts tovi-reference-server from beside
# tovi-cli; that server keeps running for later commands.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TOVI_BUILD_DIR:-$root/build}

bash "$here/deps.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "== configuring $build" >&2
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
echo "== building tovi-cli and tovi-reference-server" >&2
log="$build/demo-build.log"
if ! cmake --build "$build" --parallel "$(nproc)" --target tovi-cli tovi-reference-server >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi

question=${*:-hello}
echo "== tovi-cli chat \"$question\"" >&2
exec "$build/bin/tovi-cli" chat "$question"
