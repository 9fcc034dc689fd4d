#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, with extra CMake arguments after it).
# Ninja's progress and every compiler warning are shown as they come; a summary line counts the warnings.
#
# The warnings whose location is in our own src/ or tools/ are listed again at the end. With
# QV_WARNINGS_GATE=1 the build fails when there is any: -Werror is not used, because warnings that
# GCC raises inside the system's headers (libstdc++, Qt, GoogleTest) must not fail the build.
# QV_WARNINGS_ALLOW names files, relative to the source root and separated by spaces, whose warnings
# the gate lists but lets pass (for a file whose fix is under way on another branch); empty by default.
# Only what this run compiles is seen: the gate means most on a fresh build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
cmake --build "$dir" -- -j"${QV_JOBS:-$(nproc)}" 2>&1 | tee "$log" || status=$?
warnings="$(grep -c 'warning:' "$log" || true)"
if [ "$status" -ne 0 ]; then
  echo "build failed in $dir ($warnings warning(s) before it stopped)" >&2
  exit "$status"
fi

# Our own: "src/x.cpp:1:2: warning: ..." or the same under the source root's absolute path or a
# relative one from the build folder (a compiler cache's base folder makes paths relative); each
# once, though a header's warning comes again with every file that includes it. A warning GCC places
# in a system header after inlining our code ("inlined from ... at src/x.cpp:1:2") is ours too: it is
# named by the first place of ours in its inlining chain.
ours="$(sed 's/\x1b\[[0-9;]*[mK]//g' "$log" | awk -v root="$root/" '
  { while ((i = index($0, root)) > 0) $0 = substr($0, 1, i - 1) substr($0, i + length(root)) }
  { sub(/^(\.\.\/)+/, ""); gsub(/ at (\.\.\/)+/, " at ") }
  /^\[[0-9]+\/[0-9]+\] / { via = ""; next }
  via == "" && / inlined from .* at (src|tools)\/[^:]+:[0-9]+:[0-9]+/ {
    via = $0; sub(/.* at /, "", via); sub(/[:,]+$/, "", via)
  }
  / warning: / {
    if ($0 ~ /^(src|tools)\/[^:]+:[0-9]+:[0-9]+: warning: /) { if (!seen[$0]++) print }
    else if (via != "") { line = via ": warning (inlined into a system header): " substr($0, index($0, " warning: ") + 10); if (!seen[line]++) print line }
    via = ""
  }')"
# The lines of $ours in ($1 = 1) or not in ($1 = 0) the files QV_WARNINGS_ALLOW names.
allowed_lines() {
  printf '%s\n' "$ours" | awk -v list="${QV_WARNINGS_ALLOW:-}" -v want="$1" '
    BEGIN { n = split(list, files, " ") }
    NF { hit = 0; for (i = 1; i <= n; i++) if (index($0, files[i] ":") == 1) hit = 1; if (hit == want) print }'
}
allowed="$(allowed_lines 1)"
ours="$(allowed_lines 0)"
count="$(printf '%s' "$ours" | grep -c . || true)"
if [ -n "$allowed" ]; then
  echo "warnings in our own files that QV_WARNINGS_ALLOW lets pass:"
  printf '%s\n' "$allowed" | sed 's/^/  /'
fi
if [ "$count" -ne 0 ]; then
  echo "warnings in our own src/ and tools/:"
  printf '%s\n' "$ours" | sed 's/^/  /'
fi
echo "built $dir: $warnings warning(s), $count in our own src/ and tools/"
if [ "${QV_WARNINGS_GATE:-0}" = 1 ] && [ "$count" -ne 0 ]; then
  echo "QV_WARNINGS_GATE=1: the $count warning(s) in our own src/ and tools/ fail the build" >&2
  exit 1
fi
