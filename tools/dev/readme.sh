#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Runs the README's commands in the order a reader meets them, from the top of the repository, in
# one shell (so that `export PATH=...` holds for the blocks after it), and fails at the first
# command that fails, naming its README line. A command block is a block indented by four spaces;
# one that shows output or a listing is marked, on the line before it, <!-- readme: output -->, and
# one this script leaves to others <!-- readme: skip WHY --> (the test run itself, a window, a
# server that runs until stopped). Fenced blocks (```cpp) are code, not commands.
#
# It needs what the README's first two commands leave behind (build/, as demo.sh and test.sh
# make it): test.sh runs it as its last stage. The reader's home folder, the endpoint folder and
# the temporary folder are fresh ones of its own, so that nothing of the machine's user is
# touched and no other server is met; what the commands write into the tree (build-example/,
# trace files) is removed again. READMEDEBUG=1 keeps the generated script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
readme="$root/README.md"

work=$(mktemp -d)
mkdir -m 700 "$work/home" "$work/run" "$work/tmp"
created=(build-example stage trace.jsonl conversation.jsonl)
cleanup() {
    # The servers the commands started on demand listen in the private endpoint folder: stop them
    # there, and only them.
    if [ -x "$root/build/bin/tovi-reference-server" ]; then
        XDG_RUNTIME_DIR="$work/run" "$root/build/bin/tovi-reference-server" --stop >/dev/null 2>&1 || true
    fi
    for f in "${created[@]}"; do
        rm -rf "${root:?}/$f"
    done
    [ "${READMEDEBUG:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT
for f in "${created[@]}"; do
    if [ -e "$root/$f" ]; then
        echo "readme.sh: $f is in the way (the README's commands make it): remove it first" >&2
        exit 1
    fi
done

# The script: each command echoed, run, and checked with its README line for the error message.
script="$work/readme-commands.sh"
awk -v q="'" '
    function flush() {
        if (n > 0 && mark == "") {
            for (k = 1; k <= n; k++) {
                line = lines[k]
                shown = line
                gsub(q, q "\\" q q, shown)
                # As typed at a prompt: a line fails when its last command does ("a; echo $?" does not).
                printf "printf %%s\\\\n %s\n%s\ntovi_check %d\n", q "$ " shown q, line, at[k]
            }
            blocks++
        }
        n = 0
    }
    /^```/ { fenced = !fenced; next }
    fenced { next }
    /^    / && (n > 0 || previous == "") {
        if (n == 0) mark = pending
        # A line ending in a backslash goes on in the next one, as at a prompt.
        if (n > 0 && lines[n] ~ /\\$/) lines[n] = lines[n] "\n" substr($0, 5)
        else { lines[++n] = substr($0, 5); at[n] = NR }
        next
    }
    {
        flush()
        if ($0 ~ /^<!-- readme: (output|skip[^>]*) -->$/) pending = $0
        else if ($0 != "") pending = ""
        previous = $0
    }
    END { flush(); if (blocks == 0) exit 1 }
' "$readme" >"$script.body" || { echo "readme.sh: no command block found in README.md" >&2; exit 1; }

{
    echo 'set -o pipefail'
    echo 'tovi_check() { local rc=$?; [ "$rc" -eq 0 ] || { echo "readme.sh: README.md line $1 failed (exit $rc); a block of output, or one that cannot run here, is marked <!-- readme: output --> or <!-- readme: skip WHY --> on the line before it" >&2; exit 1; }; }'
    cat "$script.body"
} >"$script"

cd "$root"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" LC_ALL=C.UTF-8
unset TOVI_ASSISTANT_SERVER TOVI_TRACE_FILE QT_LOGGING_RULES LANGUAGE
# Every command ends by itself; a hang is a failure, not a wait for ever.
timeout "${README_TIMEOUT:-900}" bash "$script" </dev/null
echo "readme: $(grep -c '^tovi_check ' "$script") commands of README.md ran in order"
