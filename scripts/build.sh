#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, with extra CMake arguments after it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
fi
log="$(mktemp)"
if ! cmake --build "$dir" -- -j"${QV_JOBS:-$(nproc)}" >"$log" 2>&1; then
  grep -v '^\[' "$log" | tail -n 200
  rm -f "$log"
  exit 1
fi
rm -f "$log"
