#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, with extra CMake arguments after it).
# Ninja's progress and every compiler warning are shown as they come; a summary line counts the warnings.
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
echo "built $dir: $warnings warning(s)"
